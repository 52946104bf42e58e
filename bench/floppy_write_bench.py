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

import shutil
import statistics
import sys

from floppy_rig_bench import arguments_of, rig, run_case, times_of


def main():
    arguments = arguments_of(__doc__.splitlines()[0], "floppy-bench")
    output, identical = run_case(arguments, "bench", 737280, {"gdd": shutil.which("dd")},
                                 {"g9.msa": rig.MSA[9], "g9.raw": rig.RAW[9]}, rig.RAW[9])
    times = times_of(output, ("kestrin", "dd", "kestrin_verify", "dd_verify"))
    if times is None:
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
