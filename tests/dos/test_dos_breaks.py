"""Ctrl-Break in KESTRIN.COM: the BIOS's Ctrl-Break word in the keyboard
buffer, Ctrl-C, and INT 1Bh itself, raised while the program waits for a key
or while it writes to the screen. Each ends the program with ^C and exit
status 255, drops the keys typed ahead, and leaves the INT 1Bh vector as it
was."""
import unittest

import msa_images
from dos_machine import DEFAULT_PAINT, DosCase, blank_diskette, render, run_cases
from expected_text import (ABORT_RETRY_IGNORE, BANNER, PROMPT, WHITE, grey, progress,
                           summary)

BLANK = blank_diskette()
IMAGE = msa_images.msa_image(msa_images.sample_disk(tracks=2), 9, 2, False)
BREAK = grey("^C\r\n")
AT_CONFIRMATION = BANNER + summary("GAME", 2, 9, 0, 1, False) + PROMPT
# No drive 1 in DOSBox (see test_dos_failures): the prompt follows the
# fourth attempt at track 0.
AT_DISK_ERROR = (BANNER + summary("GAME", 2, 9, 0, 1, False, drive="B") + grey("\r\n")
                 + progress(0, 0, 1)
                 + grey("\r\nUnidentified error code 255 while writing track 0, sector 1.\r\n")
                 + ABORT_RETRY_IGNORE)

# (what it shows, command tail, keys, resident helpers, what the program writes)
CASES = [
    ("Ctrl-Break word at the confirmation", "GAME", ("0000", "59", "59"), (),
     AT_CONFIRMATION + BREAK),
    ("Ctrl-C at the confirmation", "GAME", ("2E03", "59"), (), AT_CONFIRMATION + BREAK),
    ("INT 1Bh while the confirmation waits", "GAME", (), ("BRKWAIT K 3",),
     AT_CONFIRMATION + BREAK),
    ("Ctrl-Break word at the disk error prompt", "GAME B: /C", ("0000", "41", "41"), (),
     AT_DISK_ERROR + BREAK),
    ("INT 1Bh while the disk error prompt waits", "GAME B: /C", (), ("BRKWAIT K 3",),
     AT_DISK_ERROR + BREAK),
]


class CtrlBreak(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cases = [DosCase(args, keys=keys, resident=resident, files={"GAME.MSA": IMAGE},
                             disk=BLANK)
                     for _, args, keys, resident, _ in CASES]
        cls.results = run_cases(cls.cases)

    def test_screen_ends_in_break(self):
        for (name, *_, pieces), case, result in zip(CASES, self.cases, self.results):
            with self.subTest(name):
                expected = render(pieces, case.paint, case.row)
                self.assertEqual(result.screen.rows(), expected.rows())
                self.assertEqual(result.screen.cursor, expected.cursor)

    def test_exit_status_is_255(self):
        for (name, *_), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertEqual(result.status, 255)

    def test_keys_typed_ahead_are_dropped(self):
        for (name, *_), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertEqual(result.after.keys_waiting, 0)

    def test_break_and_parameter_vectors_are_given_back(self):
        for (name, *_), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertEqual(result.after.break_vector, result.before.break_vector)
                self.assertEqual(result.after.parameter_vector, result.before.parameter_vector)

    def test_nothing_is_written(self):
        for (name, *_), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertTrue(result.disk == BLANK, "the diskette in drive 0 was written")


class CtrlBreakDuringOutput(unittest.TestCase):
    """INT 1Bh raised at a video BIOS call is noticed at the next console write."""

    @classmethod
    def setUpClass(cls):
        cls.disk = msa_images.sample_disk()
        image = msa_images.msa_image(cls.disk, 9, 2, False)
        cls.first, cls.later = run_cases([
            DosCase("GAME /C", keys=("41", "42"), resident=("BRKWAIT V 1",),
                    files={"GAME.MSA": image}, disk=BLANK),
            DosCase("GAME /C", keys=("41", "42"), resident=("BRKWAIT V 5DC",),
                    files={"GAME.MSA": image}, disk=BLANK)])

    def test_at_the_first_video_call_only_the_break_shows(self):
        # The banner's write notices it, with the banner's white already in force.
        expected = render([(WHITE, "^C\r\n")])
        self.assertEqual(self.first.screen.rows(), expected.rows())
        self.assertEqual(self.first.screen.cursor, expected.cursor)
        self.assertTrue(self.first.disk == BLANK, "the diskette was written")

    def test_during_the_track_loop_the_break_ends_the_progress_line(self):
        screen = self.later.screen
        column, row = screen.cursor
        self.assertEqual(column, 0)
        before = render(BANNER + summary("GAME", 2, 9, 0, 79, False) + grey("\r\n"))
        self.assertEqual(screen.rows()[:row - 1], before.rows()[:row - 1])
        self.assertEqual(before.cursor, (0, row - 1))
        progress_row = screen.written_rows(DEFAULT_PAINT)[row - 1]
        self.assertTrue(progress_row.startswith("Process: "), progress_row)
        self.assertEqual(progress_row.count("^C"), 1, progress_row)
        self.assertEqual(screen.written_rows(DEFAULT_PAINT)[row:], ["~" * 80] * (25 - row))

    def test_during_the_track_loop_whole_track_sides_are_written_up_to_the_break(self):
        size = 9 * 512
        written = 0
        while written < 160 and self.later.disk[written * size:(written + 1) * size] == \
                self.disk[written * size:(written + 1) * size]:
            written += 1
        self.assertTrue(0 < written < 160, written)
        self.assertTrue(self.later.disk[written * size:] == BLANK[written * size:],
                        "more than a prefix of the image was written")

    def test_status_keys_and_break_vector(self):
        for name, result in (("first", self.first), ("later", self.later)):
            with self.subTest(name):
                self.assertEqual(result.status, 255)
                self.assertEqual(result.after.keys_waiting, 0)
                self.assertEqual(result.after.break_vector, result.before.break_vector)
                self.assertEqual(result.after.parameter_vector, result.before.parameter_vector)


if __name__ == "__main__":
    unittest.main()
