#!/usr/bin/env python3
"""What /F costs: the whole 800 KiB write of "kestrin IMAGE /C /F" (each
track side formatted before it is written) against "kestrin IMAGE /C" of the
same 10-sector image, in one QEMU guest with the kernel's floppy driver (the
machinery of tests/linux_floppy). The two take turns on one diskette; the
medians of the guest's own times are compared. QEMU's drive does not turn, so
this weighs the driver's and the program's work; the revolutions of a real
drive are reckoned beside it. Not part of the test run.

Usage: bench/floppy_format_bench.py [--rounds N] [--kestrin build/kestrin]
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

# A real drive at 300 rpm: a format and a write are a revolution each, at
# least, so a side takes two where the write alone takes one.
REVOLUTION = 60 / 300
SIDES = 160


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kestrin", default=os.path.join(TOP, "build", "kestrin"))
    parser.add_argument("--work", default=os.path.join(TOP, "build", "floppy-format-bench"))
    # The kernel the test run fetched, or fetched here into the same place.
    parser.add_argument("--kernel-cache",
                        default=os.path.join(TOP, "build", "tests", "linux_floppy", "work", "kernel"))
    parser.add_argument("--rounds", type=int, default=7)
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)
    kernel, modules = rig.fetch_kernel(arguments.kernel_cache)
    initramfs = rig.build_initramfs(arguments.work, modules, {"kestrin": arguments.kestrin},
                                    {"g10.msa": rig.MSA[10]})
    scratch = tempfile.mkdtemp(prefix="kestrin-floppy-format-bench-")
    try:
        disk = os.path.join(scratch, "disk.img")
        with open(disk, "wb") as out:
            out.write(rig.blank(819200))
        devices = ["-drive", f"if=none,id=floppy0,format=raw,file={disk}",
                   "-device", "floppy,unit=0,drive=floppy0,drive-type=144"]
        machine = rig.Machine(kernel, initramfs, "format_bench", devices, scratch,
                              append=f"rig_rounds={arguments.rounds}")
        machine.finish()
        with open(disk, "rb") as written:
            identical = written.read() == rig.RAW[10]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    times = {"format": [], "write": []}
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
        print(f"/C{' /F' if command == 'format' else '':3} median "
              f"{statistics.median(seconds):.2f} s of guest time "
              f"({', '.join(f'{s:.2f}' for s in seconds)})")
    ratio = statistics.median(times["format"]) / statistics.median(times["write"])
    print(f"/C /F against /C: ratio {ratio:.2f}")
    print(f"a real drive at 300 rpm, {SIDES} sides: at least {2 * SIDES * REVOLUTION:.0f} s "
          f"against {SIDES * REVOLUTION:.0f} s, plus the steps")
    print(f"diskette {'identical to the image' if identical else 'NOT identical'}")
    return 0 if identical else 1


if __name__ == "__main__":
    sys.exit(main())
