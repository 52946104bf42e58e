"""The read-back of /V in DOSBox, against a diskette that takes writes
wrongly: the resident BADWRITE makes a number of writes store a wrong byte in
their third sector while the BIOS reports success. Without /V the run ends as
before, with a wrong diskette; with /V the difference is found, put to the
user by track and sector, and written again."""
import unittest

import msa_images
from dos_machine import DosCase, blank_diskette, render, run_cases
from expected_text import (ABORT_RETRY_IGNORE, BANNER, all_progress, answer, grey, progress,
                           summary, user_stop)

SECTOR_SIZE = 512
SIDE_SIZE = 9 * SECTOR_SIZE
DISK = msa_images.sample_disk(tracks=2)
IMAGE = msa_images.msa_image(DISK, 9, 2, True)
# Where BADWRITE spoils a write: a byte of its third sector.
SPOILED = 2 * SECTOR_SIZE + 0x55


def spoiled(disk, *sides):
    """The diskette with the wrong byte in each of the given track sides (in image order)."""
    out = bytearray(disk)
    for side in sides:
        out[side * SIDE_SIZE + SPOILED] ^= 0x5A
    return bytes(out)


def start(verify):
    return (BANNER + summary("GAME", 2, 9, 0, 1, True, verify=verify) + grey("\r\n")
            + progress(0, 0, 1))


VERIFY_ERROR = grey("\r\nVerify error while writing track 0, sector 3.\r\n") + ABORT_RETRY_IGNORE
REST = progress(1, 0, 1) + grey("\rProcess: 100%    Track:1   ")

# (what it shows, command tail, spoiled writes, keys, what the program writes, status,
#  the diskette from its start, blank after that)
CASES = [
    ("without /V a spoiled write goes unnoticed", "GAME /C", 1, (),
     start(False) + REST + grey("Operation successful.\r\n"), 0, spoiled(DISK, 0)),
    ("/V writes a side again after one difference", "GAME /C /V", 1, (),
     start(True) + REST + grey("Operation successful.\r\n"), 0, DISK),
    ("/V: four differences, Retry writes the side right", "GAME /V /C", 4, ("72",),
     start(True) + VERIFY_ERROR + answer("R") + REST + grey("Operation successful.\r\n"), 0,
     DISK),
    ("/V: four differences, Ignore leaves the side wrong and the run failed", "GAME -v -c", 4,
     ("49",),
     start(True) + VERIFY_ERROR + answer("I") + REST + grey("Operation failed.\r\n"), 2,
     spoiled(DISK, 0)),
    ("/V /A: four differences stop the run", "GAME /C /A /V", 4, (),
     start(True) + user_stop("Operation aborted."), 1, spoiled(DISK, 0)[:SIDE_SIZE]),
]


class VerifiedWrites(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cases = [DosCase(args, keys=keys, files={"GAME.MSA": IMAGE},
                             resident=("BADWRITE %X" % count,), disk=blank_diskette())
                     for _, args, count, keys, *_ in CASES]
        cls.results = run_cases(cls.cases)

    def test_screen(self):
        for (name, _, _, _, pieces, _, _), case, result in zip(CASES, self.cases, self.results):
            with self.subTest(name):
                expected = render(pieces, case.paint, case.row)
                self.assertEqual(result.screen.rows(), expected.rows())
                self.assertEqual(result.screen.cursor, expected.cursor)

    def test_exit_status(self):
        for (name, *_, status, _), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertEqual(result.status, status)

    def test_diskette(self):
        for (name, *_, disk), result in zip(CASES, self.results):
            with self.subTest(name):
                written = result.disk[:len(disk)]
                self.assertTrue(written == disk, "the written diskette differs")
                self.assertTrue(result.disk[len(disk):] == bytes(len(result.disk) - len(disk)))


if __name__ == "__main__":
    unittest.main()
