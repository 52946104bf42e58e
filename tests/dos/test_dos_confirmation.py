"""The summary and the confirmation of KESTRIN.COM, answered with keys put
into the BIOS keyboard buffer before the program starts."""
import unittest

import msa_images
from dos_machine import DosCase, blank_diskette, render, run_cases
from expected_text import BANNER, PROMPT, all_progress, answer, grey, summary, user_stop

DISK = msa_images.sample_disk(tracks=80)
IMAGE = msa_images.msa_image(DISK, 9, 2, True, last=2)
WRITTEN = DISK[:3 * 2 * 9 * 512] + bytes(len(DISK) - 3 * 2 * 9 * 512)
BLANK = blank_diskette()

HEAD = BANNER + summary("GAME", 2, 9, 0, 2, True) + PROMPT
RUN = grey("\r\n") + all_progress(0, 2) + grey("Operation successful.\r\n")

# (what it shows, keys, what the program writes, exit status, diskette after,
#  keys left in the buffer)
CASES = [
    ("Y goes on", ("59",), HEAD + answer("Y") + RUN, 0, WRITTEN, 0),
    ("y goes on, echoed as Y", ("79",), HEAD + answer("Y") + RUN, 0, WRITTEN, 0),
    ("N stops before writing", ("4E",), HEAD + answer("N") + user_stop("Operation aborted."),
     1, BLANK, 0),
    ("n stops before writing", ("6E",), HEAD + answer("N") + user_stop("Operation aborted."),
     1, BLANK, 0),
    ("ESC ends the program on the prompt line", ("1B",),
     HEAD + user_stop("Program terminated."), 1, BLANK, 0),
    ("Enter, blank, other letters and cursor keys are passed over",
     ("0D", "20", "41", "4800", "3B00", "4E"),
     HEAD + answer("N") + user_stop("Operation aborted."), 1, BLANK, 0),
    ("an extended key takes the key after it only as its scan code", ("4800", "59", "4E"),
     HEAD + answer("Y") + RUN, 0, WRITTEN, 1),
    ("so does a grey cursor key", ("48E0", "59", "4E"), HEAD + answer("Y") + RUN, 0, WRITTEN, 1),
    ("keys after the answer stay typed ahead", ("59", "41", "42"),
     HEAD + answer("Y") + RUN, 0, WRITTEN, 2),
]


class Confirmation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cases = [DosCase("game.dat", keys=keys, files={"GAME.MSA": IMAGE}, disk=BLANK)
                     for _, keys, *_ in CASES]
        cls.results = run_cases(cls.cases)

    def test_screen(self):
        for (name, _, pieces, *_), case, result in zip(CASES, self.cases, self.results):
            with self.subTest(name):
                expected = render(pieces, case.paint, case.row)
                self.assertEqual(result.screen.rows(), expected.rows())
                self.assertEqual(result.screen.cursor, expected.cursor)

    def test_exit_status(self):
        for (name, _, _, status, *_), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertEqual(result.status, status)

    def test_diskette(self):
        for (name, _, _, _, disk, _), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertTrue(result.disk == disk, "the diskette is not as expected")

    def test_keys_left(self):
        for (name, *_, left), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertEqual(result.after.keys_waiting, left)


if __name__ == "__main__":
    unittest.main()
