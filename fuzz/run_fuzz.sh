#!/bin/sh
# Builds the image input fuzzer and runs it for a bounded time (default 60 s)
# from the committed seeds. Any finding, crash, sanitizer report or slow
# input fails the run; the input that caused it is kept and its path shown.
# Usage: fuzz/run_fuzz.sh [seconds] [more libFuzzer options]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${KESTRIN_FUZZ_BUILD:-$top/build-fuzz}

cmake -S "$top/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

# New inputs go to a scratch corpus; the committed seeds are only read.
work=$(mktemp -d)
trap 'rm -rf "$work/corpus"' EXIT
mkdir -p "$work/corpus" "$work/findings"
status=0
"$build/image_input_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/findings/" "$@" \
    "$work/corpus" "$top/fuzz/corpus" >"$work/log" 2>&1 || status=$?
grep -E '^(stat::|#[0-9]+.*DONE)' "$work/log" || true
if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/log"
    echo "fuzzing found a fault; the input is in $work/findings" >&2
    exit 1
fi
rm -rf "$work"
echo "fuzzing: no finding in $seconds s"
