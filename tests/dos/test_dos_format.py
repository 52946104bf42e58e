"""KESTRIN.COM with /F in DOSBox. DOSBox 0.74 has no format: it answers
05h, like 18h, with FFh (carry set), and takes 17h. So a run tells the
medium through 18h and then 17h, and then every format of track 0 fails:
four attempts, each after a status query but the first, and the prompt
"while formatting track 0" with nothing written. (Diskette image files
need no format: without /F, DOSBox writes them whole.) The summary says
"Format: Yes". An 11-sector image does not fit a track a PC controller
formats: under /F it is refused before the summary, the diskette
untouched. Each way out leaves INT 1Eh, the diskette parameter table's
vector, as it was."""
import unittest

import msa_images
from dos_machine import DosCase, blank_diskette, render, run_cases
from expected_text import (ABORT_RETRY_IGNORE, BANNER, PROMPT, answer, grey, internal_error,
                           progress, summary, user_stop)

STATUS, FORMAT, DISK_TYPE = 0x01, 0x05, 0x15
SET_DISK_TYPE, SET_MEDIA_TYPE = 0x17, 0x18
G9 = msa_images.msa_image(msa_images.sample_disk(), 9, 2, True)
ELEVEN = msa_images.msa_image(msa_images.sample_disk(tracks=2, sectors=11), 11, 2, False)
BLANK = blank_diskette()
LOG = dict(resident=("LOG13.COM",), after=("SHOW13.COM CALLS.BIN",), collect=("CALLS.BIN",))
AT_SUMMARY = BANNER + summary("G9", 2, 9, 0, 79, True, formatting=True)


class FormatInDosBox(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.formatted, cls.eleven, cls.declined = run_cases([
            DosCase("G9 /C /F", keys=("41",), files={"G9.MSA": G9}, disk=BLANK, **LOG),
            DosCase("GAME /C /F", files={"GAME.MSA": ELEVEN}, disk=BLANK, **LOG),
            DosCase("G9 /F", keys=("1B",), files={"G9.MSA": G9}, disk=BLANK),
        ])

    def test_formats_fail_at_track_0_and_nothing_is_written(self):
        result = self.formatted
        expected = render(AT_SUMMARY + grey("\r\n") + progress(0, 0, 79)
                          + grey("\r\nUnidentified error code 255 while formatting track 0.\r\n")
                          + ABORT_RETRY_IGNORE + answer("A") + user_stop("Operation aborted."))
        self.assertEqual(result.screen.rows(), expected.rows())
        self.assertEqual(result.screen.cursor, expected.cursor)
        self.assertEqual(result.status, 1)
        self.assertTrue(result.disk == BLANK, "the diskette was written")

    def test_the_medium_is_told_then_four_formats_are_tried(self):
        self.assertEqual(list(self.formatted.collected["CALLS.BIN"]),
                         [DISK_TYPE, STATUS, SET_MEDIA_TYPE, SET_DISK_TYPE]
                         + [FORMAT] + [STATUS, FORMAT] * 3)

    def test_eleven_sectors_are_refused_before_the_summary(self):
        result = self.eleven
        expected = render(BANNER + internal_error("Invalid number of sectors on format"))
        self.assertEqual(result.screen.rows(), expected.rows())
        self.assertEqual(result.screen.cursor, expected.cursor)
        self.assertEqual(result.status, 255)
        self.assertEqual(list(result.collected["CALLS.BIN"]), [])
        self.assertTrue(result.disk == BLANK, "the diskette was touched")

    def test_the_summary_names_the_format(self):
        expected = render(AT_SUMMARY + PROMPT + user_stop("Program terminated."))
        self.assertEqual(self.declined.screen.rows(), expected.rows())
        self.assertEqual(self.declined.status, 1)

    def test_every_way_out_gives_the_parameter_vector_back(self):
        for name, result in (("formats failed", self.formatted), ("refused", self.eleven),
                             ("declined", self.declined)):
            with self.subTest(name):
                self.assertEqual(result.after.parameter_vector, result.before.parameter_vector)


if __name__ == "__main__":
    unittest.main()
