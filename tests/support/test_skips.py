"""The runners that make ctest show a suite as skipped: run_unittest.py for the
Python suites and the C++ suites' main end with 77 only when every case was
skipped, with 1 for any failure (even one whose output reads like a skip),
and 0 when a case ran to the end."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.environ.get("KESTRIN_SKIP_FIXTURE")


def status(command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=60, **options)


class PythonRunner(unittest.TestCase):
    def test_statuses(self):
        cases = [("fixture_all_skipped", 77), ("fixture_some_skipped", 0),
                 ("fixture_skip_and_failure", 1), ("fixture_empty", 1)]
        for module, expected in cases:
            with self.subTest(module):
                done = status([sys.executable, os.path.join(HERE, "run_unittest.py"), module],
                              cwd=os.path.join(HERE, "skip_fixtures"),
                              env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
                self.assertEqual(done.returncode, expected, done.stdout.decode())

    def test_reasons_are_shown(self):
        done = status([sys.executable, os.path.join(HERE, "run_unittest.py"),
                       "fixture_all_skipped"], cwd=os.path.join(HERE, "skip_fixtures"),
                      env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        self.assertIn(b"needs root", done.stdout)
        self.assertIn(b"no pseudo-terminals on this machine", done.stdout)


@unittest.skipUnless(FIXTURE, "GoogleTest not found: no C++ suites to check")
class GoogleTestMain(unittest.TestCase):
    def test_statuses(self):
        cases = [("Fixture.Skipped", 77), ("Fixture.FailsSayingSkipped", 1),
                 ("Fixture.SkipsAfterAFailure", 1), ("Fixture.Passes", 0),
                 ("Fixture.Skipped:Fixture.Passes", 0), ("Fixture.NoSuchTest", 0)]
        for pattern, expected in cases:
            with self.subTest(pattern):
                done = status([FIXTURE, "--gtest_filter=" + pattern])
                self.assertEqual(done.returncode, expected, done.stdout.decode())


if __name__ == "__main__":
    unittest.main()
