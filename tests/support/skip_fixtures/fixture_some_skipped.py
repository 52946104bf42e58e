import unittest


class Mixed(unittest.TestCase):
    def test_skips(self):
        self.skipTest("needs root")

    def test_passes(self):
        pass
