import unittest


class Failing(unittest.TestCase):
    def test_skips(self):
        self.skipTest("needs root")

    def test_fails_saying_skipped(self):
        print("[  SKIPPED ] skipped")
        self.fail("a failure")
