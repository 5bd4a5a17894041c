#!/usr/bin/env bash
# Sets up what is missing, builds everything and runs every test (GUI tests under a virtual display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALO_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

cd "$build"
run=(ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
else
    "${run[@]}"
fi

# Every fuzz target, built with clang's sanitizers, replays its corpus and regressions.
if [ -f "$root/fuzz/run.sh" ]; then
    bash "$root/fuzz/run.sh" "$build-fuzz"
fi

# The audio path under clang's real-time sanitizer: any report fails the run.
bash "$root/tests/realtime-sanitizer/run.sh" "$build-rtsan"
