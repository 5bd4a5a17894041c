#!/usr/bin/env bash
# Sets up what is missing, builds the plug-in and the local KALO service, starts the service with its
# demo library and opens the standalone plug-in pointed at it. Everything runs in a sandboxed home
# folder (build/sandbox-home), so the real settings and sign-in token are never touched.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALO_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" KALO_Standalone kalo-local-service

app="$build/KALO_artefacts/Release/Standalone/KALO"
service_bin="$(find "$build" -type f -name kalo-local-service -perm -u+x | head -n 1)"

sandbox="$build/sandbox-home"
mkdir -p "$sandbox/.config/KALO" "$sandbox/Music"
chmod 700 "$sandbox/.config/KALO"

# The service keeps its songs, lyrics, new takes, sign-ins and received vocals here, so a restart carries on.
data="$sandbox/local-service-data"

log="$sandbox/local-service.log"
"$service_bin" --port "${KALO_PORT:-0}" --data-dir "$data" >"$log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true' EXIT

base=""
for _ in $(seq 1 100); do
    base="$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$log" | head -n 1 || true)"
    [ -n "$base" ] && break
    kill -0 "$service_pid" 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.1
done
[ -n "$base" ] || { echo "The local KALO service did not start:"; cat "$log"; exit 1; }

echo "$base" >"$sandbox/.config/KALO/server.txt"

echo "Local KALO service: $base (log: $log)"
echo "Sign in from the plug-in: it opens $base/link/<code> in your browser to approve the code."
echo "Files you fetch land in $sandbox/Music/KALO."
echo "The service keeps what you save, and the vocals you send, in $data."

# Show what the service reports as it happens (sign-in codes with their approval address, new takes, vocals).
tail -n +2 -f "$log" &
tail_pid=$!
trap 'kill "$service_pid" "$tail_pid" 2>/dev/null || true' EXIT

HOME="$sandbox" XDG_CONFIG_HOME="$sandbox/.config" XDG_MUSIC_DIR="$sandbox/Music" "$app"
