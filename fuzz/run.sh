#!/usr/bin/env bash
# Builds the fuzz targets and replays each one's seed corpus and saved regressions (each input runs once).
#   fuzz/run.sh [build-dir] [target...]               build into build-dir (default build-fuzz) and replay the
#                                                     given targets (default: all)
#   FUZZ_SECONDS=600 fuzz/run.sh [build-dir] [target...]
#                                                     fuzz each target for that many seconds instead, starting
#                                                     from its seeds; new inputs go to build-dir/corpus/<target>,
#                                                     crashes to build-dir/artifacts/<target>/
# Seeds live in fuzz/corpus/<target>, inputs that once found a fault in fuzz/regressions/<target>.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-build-fuzz}"
[[ $# -gt 0 ]] && shift

targets=()
declare -A program max_len

# One line per target: its name, its program and the largest input worth generating.
add_target() { targets+=("$1"); program[$1]="$2"; max_len[$1]="$3"; }

add_target lyrics kalo_lyrics_fuzzer 4096  # the lyrics text format
add_target state kalo_state_fuzzer 16384   # the state blob a host hands back
add_target answers kalo_answer_fuzzer 65536 # the service's answer bodies
add_target audio kalo_audio_file_fuzzer 65536 # fetched WAV and MP3 files

selected=("$@")
[[ ${#selected[@]} -eq 0 ]] && selected=("${targets[@]}")

for name in "${selected[@]}"; do
    if [[ -z "${program[$name]:-}" ]]; then
        echo "unknown fuzz target '$name' (known: ${targets[*]})" >&2
        exit 1
    fi
done

source "$here/../scripts/step-times.sh"

CC="${CC:-clang-14}" CXX="${CXX:-clang++-14}" cmake -S "$here" -B "$build" -G Ninja
kalo_step "build (fuzz targets, clang)" cmake --build "$build" -j2

shopt -s nullglob

# Fuzzes, or replays the inputs of, every selected target. Run as a step, where the shell stops at no failure
# by itself: each one is returned.
run_targets() {
    for name in "${selected[@]}"; do
        fuzzer="$build/${program[$name]}"
        seeds=("$here/corpus/$name")
        [[ -d "$here/regressions/$name" ]] && seeds+=("$here/regressions/$name")

        if [[ -n "${FUZZ_SECONDS:-}" ]]; then
            mkdir -p "$build/corpus/$name" "$build/artifacts/$name"
            "$fuzzer" -max_total_time="$FUZZ_SECONDS" -max_len="${max_len[$name]}" -timeout=10 -print_final_stats=1 \
                -artifact_prefix="$build/artifacts/$name/" "$build/corpus/$name" "${seeds[@]}" || return
            continue
        fi

        inputs=()
        for dir in "${seeds[@]}"; do
            inputs+=("$dir"/*)
        done

        if [[ ${#inputs[@]} -eq 0 ]]; then
            echo "$name fuzzer: no inputs found" >&2
            exit 1
        fi

        "$fuzzer" "${inputs[@]}" || return
        echo "$name fuzzer: replayed ${#inputs[@]} inputs without a failure"
    done
}

if [[ -n "${FUZZ_SECONDS:-}" ]]; then
    run_targets
else
    kalo_step "tests (fuzz corpus replays)" run_targets
fi
