#!/usr/bin/env bash
# Sets up what is missing, builds the plug-in and opens its standalone window.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALO_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" KALO_Standalone

app="$build/KALO_artefacts/Release/Standalone/KALO"
echo "Opening $app"
exec "$app"
