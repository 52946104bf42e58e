"""Usage and options texts of KESTRIN.COM: characters, colours, background,
line ends, scrolling and the cursor, read from the text screen."""
import unittest

from dos_machine import DosCase, render, run_cases
from expected_text import BANNER, HINT, OPTIONS, USAGE

USAGE_SCREEN = BANNER + USAGE + HINT
OPTIONS_SCREEN = BANNER + USAGE + OPTIONS

# (what it shows, the case, what the program writes)
CASES = [
    ("usage on a black screen", DosCase("", paint=0x07), USAGE_SCREEN),
    ("usage keeps a red background and drops blinking", DosCase("", paint=0xC5), USAGE_SCREEN),
    ("usage on blue below other text", DosCase("", paint=0x1E, row=9), USAGE_SCREEN),
    ("usage scrolls at the bottom line", DosCase("", paint=0x9E, row=24), USAGE_SCREEN),
    ("a first parameter /X gives the hint", DosCase("/X GAME B:", paint=0x30), USAGE_SCREEN),
    ("/H gives the options", DosCase("/H", paint=0x97), OPTIONS_SCREEN),
    ("/help gives the options", DosCase("/help GAME", paint=0x81), OPTIONS_SCREEN),
    ("options scroll at the bottom line", DosCase("/h", paint=0xA0, row=22), OPTIONS_SCREEN),
    # A path from the root is no image path on DOS: it begins with a slash.
    ("/DISKS/GAME.MSA gives the hint", DosCase("/DISKS/GAME.MSA", paint=0x07), USAGE_SCREEN),
    ("/H/GAME gives the options", DosCase("/H/GAME", paint=0x07), OPTIONS_SCREEN),
]


class UsageAndOptions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.results = run_cases([case for _, case, _ in CASES])

    def test_screen_is_exactly_the_text_in_its_colours(self):
        for (name, case, pieces), result in zip(CASES, self.results):
            with self.subTest(name):
                expected = render(pieces, case.paint, case.row)
                self.assertEqual(result.screen.rows(), expected.rows())
                self.assertEqual(result.screen.cursor, expected.cursor)

    def test_exit_status_is_0(self):
        for (name, _, _), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertEqual(result.status, 0)

    def test_break_vector_is_given_back(self):
        for (name, _, _), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertEqual(result.after.break_vector, result.before.break_vector)


if __name__ == "__main__":
    unittest.main()
