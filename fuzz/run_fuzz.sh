#!/bin/sh
# Builds the fuzz targets and runs one of them for a bounded time: first every
# committed regression input of the target once, then fuzzing from its seeds.
# Any finding, crash, sanitizer report or slow input fails the run; the input
# that caused it is kept and its path shown.
#
# Usage: fuzz/run_fuzz.sh [TARGET] [SECONDS] [more libFuzzer options]
#   TARGET   a target of fuzz/CMakeLists.txt, without "_fuzzer" (default image_input)
#   SECONDS  fuzzing time (default 60); a lone number is taken as the time
# Per target, all optional: seeds in fuzz/corpus/TARGET, regression inputs in
# fuzz/regressions/TARGET, options (such as -max_len, -dict) in
# fuzz/TARGET.options, paths relative to the top of the tree, and a program
# TARGET_seeds of the fuzz build that writes further seeds into the directory
# it is given, made afresh from a table each run.
# KESTRIN_FUZZ_KEEP=DIR keeps the new corpus and the logs in DIR; KESTRIN_WERROR=ON builds
# with warnings as errors, as CI does.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
target=image_input
case "${1:-}" in
'' | *[!0-9]*) [ $# -gt 0 ] && { target=$1; shift; } ;;
esac
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${KESTRIN_FUZZ_BUILD:-$top/build-fuzz}

cmake -S "$top/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTRIN_WERROR="${KESTRIN_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
binary=$build/${target}_fuzzer
[ -x "$binary" ] || { echo "no fuzz target $target" >&2; exit 2; }

options=
[ -f "$top/fuzz/$target.options" ] && options=$(sed -e 's/#.*//' -e "s#=fuzz/#=$top/fuzz/#g" "$top/fuzz/$target.options")
seeds=
[ -d "$top/fuzz/corpus/$target" ] && seeds=$top/fuzz/corpus/$target

# New inputs go to a scratch corpus; the committed seeds are only read.
work=${KESTRIN_FUZZ_KEEP:-$(mktemp -d)}
mkdir -p "$work/corpus" "$work/findings"
[ -n "${KESTRIN_FUZZ_KEEP:-}" ] || trap 'rm -rf "$work/corpus" "$work/seeds"' EXIT
cd "$top"
if [ -x "$build/${target}_seeds" ]; then
    rm -rf "$work/seeds"
    mkdir "$work/seeds"
    "$build/${target}_seeds" "$work/seeds"
    seeds="$seeds $work/seeds"
fi

fail() {
    tail -n 60 "$1"
    echo "fuzzing $target found a fault; the input is in $work/findings" >&2
    exit 1
}

regressions=$top/fuzz/regressions/$target
if [ -d "$regressions" ] && [ -n "$(ls "$regressions")" ]; then
    # shellcheck disable=SC2086
    "$binary" $options -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/findings/" \
        "$regressions"/* >"$work/regressions.log" 2>&1 || fail "$work/regressions.log"
    echo "fuzzing $target: $(ls "$regressions" | wc -l) regression inputs replayed"
fi

status=0
# shellcheck disable=SC2086
(cd "$work" && "$binary" $options -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/findings/" "$@" \
    "$work/corpus" $seeds) >"$work/log" 2>&1 || status=$?
for log in "$work"/log "$work"/fuzz-*.log; do
    [ -f "$log" ] || continue
    grep -E '^(stat::|#[0-9]+.*DONE)' "$log" || true
    grep -qE 'finding:|ERROR: libFuzzer|ERROR: AddressSanitizer|runtime error' "$log" && fail "$log"
done
[ "$status" -eq 0 ] && [ -z "$(ls "$work/findings")" ] || fail "$work/log"
[ -n "${KESTRIN_FUZZ_KEEP:-}" ] || rm -rf "$work"
echo "fuzzing $target: no finding in $seconds s"
