"""Runs the unittest suites named on the command line, from the current
directory, as `python3 -m unittest -v` does, and ends as ctest must see it:
1 when a case failed, 77 (skipped) when no case ran to the end because every
one was skipped, with the reasons they gave, and 0 otherwise."""
import os
import sys
import unittest

SKIPPED = 77


class CountingResult(unittest.TextTestResult):
    """Also counts the cases that ran to the end, which the plain result does not."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.completed = 0

    def addSuccess(self, test):
        super().addSuccess(test)
        self.completed += 1


def main(names):
    sys.path.insert(0, os.getcwd())
    suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=2, resultclass=CountingResult).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.completed == 0:
        if not result.skipped:
            print("no test ran")
            return 1
        reasons = sorted({reason for _, reason in result.skipped})
        print("skipped, every case: " + "; ".join(reasons))
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
