#!/usr/bin/env bash
# Builds the project with the compiler's sanitizers in a folder of its own and runs the tests under them. Any
# report (a race, a memory error, a leak, undefined behaviour) fails the test that made it.
#   tests/sanitizers/run.sh thread [build-dir] [ctest arguments...]     default build-dir: build-tsan
#   tests/sanitizers/run.sh address [build-dir] [ctest arguments...]    address and undefined; build-asan
# ThreadSanitizer runs the programs whose threads meet: the client, the recorder, the fits, the processor with
# its previews and state, and the editor. AddressSanitizer runs the whole suite.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
mode="${1:?usage: run.sh thread|address [build-dir] [ctest arguments...]}"
shift

case "$mode" in
    thread)
        sanitizers=thread
        build="${1:-$root/build-tsan}"
        programs=(kalo_client_tests kalo_recorder_tests kalo_fit_tests kalo_tests kalo_editor_tests)
        ;;
    address)
        sanitizers=address,undefined
        build="${1:-$root/build-asan}"
        programs=()
        ;;
    *)
        echo "run.sh: unknown mode '$mode' (thread or address)" >&2
        exit 2
        ;;
esac
[[ $# -gt 0 ]] && shift

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALO_SANITIZERS="$sanitizers" >/dev/null
source "$root/scripts/step-times.sh"
kalo_step "build ($sanitizers sanitizers)" cmake --build "$build" --parallel "${KALO_JOBS:-$(nproc)}" \
    ${programs[@]:+--target "${programs[@]}"}

# Reports name functions and lines; a test whose run made one exits with a failure. Suppressions only cover
# code outside the project, each with its reason in the file.
symbolizer="$(command -v llvm-symbolizer || command -v llvm-symbolizer-19 || command -v llvm-symbolizer-14 || true)"
export TSAN_OPTIONS="suppressions=$here/thread.supp second_deadlock_stack=1 history_size=4 ${symbolizer:+external_symbolizer_path=$symbolizer} ${TSAN_OPTIONS:-}"
export ASAN_OPTIONS="detect_leaks=1 strict_string_checks=1 detect_stack_use_after_return=1 check_initialization_order=1 ${symbolizer:+external_symbolizer_path=$symbolizer} ${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$here/leak.supp print_suppressions=0 ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 suppressions=$here/undefined.supp ${UBSAN_OPTIONS:-}"

labels=()
if [[ ${#programs[@]} -gt 0 ]]; then
    labels=(-L "^($(IFS='|'; echo "${programs[*]}"))\$")
fi

run=(ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "${labels[@]}" "$@")
if [[ -z "${DISPLAY:-}" ]]; then
    run=(xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}")
fi
kalo_step "tests ($sanitizers sanitizers)" "${run[@]}"
