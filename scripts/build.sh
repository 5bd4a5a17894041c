#!/usr/bin/env bash
# Configures and builds the project into build/ (or $KALO_BUILD_DIR). Extra arguments go to the build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALO_BUILD_DIR:-$root/build}"
jobs="${KALO_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$jobs" "$@"
