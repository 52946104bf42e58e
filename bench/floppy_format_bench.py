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

import statistics
import sys

from floppy_rig_bench import arguments_of, rig, run_case, times_of

# A real drive at 300 rpm: a format and a write are a revolution each, at
# least, so a side takes two where the write alone takes one.
REVOLUTION = 60 / 300
SIDES = 160


def main():
    arguments = arguments_of(__doc__.splitlines()[0], "floppy-format-bench")
    output, identical = run_case(arguments, "format_bench", 819200, {},
                                 {"g10.msa": rig.MSA[10]}, rig.RAW[10])
    times = times_of(output, ("format", "write"))
    if times is None:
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
