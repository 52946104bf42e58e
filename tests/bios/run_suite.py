"""Runs one suite of this directory on the machine KESTRIN_BIOS_MACHINE
names, as unittest does; exits 77 (skipped) when that machine is not
installed here, so that a suite that cannot run is never shown as passed."""
import sys
import unittest

from bios_machine import MACHINE, machine_missing

if __name__ == "__main__":
    missing = machine_missing()
    if missing:
        print("skipped: %s, which %s needs" % (missing, MACHINE))
        sys.exit(77)
    unittest.main(module=sys.argv[1], argv=[sys.argv[0], "-v"])
