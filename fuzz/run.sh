#!/usr/bin/env bash
# Builds the lyrics fuzzer and replays the seed corpus and any saved regressions (each input runs once),
# then replays the answer reader's corpus the same way.
#   fuzz/run.sh [build-dir]              build into build-dir (default build-fuzz) and replay
#   FUZZ_SECONDS=240 fuzz/run.sh [dir]   fuzz for that many seconds instead, starting from the seeds;
#                                        new inputs go to build-dir/corpus, crashes to build-dir/artifacts
# To fuzz the answer reader for a while, run the built build-dir/kalo_answer_fuzzer on a copy of
# fuzz/corpus/answers with -max_total_time=SECONDS.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-build-fuzz}"

CC="${CC:-clang-14}" CXX="${CXX:-clang++-14}" cmake -S "$here" -B "$build" -G Ninja
cmake --build "$build" -j2

fuzzer="$build/kalo_lyrics_fuzzer"

if [[ -n "${FUZZ_SECONDS:-}" ]]; then
    mkdir -p "$build/corpus" "$build/artifacts"
    seeds=("$here/corpus/lyrics")
    [[ -d "$here/regressions" ]] && seeds+=("$here/regressions")
    exec "$fuzzer" -max_total_time="$FUZZ_SECONDS" -max_len=4096 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/" "$build/corpus" "${seeds[@]}"
fi

shopt -s nullglob
inputs=("$here"/corpus/lyrics/* "$here"/regressions/*)

if [[ ${#inputs[@]} -eq 0 ]]; then
    echo "no fuzz inputs found" >&2
    exit 1
fi

"$fuzzer" "${inputs[@]}"
echo "lyrics fuzzer: replayed ${#inputs[@]} inputs without a failure"

answer_inputs=("$here"/corpus/answers/*)
"$build/kalo_answer_fuzzer" "${answer_inputs[@]}"
echo "answer fuzzer: replayed ${#answer_inputs[@]} inputs without a failure"
