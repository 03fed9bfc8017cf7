#!/usr/bin/env bash
# Builds a fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build/fuzz and runs it for N seconds
# (default 60). FUZZER chooses it: json_fuzzer (the default; seeded from
# testdata/), stream_fuzzer (the event stream's frames and messages;
# seeded from fuzz/stream_seeds and testdata/lcu) or share_code_fuzzer
# (share codes and what they carry; seeded from fuzz/share_seeds and
# testdata/lcu). The corpus it grows is kept in build/fuzz/corpus
# (corpus-stream, corpus-share for the others); crashes land in build/fuzz/.
#
#   [FUZZER=stream_fuzzer] fuzz/run.sh [seconds [libFuzzer flags...]]
# e.g. fuzz/run.sh 300 -max_len=2048 to dwell on small inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
fuzzer=${FUZZER:-json_fuzzer}
case "$fuzzer" in
  json_fuzzer)
    corpus=corpus
    seeds=(../../testdata/jsontestsuite ../../testdata/lcu ../../testdata/ddragon) ;;
  stream_fuzzer)
    corpus=corpus-stream
    seeds=(../../fuzz/stream_seeds ../../testdata/lcu) ;;
  share_code_fuzzer)
    corpus=corpus-share
    seeds=(../../fuzz/share_seeds ../../testdata/lcu) ;;
  *) echo "unknown fuzzer: $fuzzer" >&2; exit 2 ;;
esac
build=build/fuzz
lock=/tmp/orvik-build.lock

flock "$lock" cmake -S . -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVIK_BUILD_FUZZERS=ON -DORVIK_SANITIZE=ON \
  -DORVIK_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
flock "$lock" cmake --build "$build" -j2 --target "$fuzzer"

mkdir -p "$build/$corpus"
cd "$build"
# One worker, so the fuzzer takes a single core; its output goes to
# fuzz-0.log here.
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "./fuzz/$fuzzer" \
  -jobs=1 -workers=1 -max_len=20000 -max_total_time="$seconds" \
  -print_final_stats=1 "${@:2}" \
  "$corpus" "${seeds[@]}" \
  || { tail -n 40 fuzz-0.log; exit 1; }
tail -n 15 fuzz-0.log
