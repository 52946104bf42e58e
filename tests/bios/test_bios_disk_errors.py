"""What only a real BIOS shows: KESTRIN.COM's attempts against the BIOS's
floppy controller and DMA (SeaBIOS's or Bochs's), counted from the INT 13h
calls the test host reports. An empty drive and an absent drive B: give
four attempts with a status query before each further one, asked with
AL = 0 and answered in AH, so nothing is pending and the prompt shows the
write's own status and place. Also the change line answered by the host's
INT 13h filter, a diskette changed in the middle of the run, and the host's file table: a critical error through the
program's INT 24h handler, and a file with the read-only attribute.

The two BIOSes answer a drive without a diskette differently, both as real
PC BIOSes do: SeaBIOS says 20h for an empty drive (AL = 0) and 01h for an
absent B: (AL left at the sector count); Bochs says 80h for both, as the
host build does for a drive whose medium is missing, and 80h ("Drive not
ready") cannot be ignored. Those cases state what each BIOS gives; on Bochs
they are also the host build's."""
import unittest

import bios_keys as key
import msa_images
from bios_machine import BOCHS_MACHINE, MACHINE, BiosCase, HostFile, run_cases, run_host
from dos_machine import host_screen, render
from expected_text import (ABORT_RETRY_IGNORE, BANNER, WHITE, all_progress, answer, dos_error,
                           grey, progress, summary, user_stop)

BLANK = bytes(737280)
DISK = msa_images.sample_disk(tracks=2)
SMALL = msa_images.msa_image(DISK, 9, 2, True)
WRITTEN = DISK + bytes(len(BLANK) - len(DISK))
AT_START = BANNER + summary("GAME", 2, 9, 0, 1, True) + grey("\r\n") + progress(0, 0, 1)
AT_B = BANNER + summary("GAME", 2, 9, 0, 1, True, drive="B") + grey("\r\n") + progress(0, 0, 1)
ABORTED = user_stop("Operation aborted.")
ABORT_OR_RETRY = [(7, "Abort or Retry? ("), (WHITE, "A"), (7, "/"), (WHITE, "R"), (7, ") ")]
ON_BOCHS = MACHINE == BOCHS_MACHINE

STATUS, WRITE, DISK_TYPE, DISK_CHANGE = 0x01, 0x03, 0x15, 0x16
START = [DISK_TYPE, STATUS]                # the driver's disk checks before the first track


def series(attempts):
    """The calls of a series of failed attempts: a status query before each further one."""
    return [WRITE] + [STATUS, WRITE] * (attempts - 1)


def empty_drive(track):
    if ON_BOCHS:
        return (grey("\r\nDrive not ready while writing track %d, sector 1.\r\n" % track)
                + ABORT_OR_RETRY)
    return (grey("\r\nUnidentified error code 32 while writing track %d, sector 1.\r\n" % track)
            + ABORT_RETRY_IGNORE)


# Ignore against an empty drive: SeaBIOS's 20h may be ignored, side by side
# to the end; Bochs's 80h may not, and the key is passed over.
if ON_BOCHS:
    IGNORE_ON_EMPTY = (
        "empty drive: Ignore is not offered, and its key is passed over",
        BiosCase("GAME /C", keys=(key.I, key.A), files={"GAME.MSA": SMALL}),
        AT_START + empty_drive(0) + answer("A") + ABORTED, 1, START + series(4), None)
else:
    IGNORE_ON_EMPTY = (
        "empty drive: Ignore moves on to the next side",
        BiosCase("GAME /C", keys=(key.I,) * 4, files={"GAME.MSA": SMALL}),
        AT_START + empty_drive(0) + answer("I") + empty_drive(0) + answer("I") + progress(1, 0, 1)
        + empty_drive(1) + answer("I") + empty_drive(1) + answer("I")
        + grey("\rProcess: 100%    Track:1   Operation failed.\r\n"), 2,
        START + series(4) * 4, None)

# An absent drive B: SeaBIOS says bad command, with AL kept at the count,
# which is no count written; Bochs says not ready.
if ON_BOCHS:
    ABSENT_B = grey("\r\nDrive not ready while writing track 0, sector 1.\r\n") + ABORT_OR_RETRY
else:
    ABSENT_B = grey("\r\nBad command while writing track 0, sector 1.\r\n") + ABORT_RETRY_IGNORE


# (what it shows, case, what the program writes, exit status, INT 13h functions, diskette)
CASES = [
    ("empty drive: four attempts, then the prompt with the write's status",
     BiosCase("GAME /C", keys=(key.A,), files={"GAME.MSA": SMALL}),
     AT_START + empty_drive(0) + answer("A") + ABORTED, 1, START + series(4), None),
    ("empty drive: Retry gives four more attempts",
     BiosCase("GAME /C", keys=(key.R, key.A), files={"GAME.MSA": SMALL}),
     AT_START + empty_drive(0) + answer("R") + empty_drive(0) + answer("A") + ABORTED, 1,
     START + series(4) + series(4), None),
    IGNORE_ON_EMPTY,
    ("empty drive with /A: stops after the fourth attempt",
     BiosCase("GAME /C /A", files={"GAME.MSA": SMALL}),
     AT_START + ABORTED, 1, START + series(4), None),
    ("absent drive B: four attempts, then the prompt at sector 1",
     BiosCase("GAME B: /C", keys=(key.A,), files={"GAME.MSA": SMALL}, disk=BLANK),
     AT_B + ABSENT_B + answer("A") + ABORTED, 1, START + series(4), BLANK),
    ("write protected: one attempt, then Abort or Retry",
     BiosCase("GAME /C", keys=(key.A,), files={"GAME.MSA": SMALL}, disk=BLANK, read_only=True),
     AT_START + grey("\r\nDisk write protected\r\n") + ABORT_OR_RETRY + answer("A") + ABORTED, 1,
     START + series(1), BLANK),
    ("change line reports a change: the status check runs, then the write",
     BiosCase("GAME /C", files={"GAME.MSA": SMALL}, disk=BLANK, disk_filter=True),
     AT_START[:-1] + all_progress(0, 1) + grey("Operation successful.\r\n"), 0,
     [DISK_TYPE, DISK_CHANGE, STATUS, STATUS] + [WRITE] * 4, WRITTEN),
    # A diskette put in while the run writes: the write that meets it hears
    # "disk changed" (the host's INT 13h filter), the side is written again.
    # After a written side the run cannot tell the diskette holds the image.
    ("a change at the first write takes nothing away",
     BiosCase("GAME /C", files={"GAME.MSA": SMALL}, disk=BLANK, change_at=1),
     AT_START[:-1] + all_progress(0, 1) + grey("Operation successful.\r\n"), 0,
     START + [WRITE, STATUS, STATUS] + [WRITE] * 4, WRITTEN),
    ("a change after two written sides: written on, the run fails",
     BiosCase("GAME /C", files={"GAME.MSA": SMALL}, disk=BLANK, change_at=3),
     AT_START[:-1] + all_progress(0, 1) + grey("Operation failed.\r\n"), 2,
     START + [WRITE] * 3 + [STATUS, STATUS] + [WRITE] * 2, WRITTEN),
    ("critical error 2 at the open: 152",
     BiosCase("GAME /C", files={"GAME.MSA": HostFile(SMALL, critical_at=1, critical_error=2)},
              disk=BLANK),
     BANNER + dos_error("No disk in drive"), 152, [], BLANK),
    ("critical error 0Ch at the open: 162",
     BiosCase("GAME /C", files={"GAME.MSA": HostFile(SMALL, critical_at=1, critical_error=12)},
              disk=BLANK),
     BANNER + dos_error("Unidentified error 162"), 162, [], BLANK),
    ("critical error 4 (data error) at the first read: 154",
     BiosCase("GAME /C", files={"GAME.MSA": HostFile(SMALL, critical_at=2, critical_error=4)},
              disk=BLANK),
     BANNER + dos_error("Unidentified error 154"), 154, [], BLANK),
    ("read-only image file: access denied",
     BiosCase("GAME /C", files={"GAME.MSA": HostFile(SMALL, read_only=True)}, disk=BLANK),
     BANNER + dos_error("Access denied (File write protected)"), 5, [], BLANK),
]


class DiskErrors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.results = run_cases([case for _, case, *_ in CASES])

    def test_host_provides_every_call(self):
        for (name, *_), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertEqual(result.refusals, [], result.log[-2000:])

    def test_screen(self):
        for (name, case, pieces, *_), result in zip(CASES, self.results):
            with self.subTest(name):
                expected = render(pieces, case.paint, case.row)
                self.assertEqual(result.screen.rows(), expected.rows())
                self.assertEqual(result.screen.cursor, expected.cursor)

    def test_exit_status(self):
        for (name, _, _, status, *_), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertEqual(result.status, status)

    def test_attempts_and_status_queries(self):
        for (name, *_, functions, _), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertEqual([call.function for call in result.calls], functions)
                for call in result.calls:
                    if call.function == STATUS:
                        self.assertEqual(call.ax & 0xFF, 0, "a status query goes in with AL = 0")

    def test_diskette(self):
        for (name, *_, disk), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertTrue(result.disk == disk, "the diskette is not as expected")

    def test_drives_without_a_diskette_answer_as_on_the_host_build(self):
        if not ON_BOCHS:
            self.skipTest("SeaBIOS answers these drives with 20h and 01h, the host build with 80h")
        for (name, case, *_), result in zip(CASES, self.results):
            if case.disk is not None and "B:" not in case.args:
                continue
            with self.subTest(name):
                keys = bytes(word & 0xFF for word in case.keys)
                output, status, _ = run_host(case.args, case.files, keys, case.disk)
                host = host_screen(output, case.paint, case.row)
                self.assertEqual(result.screen.written_rows(case.paint),
                                 host.written_rows(case.paint))
                self.assertEqual(result.screen.cursor, host.cursor)
                self.assertEqual(result.status, status)

    def test_critical_error_reaches_the_programs_handler(self):
        for (name, case, *_), result in zip(CASES, self.results):
            item = case.files["GAME.MSA"]
            if not isinstance(item, HostFile) or not item.critical_at:
                continue
            with self.subTest(name):
                self.assertIn("critical error %02X answered 03" % item.critical_error,
                              result.log.splitlines())


if __name__ == "__main__":
    unittest.main()
