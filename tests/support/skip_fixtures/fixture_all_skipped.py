import unittest


class AtClassLevel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        raise unittest.SkipTest("no pseudo-terminals on this machine")

    def test_never_runs(self):
        raise AssertionError("ran")


class InTheCase(unittest.TestCase):
    def test_skips(self):
        self.skipTest("needs root")
