#!/usr/bin/env bash
# Sets up what is missing, builds everything and runs every test (GUI tests under a virtual display).
# In CI (CI=true), everything is also built and tested against the JUCE 8 tree in ../shared/juce-8.0.9 when
# there is one, in its own build folder ($build-juce8).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALO_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

# Runs the whole CTest suite of one build folder.
run_ctest() {
    local run=(ctest --test-dir "$1" --output-on-failure --parallel "$(nproc)" --timeout 600)
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
    else
        "${run[@]}"
    fi
}

run_ctest "$build"

# Every fuzz target, built with clang's sanitizers, replays its corpus and regressions.
if [ -f "$root/fuzz/run.sh" ]; then
    bash "$root/fuzz/run.sh" "$build-fuzz"
fi

# The audio path under clang's real-time sanitizer: any report fails the run.
bash "$root/tests/realtime-sanitizer/run.sh" "$build-rtsan"

# The same build and suite against JUCE 8, which the macOS and Windows builds use.
juce8="$root/../shared/juce-8.0.9"
if [ "${CI:-}" = true ] && [ -d "$juce8" ]; then
    started=$SECONDS
    KALO_BUILD_DIR="$build-juce8" KALO_JUCE_DIR="$(cd "$juce8" && pwd)" bash "$root/scripts/build.sh"
    echo "Built against JUCE 8 in $((SECONDS - started)) s"
    run_ctest "$build-juce8"
fi
