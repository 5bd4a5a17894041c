#!/usr/bin/env bash
# Builds the audio path's test program with clang's real-time sanitizer and runs it. Any allocation, lock,
# sleep or file opened inside processBlock ends the run with the sanitizer's report and a stack.
#   tests/realtime-sanitizer/run.sh [build-dir] [gtest arguments...]   build-dir defaults to build-rtsan
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build-rtsan}"
[[ $# -gt 0 ]] && shift

CC="${CC:-clang-19}" CXX="${CXX:-clang++-19}" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKALO_REALTIME_SANITIZER_ONLY=ON >/dev/null
source "$root/scripts/step-times.sh"
kalo_step "build (real-time sanitizer, clang 19)" cmake --build "$build" -j2 --target kalo_realtime_sanitizer_tests

# The report names the functions of each frame when a symbolizer is there to be found.
if [[ -z "${RTSAN_SYMBOLIZER_PATH:-}" ]]; then
    for name in llvm-symbolizer-19 llvm-symbolizer; do
        if command -v "$name" >/dev/null; then
            export RTSAN_SYMBOLIZER_PATH="$(command -v "$name")"
            break
        fi
    done
fi

kalo_step "tests (real-time sanitizer)" "$build/tests/realtime-sanitizer/kalo_realtime_sanitizer_tests" "$@"
