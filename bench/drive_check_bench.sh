#!/bin/sh
# The drive checks before the first write, and the whole run, under load:
#   - the work of the checks alone (bench/drive_check_bench: facts, rules,
#     hold) onto a diskette image file on a RAM file system (target: at most
#     2 ms, whatever the number of processes);
#   - the whole run "kestrin IMAGE /C" against dd writing the same 160 sides
#     with oflag=dsync, taking turns (target: at most 1.2 times);
# on an idle machine, with 5,000 extra processes, with 2,000 extra mounts in
# a mount namespace of their own, and with 2,000 extra mounts in the run's own
# namespace. Needs root (mounts, namespaces) and unshare.
# Usage: bench/drive_check_bench.sh [turns, default 200]
# Not a test: the figures go into the README by hand, with the machine.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
turns=${1:-200}
build=${KESTRIN_BENCH_BUILD:-$top/build-bench}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 8 --target kestrin drive_check_bench write_bench_images >/dev/null
[ "$(id -u)" -eq 0 ] || { echo "needs root: mounts and mount namespaces"; exit 77; }
command -v unshare >/dev/null || { echo "needs unshare"; exit 77; }
work=$(mktemp -d -p /dev/shm kestrin-drive-bench-XXXXXX)
helpers=""
cleanup() {
    for pid in $helpers; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$build/bench/write_bench_images" "$work" >/dev/null
truncate -s 737280 "$work/disk.img" "$work/copy.img"
export KESTRIN_DRIVE_A="$work/disk.img"

# One condition's figures: the checks' median and slowest tenth, then the
# medians of the two whole runs taking turns.
measure() {
    label=$1
    shift
    checks=$("$@" "$build/bench/drive_check_bench" "$work/PLAIN.MSA" "$work/disk.img" "$turns")
    "$@" python3 - "$turns" "$label" "$checks" "$build/kestrin $work/PLAIN.MSA /C" \
        "dd if=$work/PLAIN.RAW of=$work/copy.img bs=4608 count=160 oflag=dsync conv=notrunc status=none" <<'PY'
import statistics, subprocess, sys, time
turns, label, checks = int(sys.argv[1]), sys.argv[2], sys.argv[3].split()
program, copy = sys.argv[4].split(), sys.argv[5].split()
def timed(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start
for _ in range(10):
    timed(program), timed(copy)
times = {"program": [], "copy": []}
for turn in range(turns):
    for name in (("program", "copy") if turn % 2 == 0 else ("copy", "program")):
        times[name].append(timed(program if name == "program" else copy))
kestrin = statistics.median(times["program"]) * 1000
dd = statistics.median(times["copy"]) * 1000
median, slow = float(checks[0]) / 1000, float(checks[1]) / 1000
print(f"| {label} | {median:.2f} ms ({slow:.2f}) | {kestrin:.2f} ms | {dd:.2f} ms | {kestrin / dd:.2f} |")
PY
}

echo "| condition | checks before the first write, median (slowest tenth from) | whole run | dd oflag=dsync | ratio |"
echo "|---|---|---|---|---|"
measure "idle ($(ls /proc | grep -c '^[0-9]') processes, $(wc -l </proc/self/mountinfo) mounts)"

for _ in $(seq 5000); do
    sleep 3600 </dev/null >/dev/null 2>&1 &
    helpers="$helpers $!"
done
measure "5,000 extra processes"
for pid in $helpers; do kill "$pid" 2>/dev/null || true; done
wait 2>/dev/null || true
helpers=""

mkdir -p "$work/points"
unshare --mount --propagation private sh -c '
    for i in $(seq 2000); do mkdir -p "$1/$i" && mount -t tmpfs none "$1/$i"; done
    touch "$1/ready"; exec sleep 3600' sh "$work/points" &
helpers=$!
while [ ! -e "$work/points/ready" ]; do sleep 0.1; done
measure "2,000 extra mounts in another mount namespace"
kill "$helpers"
wait 2>/dev/null || true
helpers=""

measure "2,000 extra mounts in the run's own namespace" unshare --mount --propagation private \
    sh -c 'for i in $(seq 2000); do mkdir -p "$1/own$i" && mount -t tmpfs none "$1/own$i"; done
           shift; exec "$@"' sh "$work/points"
