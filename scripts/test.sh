#!/usr/bin/env bash
# Sets up what is missing, builds everything and runs every test (GUI tests under a virtual display).
# In CI (CI=true), also: the whole suite under AddressSanitizer with UndefinedBehaviorSanitizer, the threaded
# programs under ThreadSanitizer, and everything built and tested against the JUCE 8 tree in
# ../shared/juce-8.0.9 when there is one, each configuration in a build folder of its own beside $build.
# Every configuration's build and test times are printed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALO_BUILD_DIR:-$root/build}"
source "$root/scripts/step-times.sh"

if [ -z "${KALO_STEP_TIMES:-}" ]; then
    export KALO_STEP_TIMES="$(mktemp)"
    run_started=$SECONDS
    trap 'echo; echo "Time per step:"; cat "$KALO_STEP_TIMES"; printf "%-52s %6d s\n" "whole run" $((SECONDS - run_started)); rm -f "$KALO_STEP_TIMES"' EXIT
fi

kalo_step "setup" bash "$root/scripts/setup.sh"
kalo_step "build" bash "$root/scripts/build.sh"

# Runs the whole CTest suite of one build folder.
run_ctest() {
    local run=(ctest --test-dir "$1" --output-on-failure --parallel "$(nproc)" --timeout 600)
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
    else
        "${run[@]}"
    fi
}

kalo_step "tests" run_ctest "$build"

# Every fuzz target, built with clang's sanitizers, replays its corpus and regressions.
if [ -f "$root/fuzz/run.sh" ]; then
    bash "$root/fuzz/run.sh" "$build-fuzz"
fi

if [ "${CI:-}" = true ]; then
    # The same build and suite against JUCE 8, which the macOS and Windows builds use.
    juce8="$root/../shared/juce-8.0.9"
    if [ -d "$juce8" ]; then
        kalo_step "build (JUCE 8)" env KALO_BUILD_DIR="$build-juce8" KALO_JUCE_DIR="$(cd "$juce8" && pwd)" \
            bash "$root/scripts/build.sh"
        kalo_step "tests (JUCE 8)" run_ctest "$build-juce8"
    fi

    # Memory errors, leaks and undefined behaviour over the whole suite; races where the threads meet.
    bash "$root/tests/sanitizers/run.sh" address "$build-asan"
    bash "$root/tests/sanitizers/run.sh" thread "$build-tsan"
fi
