#!/bin/sh
# The benchmarks of the decoder and of whole runs, with the figures the
# performance targets are stated in:
#   - decoded bytes per second of the second pass (Google Benchmark);
#   - instructions per decoded byte of that pass, counted by callgrind
#     (target: at most 3 for each image);
#   - wall time of "kestrin IMAGE /C" onto a diskette image file on a RAM
#     file system against dd writing the decoded image with the same
#     synchronous writes, one 4608-byte block per track side (target: at
#     most 1.2 times).
# Needs libbenchmark-dev and valgrind.
# Usage: bench/run_bench.sh [runs of each whole-run command, default 300]
#        bench/run_bench.sh --once
# --once, as ctest runs it, takes the programs already built
# (KESTRIN_BENCH_BIN, KESTRIN) and runs everything once: the figures show,
# but one run is no measure, so only a wrong diskette or a failing step fails.
# KESTRIN_BENCH_SANITIZED=1 (a sanitizer build, which valgrind cannot run)
# leaves the instruction counts out.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
once=0
count=yes
if [ "${1:-}" = "--once" ]; then
    once=1
    shift
fi
runs=${1:-300}
if [ "$once" -eq 1 ]; then
    runs=1
    bench=$KESTRIN_BENCH_BIN
    program=$KESTRIN
    for needed in "$bench/decode_benchmark" "$bench/decode_count"; do
        [ -x "$needed" ] || { echo "skipped: $needed is not built (libbenchmark-dev, valgrind)"; exit 77; }
    done
    command -v valgrind >/dev/null || { echo "skipped: needs valgrind"; exit 77; }
    [ -z "${KESTRIN_BENCH_SANITIZED:-}" ] || count=no
    [ -d /dev/shm ] || { echo "skipped: needs /dev/shm"; exit 77; }
else
    build=${KESTRIN_BENCH_BUILD:-$top/build-bench}
    # The program as test.sh builds it, and the benchmarks beside it.
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j "$(nproc)" \
        --target kestrin decode_benchmark decode_count write_bench_images >/dev/null
    bench=$build/bench
    program=$build/kestrin
fi

echo "== Decoding speed (second pass, image in memory)"
if [ "$once" -eq 1 ]; then
    "$bench/decode_benchmark" --benchmark_min_time=0
else
    "$bench/decode_benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
fi

echo
echo "== Instructions per decoded byte (callgrind, second pass)"
missed=0
if [ "$count" = yes ]; then
    for image in plain typical runs; do
        out=$(mktemp)
        read -r name decoded size kept <<EOF2
$(valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out" \
      "$bench/decode_count" "$image" 2>/dev/null)
EOF2
        instructions=$(sed -n 's/^totals: *//p' "$out")
        rm -f "$out"
        [ -n "$instructions" ] || { echo "$image: decode_count did not run under callgrind" >&2; exit 1; }
        verdict=$(awk -v i="$instructions" -v d="$decoded" 'BEGIN { r = i / d;
            printf "%.2f %s", r, (r <= 3 ? "within 3" : "ABOVE 3") }')
        echo "$name: $instructions instructions, $decoded bytes decoded from $size: $verdict"
        case $verdict in *ABOVE*) missed=1 ;; esac
    done
else
    echo "not counted: valgrind cannot run a sanitizer build"
fi

echo
echo "== Whole run onto a diskette image file on a RAM file system"
work=$(mktemp -d -p /dev/shm kestrin-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bench/write_bench_images" "$work" >/dev/null
cd "$work"
for image in PLAIN TYPICAL RUNS; do
    truncate -s 737280 disk.img copy.img
    KESTRIN_DRIVE_A=$work/disk.img "$program" "$image" /C >/dev/null
    cmp -s disk.img "$image.RAW" || { echo "$image: the diskette is not the image" >&2; exit 1; }
    # The two commands take turns, so that a change in the machine's load
    # between runs weighs on both alike.
    KESTRIN_DRIVE_A=$work/disk.img python3 - "$runs" "$image" \
        "$program $image /C" \
        "dd if=$image.RAW of=copy.img bs=4608 count=160 oflag=dsync conv=notrunc status=none" \
        <<'EOF2' || missed=1
import statistics
import subprocess
import sys
import time

runs, image, program, copy = int(sys.argv[1]), sys.argv[2], sys.argv[3].split(), sys.argv[4].split()


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


# Warm-up turns, unless this is the one run of --once.
for _ in range(20 if runs > 1 else 0):
    timed(program), timed(copy)
times = {"program": [], "copy": []}
for turn in range(runs):
    order = ["program", "copy"] if turn % 2 == 0 else ["copy", "program"]
    for name in order:
        times[name].append(timed(program if name == "program" else copy))
program_ms = statistics.median(times["program"]) * 1000
copy_ms = statistics.median(times["copy"]) * 1000
ratio = program_ms / copy_ms
print("%s: kestrin %.2f ms, dd %.2f ms (medians of %d turns each): %.2f times, %s"
      % (image.lower(), program_ms, copy_ms, runs, ratio,
         "within 1.2" if ratio <= 1.2 else "ABOVE 1.2"))
sys.exit(0 if ratio <= 1.2 or runs == 1 else 1)
EOF2
done
if [ "$once" -eq 1 ]; then
    echo "every benchmark ran once; one run is no measure of the targets"
    exit 0
fi
[ "$missed" -eq 0 ] && echo "all targets met" || { echo "a target was missed"; exit 1; }
