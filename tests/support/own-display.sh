#!/usr/bin/env bash
# Runs one test program on an X display of its own, started for it and gone with it, so that no other test's
# windows (CTest runs two at once) can cover, expose or take the focus from its own. Without Xvfb it runs the
# program on whatever display there is.
set -uo pipefail

if ! command -v Xvfb >/dev/null; then
    exec "$@"
fi

dir="$(mktemp -d)"
mkfifo "$dir/display"

# The server picks a free display number itself and writes it to the descriptor: no race between two tests
# looking for a free one at once.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
server=$!

if ! read -r -t 20 number <"$dir/display"; then
    echo "own-display: Xvfb did not start" >&2
    kill "$server" 2>/dev/null
    rm -rf "$dir"
    exit 1
fi

DISPLAY=":$number" "$@"
status=$?

kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit "$status"
