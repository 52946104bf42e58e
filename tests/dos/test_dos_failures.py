"""Images KESTRIN.COM refuses, files DOS cannot open, critical errors and a
drive that is not there: the text, the exit status, and an untouched
diskette."""
import struct
import unittest

import msa_images
from dos_machine import DosCase, blank_diskette, render, run_cases
from expected_text import (ABORT_RETRY_IGNORE, BANNER, answer, dos_error, grey, internal_error,
                           progress, summary, user_stop)
from msa_images import header, record

BLANK = blank_diskette()
TRACK = msa_images.sample_disk(tracks=1, sides=1)
TWO_TRACKS = msa_images.msa_image(msa_images.sample_disk(tracks=2), 9, 2, False)


def after_start(message_pieces, sides=1, last=0, packed=True):
    """A stop met while the first track is written (the run has /C)."""
    return (BANNER + summary("GAME", sides, 9, 0, last, packed) + grey("\r\n")
            + progress(0, 0, last) + message_pieces)


# Packed data that stops short of a full track makes the decoder read on.
SHORT_RUN = bytes([0xE5, 0x00, 0x10, 0x00])          # 4096 of 4608 bytes
FULL_RUN = bytes([0xE5, 0x00, 0x12, 0x00])           # all 4608
NOTHING = bytes([0xE5, 0x00, 0x00, 0x00])            # a run of no bytes
# Bytes after the header that fill exactly one read block of 16384.
BLOCK_LONG = SHORT_RUN + NOTHING * 4094 + bytes([0xE5, 0x00])

# Directory parts of 67, 68 and 69 characters. Cut to 67 characters and
# completed with a backslash, the 69 would name DIR67 (BBBB), another
# existing directory, and its image would be written.
LEVELS = "AAAAAAAA\\" * 7
DIR67 = LEVELS + "BBB\\"
DIR68 = LEVELS + "BBBB\\"
DIR69 = LEVELS + "BBBBX\\"
DIR_TOO_LONG = internal_error("Image directory too long, at most 67 characters are accepted.")


TEN_SECTORS = msa_images.msa_image(msa_images.sample_disk(tracks=2, sectors=10), 10, 2, False)
EIGHTEEN_SECTORS = msa_images.msa_image(msa_images.sample_disk(tracks=2, sectors=18), 18, 2,
                                        False)


def at_absent_drive(sectors):
    return (BANNER + summary("GAME", 2, sectors, 0, 1, False, drive="B") + grey("\r\n")
            + progress(0, 0, 1))


AT_ABSENT_DRIVE = at_absent_drive(9)


def absent_drive_prompt(track):
    """DOSBox leaves AL at the sector count, which counts no sector written."""
    return (grey("\r\nUnidentified error code 255 while writing track %d, sector 1.\r\n"
                 % track) + ABORT_RETRY_IGNORE)


# The keys of a case, where A and then ESC would not do.
KEYS = {"absent drive B:, every side ignored": ("49", "49", "49", "49", "1B")}

# (what it shows, command tail, files, resident helpers, what the program writes, exit status)
CASES = [
    ("wrong signature: internal error 1", "GAME /C",
     {"GAME.MSA": header(9, 2, 0, 79, signature=0x0E0E) + TWO_TRACKS[10:]}, (),
     BANNER + internal_error("Not an MSA file (header signature incorrect)"), 255),
    ("sides field 2: internal error 2", "GAME /C",
     {"GAME.MSA": header(9, 3, 0, 0) + record(TRACK)}, (),
     BANNER + internal_error("Invalid MSA header"), 255),
    ("last record a byte short: internal error 2", "GAME /C",
     {"GAME.MSA": TWO_TRACKS[:-1]}, (),
     BANNER + internal_error("Invalid MSA header"), 255),
    ("data ends inside its last block: internal error 5", "GAME /C",
     {"GAME.MSA": header(9, 1, 0, 0) + record(SHORT_RUN)}, (),
     after_start(internal_error("Unexpected End Of File")), 255),
    ("data ends with a full block: internal error 3", "GAME /C",
     {"GAME.MSA": header(9, 1, 0, 0) + record(BLOCK_LONG)}, (),
     after_start(internal_error("MSA header is broken")), 255),
    ("packed record with bytes left over: internal error 7", "GAME /C",
     {"GAME.MSA": header(9, 1, 0, 0) + record(FULL_RUN + b"\x01\x02")}, (),
     after_start(internal_error("Checksum error, uncompression failed.")), 255),
    ("shorter than a header: operation failed", "GAME",
     {"GAME.MSA": header(9, 1, 0, 0)[:9]}, (),
     BANNER + grey("Operation failed.\r\n"), 2),
    ("missing file", "NOSUCH", {}, (), BANNER + dos_error("File not found"), 2),
    # The options of the Linux program are image names on DOS.
    ("-h is an image name", "-h", {"GAME.MSA": TWO_TRACKS}, (),
     BANNER + dos_error("File not found"), 2),
    ("--version is an image name", "--version", {"GAME.MSA": TWO_TRACKS}, (),
     BANNER + dos_error("File not found"), 2),
    ("missing directory", "NODIR\\GAME", {"GAME.MSA": TWO_TRACKS}, (),
     BANNER + dos_error("Path not found"), 3),
    ("nested directories: opened", "AAAAAAAA\\AAAAAAAA\\NOSUCH /C",
     {"AAAAAAAA\\AAAAAAAA\\GAME.MSA": TWO_TRACKS}, (), BANNER + dos_error("File not found"), 2),
    ("a path of 79 characters: opened", "N" * 79, {}, (), BANNER + dos_error("File not found"), 2),
    ("a path of 80 characters: refused", "N" * 80 + " /C", {"NNNNNNNN.MSA": TWO_TRACKS}, (),
     BANNER + internal_error("Image path too long, at most 79 characters are accepted."), 255),
    ("directory part of 68 characters: refused", DIR68 + "GAME /C", {DIR68 + "GAME.MSA": TWO_TRACKS},
     (), BANNER + DIR_TOO_LONG, 255),
    ("directory part of 69 characters: refused, not cut to another", DIR69 + "GAME /C",
     {DIR69 + "GAME.MSA": TWO_TRACKS, LEVELS + "BBBB\\GAME.MSA": TWO_TRACKS}, (),
     BANNER + DIR_TOO_LONG, 255),
    ("critical error 2 at the open: 152", "GAME /C", {"GAME.MSA": TWO_TRACKS}, ("CRITERR 2",),
     BANNER + dos_error("No disk in drive"), 152),
    ("critical error 0 at the open: 150", "GAME /C", {"GAME.MSA": TWO_TRACKS}, ("CRITERR 0",),
     BANNER + dos_error("Unidentified error 150"), 150),
    ("critical error 0Ch at the open: 162", "GAME /C", {"GAME.MSA": TWO_TRACKS}, ("CRITERR C",),
     BANNER + dos_error("Unidentified error 162"), 162),
    # No drive 1 in DOSBox: each write fails with AH = FFh and leaves AL at
    # the sector count, 9; the status query, asked with AL = 0, answers in AH
    # and finds nothing pending in AL, so the series runs its four attempts
    # and the prompt shows the write's own status at sector 1 (an AL left at
    # the count is no count of sectors written).
    ("absent drive B:, answered A", "GAME B: /C", {"GAME.MSA": TWO_TRACKS}, (),
     AT_ABSENT_DRIVE + absent_drive_prompt(0) + answer("A") + user_stop("Operation aborted."), 1),
    ("absent drive B:, every side ignored", "GAME B: /C", {"GAME.MSA": TWO_TRACKS}, (),
     AT_ABSENT_DRIVE + absent_drive_prompt(0) + answer("I") + absent_drive_prompt(0)
     + answer("I") + progress(1, 0, 1) + absent_drive_prompt(1) + answer("I")
     + absent_drive_prompt(1) + answer("I") + grey("\rProcess: 100%    Track:1   ")
     + grey("Operation failed.\r\n"), 2),
    ("absent drive B: with /A", "GAME B: /C /A", {"GAME.MSA": TWO_TRACKS}, (),
     AT_ABSENT_DRIVE + user_stop("Operation aborted."), 1),
    # Once read as a status, the count gave "Bad sector" for 10 and an
    # unidentified 18 for 18 sectors.
    ("absent drive B:, 10 sectors", "GAME B: /C", {"GAME.MSA": TEN_SECTORS}, (),
     at_absent_drive(10) + absent_drive_prompt(0) + answer("A")
     + user_stop("Operation aborted."), 1),
    ("absent drive B:, 18 sectors", "GAME B: /C", {"GAME.MSA": EIGHTEEN_SECTORS}, (),
     at_absent_drive(18) + absent_drive_prompt(0) + answer("A")
     + user_stop("Operation aborted."), 1),
]


class Failures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A, then ESC for any prompt a fault might bring up, so that none waits.
        cls.cases = [DosCase(args, keys=KEYS.get(name, ("41", "1B")), files=files,
                             resident=resident, disk=BLANK)
                     for name, args, files, resident, _, _ in CASES]
        cls.results = run_cases(cls.cases)

    def test_screen(self):
        for (name, _, _, _, pieces, _), case, result in zip(CASES, self.cases, self.results):
            with self.subTest(name):
                expected = render(pieces, case.paint, case.row)
                self.assertEqual(result.screen.rows(), expected.rows())
                self.assertEqual(result.screen.cursor, expected.cursor)

    def test_exit_status(self):
        for (name, *_, status), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertEqual(result.status, status)

    def test_diskette_untouched(self):
        for (name, *_), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertTrue(result.disk == BLANK, "the diskette in drive 0 was written")


class LongestDirectory(unittest.TestCase):
    """A directory part of 67 characters, the most DOS takes, is opened whole
    and its image written."""

    def test_written(self):
        [result] = run_cases([DosCase(DIR67 + "GAME /C", files={DIR67 + "GAME.MSA": TWO_TRACKS},
                                      disk=BLANK)])
        self.assertEqual(result.status, 0)
        written = msa_images.sample_disk(tracks=2)
        self.assertTrue(result.disk[:len(written)] == written, "the image was not written")
        self.assertEqual(result.screen.rows()[2][0].rstrip(), "File:             GAME.MSA")


# The INT 13h functions KESTRIN.COM calls for an absent drive B:, as LOG13
# notes them: the disk checks before the first track (15h, which DOSBox
# does not provide, then 01h), and for each side a series of four failed
# writes with a status query before each further one.
STATUS, WRITE, DISK_TYPE = 0x01, 0x03, 0x15
SERIES = [WRITE] + [STATUS, WRITE] * 3

# (what it shows, command tail, keys, INT 13h functions)
ATTEMPT_CASES = [
    ("absent drive B:, answered A", "GAME B: /C", ("41",), [DISK_TYPE, STATUS] + SERIES),
    ("absent drive B:, every side ignored", "GAME B: /C", ("49",) * 4,
     [DISK_TYPE, STATUS] + SERIES * 4),
    ("absent drive B: with /A", "GAME B: /C /A", (), [DISK_TYPE, STATUS] + SERIES),
]


class AttemptsOnAnAbsentDrive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.results = run_cases([
            DosCase(args, keys=keys + ("1B",), files={"GAME.MSA": TWO_TRACKS}, disk=BLANK,
                    resident=("LOG13.COM",), after=("SHOW13.COM CALLS.BIN",),
                    collect=("CALLS.BIN",))
            for _, args, keys, _ in ATTEMPT_CASES])

    def test_four_attempts_a_side_with_status_queries_between(self):
        for (name, *_, functions), result in zip(ATTEMPT_CASES, self.results):
            with self.subTest(name):
                self.assertEqual(list(result.collected.get("CALLS.BIN", b"none")), functions)


if __name__ == "__main__":
    unittest.main()
