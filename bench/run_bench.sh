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
# Needs libbenchmark-dev, valgrind and hyperfine. Not part of the test run.
# Usage: bench/run_bench.sh [runs of each whole-run command, default 300]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-300}
build=${KESTRIN_BENCH_BUILD:-$top/build-bench}

cmake -S "$top/bench" -B "$build/bench" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/bench" -j "$(nproc)" >/dev/null
# The program as test.sh builds it.
cmake -S "$top" -B "$build/program" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/program" -j "$(nproc)" --target kestrin >/dev/null

echo "== Decoding speed (second pass, image in memory)"
"$build/bench/decode_benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

echo
echo "== Instructions per decoded byte (callgrind, second pass)"
missed=0
for image in plain typical runs; do
    out=$(mktemp)
    read -r name decoded size kept <<EOF2
$(valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out" \
      "$build/bench/decode_count" "$image" 2>/dev/null)
EOF2
    instructions=$(sed -n 's/^totals: *//p' "$out")
    rm -f "$out"
    verdict=$(awk -v i="$instructions" -v d="$decoded" 'BEGIN { r = i / d;
        printf "%.2f %s", r, (r <= 3 ? "within 3" : "ABOVE 3") }')
    echo "$name: $instructions instructions, $decoded bytes decoded from $size: $verdict"
    case $verdict in *ABOVE*) missed=1 ;; esac
done

echo
echo "== Whole run onto a diskette image file on a RAM file system"
work=$(mktemp -d -p /dev/shm kestrin-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bench/write_bench_images" "$work" >/dev/null
cd "$work"
for image in PLAIN TYPICAL RUNS; do
    truncate -s 737280 disk.img copy.img
    KESTRIN_DRIVE_A=$work/disk.img "$build/program/kestrin" "$image" /C >/dev/null
    cmp -s disk.img "$image.RAW" || { echo "$image: the diskette is not the image" >&2; exit 1; }
    KESTRIN_DRIVE_A=$work/disk.img hyperfine -N --warmup 20 --runs "$runs" \
        --export-json "$work/$image.json" \
        "$build/program/kestrin $image /C" \
        "dd if=$image.RAW of=copy.img bs=4608 count=160 oflag=dsync conv=notrunc status=none" \
        >/dev/null 2>"$work/hyperfine.log" || { cat "$work/hyperfine.log" >&2; exit 1; }
    python3 - "$work/$image.json" "$image" <<'EOF2' || missed=1
import json
import sys
results = json.load(open(sys.argv[1]))["results"]
program, copy = (r["median"] * 1000 for r in results)
ratio = program / copy
print("%s: kestrin %.2f ms, dd %.2f ms (medians): %.2f times, %s"
      % (sys.argv[2].lower(), program, copy, ratio,
         "within 1.2" if ratio <= 1.2 else "ABOVE 1.2"))
sys.exit(0 if ratio <= 1.2 else 1)
EOF2
done
[ "$missed" -eq 0 ] && echo "all targets met" || { echo "a target was missed"; exit 1; }
