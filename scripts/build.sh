#!/usr/bin/env bash
# Configures and builds the project into build/ (or $KALO_BUILD_DIR). Arguments name the targets to
# build; without any, everything is built. KALO_JUCE_DIR names a JUCE source tree to build with instead of
# Debian's JUCE package.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALO_BUILD_DIR:-$root/build}"
jobs="${KALO_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${KALO_JUCE_DIR:+"-DKALO_JUCE_DIR=$KALO_JUCE_DIR"} >/dev/null
if [ $# -gt 0 ]; then
    cmake --build "$build" --parallel "$jobs" --target "$@"
else
    cmake --build "$build" --parallel "$jobs"
fi
