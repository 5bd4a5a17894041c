# Sourced by the test scripts: kalo_step <label> <command...> runs one step of a run (a configuration's build,
# or its tests) and notes how long it took in $KALO_STEP_TIMES, when the run keeps such a file, so that the
# whole run can say at its end where its time went. The step's exit status is passed on. Inside a step that is a
# shell function, set -e stops nothing: such a function returns its failures itself.
kalo_step() {
    local label="$1" started=$SECONDS status=0
    shift
    "$@" || status=$?
    if [ -n "${KALO_STEP_TIMES:-}" ]; then
        printf '%-52s %6d s%s\n' "$label" $((SECONDS - started)) "$([ $status -ne 0 ] && echo "  (failed: $status)")" \
            >>"$KALO_STEP_TIMES"
    fi
    return $status
}
