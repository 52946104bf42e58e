"""KESTRIN.COM under a real BIOS (SeaBIOS or Bochs) and the host program
give the same results: for each case both can run, the text on the screen and the cursor, the
exit status and the written diskette are identical. Where the program's
text is known in its colours, the screen is also compared cell for cell,
attributes included."""
import unittest

import bios_keys as key
import msa_images
from bios_machine import BiosCase, on_this_machine, run_cases, run_host
from dos_machine import DEFAULT_PAINT, host_screen, render
from expected_text import (BANNER, HINT, OPTIONS, PROMPT, USAGE, WHITE, all_progress, answer,
                           grey, progress, summary, user_stop)

SIZE_720K = 737280
SIZE_800K = 819200
BLANK = bytes(SIZE_720K)
BLANK_800K = bytes(SIZE_800K)
DISK = msa_images.sample_disk()
DISK_10 = msa_images.sample_disk(sectors=10, seed=7)
PACKED = msa_images.msa_image(DISK, 9, 2, True)
PLAIN = msa_images.msa_image(DISK, 9, 2, False)
PACKED_10 = msa_images.msa_image(DISK_10, 10, 2, True)
SMALL = msa_images.msa_image(DISK, 9, 2, True, last=1)

ABORT_OR_RETRY = [(7, "Abort or Retry? ("), (WHITE, "A"), (7, "/"), (WHITE, "R"), (7, ") ")]
AT_SMALL = BANNER + summary("GAME", 2, 9, 0, 1, True)
WRITE_PROTECTED = grey("\r\nDisk write protected\r\n") + ABORT_OR_RETRY


def confirmed(letter):
    return PROMPT + answer(letter) + grey("\r\n")


# (what it shows, command tail, files, keys under the BIOS, keys for the
#  host program, diskette, write protected, the screen in its colours or None)
CASES = [
    ("whole 720 KiB write", "GAME /C", {"GAME.MSA": PACKED}, (), b"", BLANK, False, None),
    ("whole 720 KiB write read back", "GAME /C /V", {"GAME.MSA": PACKED}, (), b"", BLANK, False,
     None),
    ("whole plain write confirmed with Y", "GAME", {"GAME.MSA": PLAIN}, (key.Y,), b"Y", BLANK,
     False, None),
    ("10-sector image onto an 800 KiB diskette", "GAME10 /C", {"GAME10.MSA": PACKED_10}, (), b"",
     BLANK_800K, False, None),
    ("usage", "", {}, (), b"", BLANK, False, BANNER + USAGE + HINT),
    ("options", "/H", {}, (), b"", BLANK, False, BANNER + USAGE + OPTIONS),
    ("hint", "/x B:", {}, (), b"", BLANK, False, BANNER + USAGE + HINT),
    ("usage scrolls at the bottom line, on blue", "", {}, (), b"", BLANK, False,
     BANNER + USAGE + HINT),
    ("options scroll, on a red background without blinking", "/h", {}, (), b"", BLANK, False,
     BANNER + USAGE + OPTIONS),
    ("confirmed with Y", "GAME", {"GAME.MSA": SMALL}, (key.Y,), b"Y", BLANK, False,
     AT_SMALL + confirmed("Y") + all_progress(0, 1) + grey("Operation successful.\r\n")),
    ("keys passed over, then y", "GAME", {"GAME.MSA": SMALL}, (key.SPACE, key.UP, 0x1579),
     b" \x00Hy", BLANK, False, None),
    ("declined with N", "GAME", {"GAME.MSA": SMALL}, (key.N,), b"N", BLANK, False,
     AT_SMALL + PROMPT + answer("N") + user_stop("Operation aborted.")),
    ("ended with ESC", "GAME", {"GAME.MSA": SMALL}, (key.ESC,), b"\x1b", BLANK, False,
     AT_SMALL + PROMPT + user_stop("Program terminated.")),
    ("write protected, Abort", "GAME /C", {"GAME.MSA": SMALL}, (key.I, key.A), b"IA", BLANK, True,
     AT_SMALL + grey("\r\n") + progress(0, 0, 1) + WRITE_PROTECTED + answer("A")
     + user_stop("Operation aborted.")),
    ("write protected, Retry then Abort", "GAME /C", {"GAME.MSA": SMALL}, (key.R, key.A), b"RA",
     BLANK, True,
     AT_SMALL + grey("\r\n") + progress(0, 0, 1) + WRITE_PROTECTED + answer("R")
     + WRITE_PROTECTED + answer("A") + user_stop("Operation aborted.")),
    ("file not found", "NOSUCH", {}, (), b"", BLANK, False, None),
    ("path not found", "NODIR\\GAME", {"GAME.MSA": SMALL}, (), b"", BLANK, False, None),
]

# Cases Bochs cannot hold, each with the reason.
LEFT_OUT_ON_BOCHS = {
    "10-sector image onto an 800 KiB diskette": "Bochs has no 800 KiB medium",
}
RUN = on_this_machine(CASES, LEFT_OUT_ON_BOCHS)

# The painted screen's attribute and the cursor's first row, where the case
# does not start on the default screen.
SCREENS = {
    "usage scrolls at the bottom line, on blue": (0x9E, 24),
    "options scroll, on a red background without blinking": (0xC5, 22),
}


class SameAsHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cases = [BiosCase(args, keys=keys, files=files, disk=disk, read_only=read_only,
                              paint=SCREENS.get(name, (DEFAULT_PAINT, 0))[0],
                              row=SCREENS.get(name, (DEFAULT_PAINT, 0))[1])
                     for name, args, files, keys, _, disk, read_only, _ in RUN]
        cls.bios = run_cases(cls.cases)
        cls.host = [run_host(args, files, keys, disk, read_only)
                    for _, args, files, _, keys, disk, read_only, _ in RUN]

    def test_host_provides_every_call(self):
        for (name, *_), bios in zip(RUN, self.bios):
            with self.subTest(name):
                self.assertEqual(bios.refusals, [], bios.log[-2000:])

    def test_screen_text(self):
        for (name, *_), case, bios, (output, _, _) in zip(RUN, self.cases, self.bios, self.host):
            with self.subTest(name):
                host = host_screen(output, case.paint, case.row)
                self.assertEqual(bios.screen.written_rows(case.paint),
                                 host.written_rows(case.paint))
                self.assertEqual(bios.screen.cursor, host.cursor)

    def test_screen_in_colours(self):
        for (name, *_, pieces), case, bios in zip(RUN, self.cases, self.bios):
            if pieces is None:
                continue
            with self.subTest(name):
                expected = render(pieces, case.paint, case.row)
                self.assertEqual(bios.screen.rows(), expected.rows())
                self.assertEqual(bios.screen.cursor, expected.cursor)

    def test_exit_status(self):
        for (name, *_), bios, (_, status, _) in zip(RUN, self.bios, self.host):
            with self.subTest(name):
                self.assertEqual(bios.status, status)

    def test_diskette(self):
        for (name, *_), bios, (_, _, disk) in zip(RUN, self.bios, self.host):
            with self.subTest(name):
                self.assertTrue(bios.disk == disk, "the diskettes differ")

    def test_whole_writes_put_the_image_on_the_diskette(self):
        whole = {"whole 720 KiB write": DISK, "whole 720 KiB write read back": DISK,
                 "whole plain write confirmed with Y": DISK,
                 "10-sector image onto an 800 KiB diskette": DISK_10}
        ran = [(name, bios) for (name, *_), bios in zip(RUN, self.bios) if name in whole]
        self.assertTrue(ran, "no whole write among the cases")
        for name, bios in ran:
            with self.subTest(name):
                self.assertTrue(bios.disk == whole[name], "the diskette is not the image")

if __name__ == "__main__":
    unittest.main()
