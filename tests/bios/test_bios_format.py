"""KESTRIN.COM with /F under a real BIOS (SeaBIOS or Bochs): before the
first format of a diskette, and again after a disk change, the program
tells the BIOS the medium (18h, then 17h for double density where 18h is
not known: SeaBIOS answers 01h to both, Bochs takes 18h); then every attempt at a track
side is a format (05h) with the side's ID fields (C, H, R = 1..N, N = 2)
just before its write, also after a Retry. The diskette parameter table is
in force for each of them.

Neither BIOS proves a physical layout: SeaBIOS's floppy controller (QEMU)
formats nothing, and refuses formats at cylinder 80 and above; Bochs fills
a formatted side with F6h, stops on a format of another sector count than
its medium's, and has no 800 KiB medium. So on Bochs a side that is
formatted and then not written (a write fault, then Ignore) reads F6h,
where under SeaBIOS it keeps what it held.

An 11-sector image does not fit a track a PC controller formats: with /F
it is refused before the summary, by both builds alike."""
import unittest

import bios_keys as key
import msa_images
from bios_machine import BOCHS_MACHINE, MACHINE, BiosCase, on_this_machine, run_cases, run_host
from diskette_table import table_in_force
from dos_machine import host_screen, render
from expected_text import BANNER, internal_error

STATUS, READ, WRITE, FORMAT, DISK_TYPE = 0x01, 0x02, 0x03, 0x05, 0x15
SET_DISK_TYPE, SET_MEDIA_TYPE = 0x17, 0x18
BAD_COMMAND = 0x01
ON_BOCHS = MACHINE == BOCHS_MACHINE

DISKS = {sectors: msa_images.sample_disk(sectors=sectors, seed=sectors) for sectors in (9, 10, 18)}
IMAGES = {sectors: msa_images.msa_image(disk, sectors, 2, True) for sectors, disk in DISKS.items()}
BLANKS = {sectors: bytes(len(disk)) for sectors, disk in DISKS.items()}
SHORT_DISK = msa_images.sample_disk(tracks=2)
SHORT = msa_images.msa_image(SHORT_DISK, 9, 2, False)
ELEVEN = msa_images.msa_image(msa_images.sample_disk(tracks=2, sectors=11), 11, 2, False)
SIDE = 9 * 512


def whole(sectors, switches="/C /F"):
    return BiosCase("GAME " + switches, files={"GAME.MSA": IMAGES[sectors]},
                    disk=BLANKS[sectors])


def short(keys=(), **more):
    return BiosCase("GAME /C /F", keys=keys, files={"GAME.MSA": SHORT}, disk=BLANKS[9], **more)


def with_side(disk, track, head, data):
    offset = (track * 2 + head) * SIDE
    return disk[:offset] + data + disk[offset + SIDE:]


# What a formatted side that was never written holds: Bochs's fill byte,
# or under SeaBIOS what the side held before.
FORMATTED = bytes([0xF6]) * SIDE if ON_BOCHS else bytes(SIDE)
SHORT_WRITTEN = SHORT_DISK + bytes(len(BLANKS[9]) - len(SHORT_DISK))

# (what it shows, case, sectors per track, exit status, the diskette after the run)
CASES = [
    ("9 sectors, 720 KiB", whole(9), 9, 0, DISKS[9]),
    ("9 sectors read back", whole(9, "/C /F /V"), 9, 0, DISKS[9]),
    ("10 sectors, 800 KiB", whole(10), 10, 0, DISKS[10]),
    ("18 sectors, 1.44 MiB", whole(18), 18, 0, DISKS[18]),
    ("a write fault, Retry, then Abort", short((key.R, key.A), fault_at=(0, 1)), 9, 1,
     with_side(SHORT_WRITTEN[:SIDE] + bytes(len(BLANKS[9]) - SIDE), 0, 1, FORMATTED)),
    ("a write fault, then Ignore", short((key.I,), fault_at=(1, 0)), 9, 2,
     with_side(SHORT_WRITTEN, 1, 0, FORMATTED)),
    ("a disk change at the third write", short(change_at=3), 9, 2, SHORT_WRITTEN),
]
LEFT_OUT_ON_BOCHS = {"10 sectors, 800 KiB": "Bochs has no 800 KiB medium"}
RUN = on_this_machine(CASES, LEFT_OUT_ON_BOCHS)


def ids_of(track, head, sectors):
    return tuple((track, head, sector, 2) for sector in range(1, sectors + 1))


# SeaBIOS does not know 18h (01h), so a double-density run tells it 17h
# too; Bochs takes 18h for its medium's formats.
MEDIA_ANSWER = 0x00 if ON_BOCHS else BAD_COMMAND


def media_calls(sectors):
    """The functions that tell the BIOS the medium, as this BIOS answers them."""
    if ON_BOCHS or sectors >= 12:
        return [SET_MEDIA_TYPE]
    return [SET_MEDIA_TYPE, SET_DISK_TYPE]


class FormatWhileWriting(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.results = run_cases([case for _, case, *_ in RUN])

    def test_host_provides_every_call(self):
        for (name, *_), result in zip(RUN, self.results):
            with self.subTest(name):
                self.assertEqual(result.refusals, [], result.log[-2000:])

    def test_exit_status_and_diskette(self):
        for (name, _, _, status, disk), result in zip(RUN, self.results):
            with self.subTest(name):
                self.assertEqual(result.status, status)
                self.assertTrue(result.disk == disk, "the diskette is not as expected")

    def test_whole_runs_format_every_side_before_its_write(self):
        for (name, case, sectors, *_), result in zip(RUN, self.results):
            if case.fault_at or case.change_at:
                continue
            with self.subTest(name):
                per_side = [FORMAT, WRITE, READ] if "/V" in case.args else [FORMAT, WRITE]
                self.assertEqual([call.function for call in result.calls],
                                 [DISK_TYPE, STATUS] + media_calls(sectors) + per_side * 160)

    def test_each_write_follows_the_format_of_its_own_side(self):
        for (name, case, sectors, *_), result in zip(RUN, self.results):
            with self.subTest(name):
                calls = result.calls
                writes = [n for n, call in enumerate(calls) if call.function == WRITE]
                self.assertTrue(writes)
                for n in writes:
                    write, format_ = calls[n], calls[n - 1]
                    self.assertEqual(format_.function, FORMAT, "call %d" % n)
                    track, head = write.cx >> 8, write.dx >> 8
                    self.assertEqual(format_.ax & 0xFF, sectors)
                    self.assertEqual((format_.cx >> 8, format_.dx >> 8, format_.dx & 0xFF),
                                     (track, head, 0))
                    self.assertEqual(format_.ids, ids_of(track, head, sectors))
                    start = format_.es * 16 + format_.bx
                    self.assertEqual(start >> 16, (start + sectors * 4 - 1) >> 16,
                                     "the ID fields cross 64 KiB")

    def test_the_medium_is_told_before_the_first_format(self):
        for (name, case, sectors, *_), result in zip(RUN, self.results):
            with self.subTest(name):
                functions = [call.function for call in result.calls]
                first = functions.index(FORMAT)
                told = media_calls(sectors)
                self.assertEqual(functions[first - len(told):first], told)
                media = result.calls[first - len(told)]
                self.assertEqual((media.cx >> 8, media.cx & 0xFF, media.dx & 0xFF),
                                 (79, sectors, 0))
                self.assertEqual(media.ax_out >> 8, MEDIA_ANSWER)
                if SET_DISK_TYPE in told:
                    self.assertEqual(result.calls[first - 1].ax & 0xFF, 0x04)

    def test_a_retry_formats_again(self):
        [result] = [result for (name, *_), result in zip(RUN, self.results) if "Retry" in name]
        side = [call.function for call in result.calls
                if call.function in (FORMAT, WRITE) and call.cx >> 8 == 0 and call.dx >> 8 == 1]
        self.assertEqual(side, [FORMAT, WRITE] * 8, "four attempts, Retry, four more")

    def test_a_disk_change_tells_the_medium_again(self):
        [result] = [result for (name, *_), result in zip(RUN, self.results) if "change" in name]
        functions = [call.function for call in result.calls]
        changed = [n for n, call in enumerate(result.calls)
                   if call.function == WRITE and call.ax_out >> 8 == 0x06]
        self.assertEqual(len(changed), 1)
        told = [n for n, function in enumerate(functions) if function == SET_MEDIA_TYPE]
        self.assertEqual(len(told), 2)
        self.assertLess(told[0], changed[0])
        self.assertLess(changed[0], told[1])
        again = media_calls(9) + [FORMAT, WRITE]
        self.assertEqual(functions[told[1]:told[1] + len(again)], again)

    def test_the_table_is_in_force_at_every_format_write_and_read(self):
        for (name, case, sectors, *_), result in zip(RUN, self.results):
            with self.subTest(name):
                expected = table_in_force(result.bios_table.data, sectors)
                for call in result.calls:
                    if call.function in (READ, WRITE, FORMAT):
                        self.assertEqual(call.table.segment, case.segment)
                        self.assertEqual(call.table.data.hex(" "), expected.hex(" "))
                self.assertEqual(result.vectors["end"], result.vectors["start"])


class ElevenSectors(unittest.TestCase):
    """Refused before the summary: no diskette call, the diskette untouched,
    the same text and status from the host program."""

    def test_refused_before_the_summary_by_both_builds(self):
        case = BiosCase("GAME /C /F", files={"GAME.MSA": ELEVEN}, disk=BLANKS[9])
        [result] = run_cases([case])
        self.assertEqual(result.refusals, [])
        expected = render(BANNER + internal_error("Invalid number of sectors on format"))
        self.assertEqual(result.screen.rows(), expected.rows())
        self.assertEqual(result.screen.cursor, expected.cursor)
        self.assertEqual(result.status, 255)
        self.assertEqual(result.calls, [])
        self.assertTrue(result.disk == BLANKS[9], "the diskette was touched")
        output, status, disk = run_host(case.args, case.files, b"", case.disk)
        host = host_screen(output)
        self.assertEqual(result.screen.written_rows(case.paint), host.written_rows(case.paint))
        self.assertEqual(status, 255)
        self.assertTrue(disk == BLANKS[9], "the host program touched the diskette")

    def test_without_f_the_image_is_still_taken(self):
        # The refusal is the format's, not the image's: the summary comes.
        [result] = run_cases([BiosCase("GAME", keys=(key.N,), files={"GAME.MSA": ELEVEN},
                                       disk=BLANKS[9])])
        self.assertIn("Sectors per track:11", result.screen.row_text(5))
        self.assertEqual(result.status, 1)


if __name__ == "__main__":
    unittest.main()
