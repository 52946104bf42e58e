#!/bin/sh
# The cost of the read-back: wall time of "kestrin IMAGE /C /V" against
# "kestrin IMAGE /C" onto a diskette image file on a RAM file system, for the
# three fixed images of run_bench.sh. Both runs make the same 160 synchronous
# writes; /V adds a read of each side and its comparison. Wall times are
# medians of runs taking turns; the instructions of each whole run, counted
# by callgrind, do not depend on the machine's load. Needs valgrind. No
# target: the figures go into the README.
# Usage: bench/verify_bench.sh [runs of each command, default 300]
#        bench/verify_bench.sh --once
# --once, as ctest runs it, takes the programs already built
# (KESTRIN_BENCH_BIN, KESTRIN) and runs each command once;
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
    command -v valgrind >/dev/null || { echo "skipped: needs valgrind"; exit 77; }
    [ -z "${KESTRIN_BENCH_SANITIZED:-}" ] || count=no
    [ -d /dev/shm ] || { echo "skipped: needs /dev/shm"; exit 77; }
else
    build=${KESTRIN_BENCH_BUILD:-$top/build-bench}
    # The program as test.sh builds it, and the benchmarks beside it.
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j 6 --target kestrin write_bench_images >/dev/null
    bench=$build/bench
    program=$build/kestrin
fi

# The instructions of one whole run onto the diskette image file $1.
instructions() {
    disk=$1
    shift
    out=$(mktemp)
    KESTRIN_DRIVE_A=$work/$disk valgrind --tool=callgrind --callgrind-out-file="$out" \
        "$program" "$@" >/dev/null 2>&1
    sed -n 's/^totals: *//p' "$out"
    rm -f "$out"
}

work=$(mktemp -d -p /dev/shm kestrin-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bench/write_bench_images" "$work" >/dev/null
cd "$work"
for image in PLAIN TYPICAL RUNS; do
    # Each command writes a diskette of its own, and each must be the image.
    for disk in plain verified; do
        truncate -s 0 "$disk.img"
        truncate -s 737280 "$disk.img"
    done
    KESTRIN_DRIVE_A=$work/plain.img "$program" "$image" /C >/dev/null
    KESTRIN_DRIVE_A=$work/verified.img "$program" "$image" /C /V >/dev/null
    for disk in plain verified; do
        cmp -s "$disk.img" "$image.RAW" || { echo "$image: $disk.img is not the image" >&2; exit 1; }
    done
    if [ "$count" = yes ]; then
        plain_count=$(instructions plain.img "$image" /C)
        verified_count=$(instructions verified.img "$image" /C /V)
        [ -n "$plain_count" ] && [ -n "$verified_count" ] ||
            { echo "$image: the program did not run under callgrind" >&2; exit 1; }
        awk -v name="$image" -v plain="$plain_count" -v verified="$verified_count" 'BEGIN {
            printf "%s: %d instructions with /C, %d with /C /V: %.0f more for each track side\n",
                tolower(name), plain, verified, (verified - plain) / 160 }'
    else
        echo "$(echo "$image" | tr A-Z a-z): instructions not counted (valgrind cannot run a sanitizer build)"
    fi
    python3 - "$runs" "$image" "$program" "$work" <<'EOF'
import os
import statistics
import subprocess
import sys
import time

runs, image, program, work = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
commands = {
    "plain": ([program, image, "/C"], dict(os.environ, KESTRIN_DRIVE_A=work + "/plain.img")),
    "verified": ([program, image, "/C", "/V"],
                 dict(os.environ, KESTRIN_DRIVE_A=work + "/verified.img")),
}


def timed(name):
    command, env = commands[name]
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, env=env, check=True)
    return time.perf_counter() - start


# Warm-up turns, unless this is the one run of --once.
for _ in range(20 if runs > 1 else 0):
    timed("plain"), timed("verified")
# The two take turns, so that a change in the machine's load between runs
# weighs on both alike.
times = {"plain": [], "verified": []}
for turn in range(runs):
    for name in (["plain", "verified"] if turn % 2 == 0 else ["verified", "plain"]):
        times[name].append(timed(name))
plain, verified = (statistics.median(times[name]) * 1000 for name in ("plain", "verified"))
print("%s: /C %.2f ms, /C /V %.2f ms (medians of %d turns each): %.2f times, "
      "%.1f us more for each of the 160 track sides"
      % (image.lower(), plain, verified, runs, verified / plain, (verified - plain) * 1000 / 160))
EOF
done
