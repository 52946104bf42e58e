#!/usr/bin/env python3
"""The whole 720 KiB write of "kestrin IMAGE /C" to /dev/fd0 against
"dd bs=4608 oflag=direct" of the same data, and "kestrin IMAGE /C /V" against
that dd followed by "dd iflag=direct" reading every side back, in one QEMU
guest with the kernel's floppy driver (the machinery of tests/linux_floppy).
The four take turns on one diskette; the medians of the guest's own times
are compared (target for the write alone: at most 1.2). Not part of the test
run.

Usage: bench/floppy_write_bench.py [--rounds N] [--kestrin build/kestrin]
"""
import argparse
import os
import re
import shutil
import statistics
import sys
import tempfile

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(TOP, "tests", "linux_floppy"))
import rig  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kestrin", default=os.path.join(TOP, "build", "kestrin"))
    parser.add_argument("--work", default=os.path.join(TOP, "build", "floppy-bench"))
    # The kernel the test run fetched, or fetched here into the same place.
    parser.add_argument("--kernel-cache",
                        default=os.path.join(TOP, "build", "tests", "linux_floppy", "work", "kernel"))
    parser.add_argument("--rounds", type=int, default=7)
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)
    kernel, modules = rig.fetch_kernel(arguments.kernel_cache)
    initramfs = rig.build_initramfs(
        arguments.work, modules, {"kestrin": arguments.kestrin, "gdd": shutil.which("dd")},
        {"g9.msa": rig.MSA[9], "g9.raw": rig.RAW[9]})
    scratch = tempfile.mkdtemp(prefix="kestrin-floppy-bench-")
    try:
        disk = os.path.join(scratch, "disk.img")
        with open(disk, "wb") as out:
            out.write(rig.blank(737280))
        devices = ["-drive", f"if=none,id=floppy0,format=raw,file={disk}",
                   "-device", "floppy,unit=0,drive=floppy0,drive-type=144"]
        machine = rig.Machine(kernel, initramfs, "bench", devices, scratch,
                              append=f"rig_rounds={arguments.rounds}")
        machine.finish()
        with open(disk, "rb") as written:
            identical = written.read() == rig.RAW[9]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    times = {"kestrin": [], "dd": [], "kestrin_verify": [], "dd_verify": []}
    for command, start, end, status in re.findall(
            rb"@@TIME (\w+) ([\d.]+) ([\d.]+) (\d+)", machine.output):
        if status != b"0":
            print(f"{command.decode()} failed with status {status.decode()}")
            return 1
        times[command.decode()].append(float(end) - float(start))
    if not all(times.values()):
        print("no times came back:\n" + machine.output.decode(errors="replace")[-2000:])
        return 1
    for command, seconds in times.items():
        print(f"{command:15} median {statistics.median(seconds):.2f} s of guest time "
              f"({', '.join(f'{s:.2f}' for s in seconds)})")
    ratio = statistics.median(times["kestrin"]) / statistics.median(times["dd"])
    print(f"write: ratio {ratio:.2f} ({'within' if ratio <= 1.2 else 'ABOVE'} 1.2)")
    ratio = statistics.median(times["kestrin_verify"]) / statistics.median(times["dd_verify"])
    print(f"write and read back: ratio {ratio:.2f}")
    print(f"diskette {'identical to the image' if identical else 'NOT identical'}")
    return 0 if identical else 1

if __name__ == "__main__":
    sys.exit(main())
