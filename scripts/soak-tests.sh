#!/usr/bin/env bash
# Runs the whole CTest suite N times (default 10) beside a CPU load, to find tests that fail now and then,
# and prints each test that failed with the number of runs it failed in. Builds first, as the test command
# does; GUI tests run under xvfb-run when there is no display. Exits non-zero when any test failed.
#   scripts/soak-tests.sh [N]        KALO_BUILD_DIR picks the build folder (default build/)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALO_BUILD_DIR:-$root/build}"
runs="${1:-10}"

bash "$root/scripts/setup.sh"
if ! command -v stress-ng >/dev/null; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends stress-ng
fi
bash "$root/scripts/build.sh"

logs="$(mktemp -d)"
stress-ng --cpu "$(nproc)" --cpu-load 60 --quiet &
load=$!
trap 'kill "$load" 2>/dev/null || true; wait "$load" 2>/dev/null || true' EXIT

for run in $(seq 1 "$runs"); do
    ctest_run=(ctest --test-dir "$build" --parallel 2 --timeout 600)
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1920x1080x24" "${ctest_run[@]}" >"$logs/run-$run.log" 2>&1 || true
    else
        "${ctest_run[@]}" >"$logs/run-$run.log" 2>&1 || true
    fi
    failed=$(grep -cE '^\s+[0-9]+ - .* \((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)' "$logs/run-$run.log" || true)
    echo "run $run of $runs: $failed failed"
done

echo
echo "Failures by test, over $runs runs (logs in $logs):"
summary=$(cat "$logs"/run-*.log | grep -E '^\s+[0-9]+ - .* \((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)' \
    | sed -E 's/^\s+[0-9]+ - ([^ ]+) .*/\1/' | sort | uniq -c | sort -rn || true)
if [ -z "$summary" ]; then
    echo "  none"
    exit 0
fi
echo "$summary"
exit 1
