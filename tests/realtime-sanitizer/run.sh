#!/usr/bin/env bash
# Builds the audio path's test program, linked with clang's real-time sanitizer, and runs it alone (the whole
# suite runs it too). Any allocation, lock, sleep or file opened inside processBlock ends the run with the
# sanitizer's report and a stack.
#   tests/realtime-sanitizer/run.sh [gtest arguments...]   KALO_BUILD_DIR picks the build folder (default build/)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KALO_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh" kalo_realtime_sanitizer_tests

if [[ -z "${RTSAN_SYMBOLIZER_PATH:-}" ]]; then
    for name in llvm-symbolizer-19 llvm-symbolizer; do
        if command -v "$name" >/dev/null; then
            export RTSAN_SYMBOLIZER_PATH="$(command -v "$name")"
            break
        fi
    done
fi

"$build/tests/realtime-sanitizer/kalo_realtime_sanitizer_tests" "$@"
