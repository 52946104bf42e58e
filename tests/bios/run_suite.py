"""Runs one suite of this directory on the machine KESTRIN_BIOS_MACHINE
names, through the suites' common runner; exits 77 (skipped) at once when
that machine is not installed here, so that a suite that cannot run is
never shown as passed."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from bios_machine import MACHINE, machine_missing  # noqa: E402
from run_unittest import SKIPPED, main  # noqa: E402

if __name__ == "__main__":
    missing = machine_missing()
    if missing:
        print("skipped: %s, which %s needs" % (missing, MACHINE))
        sys.exit(SKIPPED)
    sys.exit(main(sys.argv[1:]))
