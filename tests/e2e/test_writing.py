"""Writing images onto diskette image files, end to end.

Each case builds a FAT12 diskette with mkfs.fat and mcopy, packs it with the
independent encoder, lets kestrin write it onto a diskette image file through
the host's diskette stand-in, and compares the whole screen text, the exit
status and every byte of the target.
"""
import os
import random
import shutil
import subprocess
import unittest

import msa_encoder as msa
from harness import run_plain, scratch_dir

SECTOR = msa.SECTOR_SIZE
BANNER = b"Kestrin v.1.0b by R.V.\r\n\r\n"
SUCCESS = b"Operation successful.\r\n"
FAILED = b"Operation failed.\r\n"
ABORTED = b"Operation aborted.\r\n\r\n"
WRITE_PROTECTED = b"\r\nDisk write protected\r\nAbort or Retry? (A/R) "
NOT_READY = b"\r\nDrive not ready while writing track %d, sector 1.\r\nAbort or Retry? (A/R) "
SECTOR_NOT_FOUND = (b"\r\nSector not found while writing track %d, sector 1.\r\n"
                    b"Abort, Retry or Ignore? (A/R/I) ")
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")
# mkfs.fat lives in sbin, which a plain user's PATH may lack.
MKFS_FAT = shutil.which("mkfs.fat", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")


def fat_diskette(directory, sectors, sides, seed, fill=0.5):
    """Raw bytes of an 80-track FAT12 diskette about `fill` full of random files."""
    path = os.path.join(directory, "fat-%d-%d-%d.img" % (sectors, sides, seed))
    blocks = 80 * sides * sectors * SECTOR // 1024
    subprocess.run([MKFS_FAT or "mkfs.fat", "-C", "-g", "%d/%d" % (sides, sectors), "--invariant",
                    path, str(blocks)], check=True, stdout=subprocess.DEVNULL)
    rng = random.Random(seed)
    names = []
    room = int(blocks * 1024 * fill)
    while room > 0:
        size = min(room, rng.randint(1, 60000))
        name = os.path.join(directory, "F%03d.BIN" % len(names))
        with open(name, "wb") as out:
            out.write(rng.randbytes(size))
        names.append(name)
        room -= size
    # A text file keeps runs of the marker byte and of other bytes on the disk.
    marker = os.path.join(directory, "MARKER.TXT")
    with open(marker, "wb") as out:
        out.write(b"\xe5" + b"A\xe5\xe5B" * 50 + b"\xe5" * 3000 + b"C" * 2000)
    names.append(marker)
    subprocess.run(["mcopy", "-i", path, *names, "::/"], check=True, env=MTOOLS_ENV)
    for name in names:
        os.remove(name)
    with open(path, "rb") as image:
        raw = image.read()
    os.remove(path)
    return raw


def write_file(path, data, mode=None):
    # A file left read-only by a case before is replaced, not opened: only root
    # could open it for writing.
    if os.path.lexists(path):
        os.remove(path)
    with open(path, "wb") as out:
        out.write(data)
    if mode is not None:
        os.chmod(path, mode)


def read_file(path):
    with open(path, "rb") as source:
        return source.read()


def pattern(size):
    """Target filler that no written track side can be mistaken for."""
    return bytes((index * 7 + 3) & 0xFF for index in range(size))


def summary(sides, sectors, first, last, compressed, drive=b"A", name=b"DISK"):
    return (b"File:             " + name + b".MSA\r\n"
            b"------------------------------\r\n"
            b"Sides:            %d\r\n"
            b"Sectors per track:%d\r\n"
            b"First Track:      %d\r\n"
            b"Last Track:       %d\r\n"
            b"Compression:      %s\r\n"
            b"\r\n"
            b"Extract to drive  %s:\r\n"
            % (sides, sectors, first, last, b"Yes" if compressed else b"No", drive))


def progress(track, first, last):
    percent = 100 * (track - first) // (last - first + 1)
    return b"\rProcess: %02d%%    Track:%d   " % (percent, track)


def final_progress(last):
    return b"\rProcess: 100%%    Track:%d   " % last


def opening(image, drive=b"A"):
    """Everything a run with /C shows before its first progress line."""
    return (BANNER + summary(image.sides, image.sectors, image.first, image.last,
                             image.packed_records > 0, drive) + b"\r\n")


def whole_run(image, drive=b"A"):
    lines = b"".join(progress(track, image.first, image.last)
                     for track in range(image.first, image.last + 1))
    return opening(image, drive) + lines + final_progress(image.last) + SUCCESS


def track_offset(track, side, sectors, sides):
    return (track * sides + side) * sectors * SECTOR


class Scratch(unittest.TestCase):
    """A scratch directory per test, with drive A: and B: pointing into it."""

    def setUp(self):
        self._scratch = scratch_dir()
        self.dir = self._scratch.name
        self.drive_a = os.path.join(self.dir, "drive-a.img")
        self.drive_b = os.path.join(self.dir, "drive-b.img")

    def tearDown(self):
        self._scratch.cleanup()

    def kestrin(self, msa_bytes, args=("/C",), keys=b""):
        write_file(os.path.join(self.dir, "DISK.MSA"), msa_bytes)
        env = {"KESTRIN_DRIVE_A": self.drive_a, "KESTRIN_DRIVE_B": self.drive_b}
        return run_plain(["DISK", *args], keys=keys, cwd=self.dir, env=env)


class EncoderTest(unittest.TestCase):
    """The tests' own encoder: wrong here, every comparison below is worthless."""

    def test_packed_forms(self):
        literals = bytes(range(1, 200)) * 23 + bytes(range(1, 12))  # 4588 bytes, no repeats
        cases = [
            ("empty track is one run", bytes(4608), b"\xe5\x00\x12\x00"),
            ("single marker byte", b"\x01\xe5\x02" + bytes(4605),
             b"\x01\xe5\xe5\x00\x01\x02\xe5\x00\x11\xfd"),
            ("four repeats stay literal", b"AAAA" + bytes(4604), b"AAAA\xe5\x00\x11\xfc"),
            ("five repeats become a run", b"AAAAA" + bytes(4603),
             b"\xe5\x41\x00\x05\xe5\x00\x11\xfb"),
            ("run of marker bytes", b"\xe5" * 6 + bytes(4602), b"\xe5\xe5\x00\x06\xe5\x00\x11\xfa"),
            ("no runs at all", literals + bytes(range(1, 21)), literals + bytes(range(1, 21))),
        ]
        for name, track, packed in cases:
            with self.subTest(name):
                self.assertEqual(len(track), 4608)
                self.assertEqual(msa.pack_track(track), packed)

    def test_record_choice(self):
        noisy = bytes(range(1, 200)) * 23 + bytes(range(1, 32))  # 4608 bytes, no repeats
        # One marker byte costs three bytes, a run of seven saves three: the
        # packed form is exactly one track long, which only plain can carry.
        tie = noisy[:4600] + b"\xe5" + b"X" * 7
        self.assertEqual(len(msa.pack_track(tie)), 4608)
        longer = b"\xe5" + noisy[1:]
        cases = [
            ("empty, auto", bytes(4608), msa.PACK_AUTO, 4),
            ("empty, never", bytes(4608), msa.PACK_NEVER, 4608),
            ("tie, auto", tie, msa.PACK_AUTO, 4608),
            ("tie, always", tie, msa.PACK_ALWAYS, 4608),
            ("longer, auto", longer, msa.PACK_AUTO, 4608),
            ("longer, always", longer, msa.PACK_ALWAYS, 4611),
        ]
        for name, track, pack, length in cases:
            with self.subTest(name):
                record = msa.encode_record(track, pack)
                self.assertEqual(record[:2], length.to_bytes(2, "big"))
                self.assertEqual(len(record), 2 + length)

    def test_round_trip(self):
        rng = random.Random(7)
        raw = b"".join(rng.choice([bytes(5120), rng.randbytes(5120), b"\xe5" * 5120,
                                   bytes(rng.choice(b"\x00\xe5A") for _ in range(5120))])
                       for _ in range(12))
        for pack in (msa.PACK_AUTO, msa.PACK_NEVER, msa.PACK_ALWAYS):
            with self.subTest(pack):
                encoded = msa.encode(raw, 10, 2, first=1, last=4, pack=pack)
                self.assertEqual(encoded[:10], b"\x0e\x0f\x00\x0a\x00\x01\x00\x01\x00\x04")
                image = msa.decode(encoded)
                self.assertEqual(image.track_bytes(), raw[10240:5 * 10240])
                self.assertEqual(list(image.tracks), [(t, s) for t in range(1, 5) for s in (0, 1)])

    def test_unsound_images_are_refused(self):
        good = msa.encode(bytes(2 * 4608), 9, 1)
        cases = [
            ("short header", good[:9]),
            ("wrong ID", b"\x0e\x0e" + good[2:]),
            ("record cut short", good[:-1]),
            ("packed record one byte too long", good[:10] + b"\x00\x05\xe5\x00\x12\x00\x00"
             + good[16:]),
        ]
        for name, data in cases:
            with self.subTest(name), self.assertRaises(msa.MsaError):
                msa.decode(data)


class WholeImageTest(Scratch):
    """A whole image onto a blank target of its own size gives the diskette back."""

    CASES = [
        # sectors, sides, packing
        (9, 2, msa.PACK_AUTO),
        (9, 2, msa.PACK_NEVER),
        (9, 2, msa.PACK_ALWAYS),
        (10, 2, msa.PACK_AUTO),
        (10, 2, msa.PACK_NEVER),
        (9, 1, msa.PACK_AUTO),
        (10, 1, msa.PACK_ALWAYS),
        (11, 2, msa.PACK_AUTO),
        (11, 1, msa.PACK_NEVER),
    ]

    def test_written_target_equals_the_diskette(self):
        for seed, (sectors, sides, pack) in enumerate(self.CASES):
            with self.subTest(sectors=sectors, sides=sides, pack=pack):
                raw = fat_diskette(self.dir, sectors, sides, seed)
                encoded = msa.encode(raw, sectors, sides, pack=pack)
                image = msa.decode(encoded)
                if pack == msa.PACK_AUTO:
                    # The case means something only with both kinds of record.
                    self.assertGreater(image.packed_records, 0)
                    self.assertLess(image.packed_records, 80 * sides)
                write_file(self.drive_a, bytes(len(raw)))
                output, status = self.kestrin(encoded)
                self.assertEqual(output, whole_run(image))
                self.assertTrue(output.endswith(b"\rProcess: 100%    Track:79   " + SUCCESS))
                self.assertEqual(status, 0)
                self.assertTrue(read_file(self.drive_a) == raw, "target differs from the diskette")

    def test_drive_b(self):
        raw = fat_diskette(self.dir, 9, 2, 40)
        encoded = msa.encode(raw, 9, 2)
        write_file(self.drive_a, pattern(len(raw)))
        write_file(self.drive_b, bytes(len(raw)))
        output, status = self.kestrin(encoded, args=("B:", "/C"))
        self.assertEqual(output, whole_run(msa.decode(encoded), drive=b"B"))
        self.assertEqual(status, 0)
        self.assertTrue(read_file(self.drive_b) == raw, "drive B: differs from the diskette")
        self.assertTrue(read_file(self.drive_a) == pattern(len(raw)), "drive A: was written")


class TrackRangeTest(Scratch):
    """Only the image's tracks are written; the rest of the target stays as it was."""

    CASES = [
        # sectors, sides, first, last, target tracks
        (9, 2, 10, 12, 80),
        (9, 1, 0, 0, 80),
        (11, 1, 79, 79, 80),
        (10, 2, 40, 79, 80),
        (9, 2, 0, 3, 82),
        (9, 2, 77, 79, 83),
    ]

    def test_bytes_outside_the_written_tracks_are_unchanged(self):
        for seed, (sectors, sides, first, last, target_tracks) in enumerate(self.CASES):
            with self.subTest(sectors=sectors, sides=sides, first=first, last=last,
                              target_tracks=target_tracks):
                raw = fat_diskette(self.dir, sectors, sides, 100 + seed, fill=0.9)
                encoded = msa.encode(raw, sectors, sides, first, last)
                target_size = target_tracks * sides * sectors * SECTOR
                before = pattern(target_size)
                write_file(self.drive_a, before)
                output, status = self.kestrin(encoded)
                self.assertEqual(output, whole_run(msa.decode(encoded)))
                self.assertEqual(status, 0)
                start = track_offset(first, 0, sectors, sides)
                end = track_offset(last + 1, 0, sectors, sides)
                after = read_file(self.drive_a)
                self.assertEqual(len(after), target_size)
                self.assertTrue(after[:start] == before[:start], "bytes before the tracks changed")
                self.assertTrue(after[start:end] == raw[start:end], "tracks not written")
                self.assertTrue(after[end:] == before[end:], "bytes after the tracks changed")


class ScreenTest(Scratch):
    """The whole screen text of small runs, byte for byte."""

    def test_two_tracks_one_side(self):
        raw = bytes(4608) + b"\xe5" * 4608 + bytes(78 * 4608)
        encoded = msa.encode(raw, 9, 1, 0, 1)
        write_file(self.drive_a, pattern(len(raw)))
        cases = [
            ("no question", ("/C",), b"", b""),
            ("confirmed", (), b"xy", b"Confirm operation: (Y/N/[ESC]) Y\r\n"),
        ]
        for name, args, keys, question in cases:
            with self.subTest(name):
                output, status = self.kestrin(encoded, args=args, keys=keys)
                self.assertEqual(
                    output,
                    b"Kestrin v.1.0b by R.V.\r\n"
                    b"\r\n"
                    b"File:             DISK.MSA\r\n"
                    b"------------------------------\r\n"
                    b"Sides:            1\r\n"
                    b"Sectors per track:9\r\n"
                    b"First Track:      0\r\n"
                    b"Last Track:       1\r\n"
                    b"Compression:      Yes\r\n"
                    b"\r\n"
                    b"Extract to drive  A:\r\n" + question + b"\r\n"
                    b"\rProcess: 00%    Track:0   "
                    b"\rProcess: 50%    Track:1   "
                    b"\rProcess: 100%    Track:1   Operation successful.\r\n")
                self.assertEqual(status, 0)
                target = read_file(self.drive_a)
                self.assertTrue(target[:2 * 4608] == raw[:2 * 4608])
                self.assertTrue(target[2 * 4608:] == pattern(len(raw))[2 * 4608:])

    def test_plain_tracks_ten_to_twelve(self):
        raw = fat_diskette(self.dir, 9, 2, 200, fill=0.9)
        encoded = msa.encode(raw, 9, 2, 10, 12, pack=msa.PACK_NEVER)
        write_file(self.drive_a, bytes(len(raw)))
        output, status = self.kestrin(encoded)
        self.assertEqual(
            output,
            BANNER + summary(2, 9, 10, 12, False) + b"\r\n"
            b"\rProcess: 00%    Track:10   "
            b"\rProcess: 33%    Track:11   "
            b"\rProcess: 66%    Track:12   "
            b"\rProcess: 100%    Track:12   Operation successful.\r\n")
        self.assertEqual(status, 0)


class DiskFaultTest(Scratch):
    """The stand-in's real faults drive the disk error prompt and the /A stop."""

    def nine_sector_image(self):
        raw = bytes(80 * 2 * 4608)
        encoded = msa.encode(raw, 9, 2, 0, 1)
        return encoded, msa.decode(encoded)

    def test_write_protected_target(self):
        encoded, image = self.nine_sector_image()
        cases = [
            ("abort", b"A", WRITE_PROTECTED + b"A\r\n"),
            ("lower-case abort", b"a", WRITE_PROTECTED + b"A\r\n"),
            ("escape aborts", b"\x1b", WRITE_PROTECTED + b"A\r\n"),
            ("no ignore offered", b"IxA", WRITE_PROTECTED + b"A\r\n"),
            ("retry then abort", b"RA", WRITE_PROTECTED + b"R\r\n" + WRITE_PROTECTED + b"A\r\n"),
            ("two retries", b"rRa", (WRITE_PROTECTED + b"R\r\n") * 2 + WRITE_PROTECTED + b"A\r\n"),
        ]
        for name, keys, prompts in cases:
            with self.subTest(name):
                write_file(self.drive_a, bytes(737280), mode=0o444)
                output, status = self.kestrin(encoded, keys=keys)
                self.assertEqual(output, opening(image) + progress(0, 0, 1) + prompts + ABORTED)
                self.assertEqual(status, 1)
                self.assertTrue(read_file(self.drive_a) == bytes(737280), "target was written")

    def test_missing_target(self):
        encoded, image = self.nine_sector_image()
        cases = [
            ("abort", b"A", NOT_READY % 0 + b"A\r\n"),
            ("no ignore offered", b"iA", NOT_READY % 0 + b"A\r\n"),
            ("retry then abort", b"RA", NOT_READY % 0 + b"R\r\n" + NOT_READY % 0 + b"A\r\n"),
        ]
        for name, keys, prompts in cases:
            with self.subTest(name):
                output, status = self.kestrin(encoded, keys=keys)
                self.assertEqual(output, opening(image) + progress(0, 0, 1) + prompts + ABORTED)
                self.assertEqual(status, 1)
                self.assertFalse(os.path.exists(self.drive_a), "missing target was created")

    def test_ten_sectors_on_a_nine_sector_target(self):
        def side(track, answers):
            return b"".join(SECTOR_NOT_FOUND % track + answer + b"\r\n" for answer in answers)

        # Each side's answers, in the order the sides are written.
        cases = [
            ("ignore every side, two sides", 2, b"IIII",
             [[[b"I"], [b"I"]], [[b"I"], [b"I"]]], FAILED, 2),
            ("ignore every side, one side", 1, b"ii",
             [[[b"I"]], [[b"I"]]], FAILED, 2),
            ("retry, then ignore", 2, b"RIxIII",
             [[[b"R", b"I"], [b"I"]], [[b"I"], [b"I"]]], FAILED, 2),
            ("abort at once", 2, b"A", [[[b"A"]]], None, 1),
            ("ignore, then abort", 2, b"I\x1b", [[[b"I"], [b"A"]]], None, 1),
            ("abort on the second track", 1, b"IA", [[[b"I"]], [[b"A"]]], None, 1),
        ]
        for name, sides, keys, answers, verdict, expected_status in cases:
            with self.subTest(name):
                raw = bytes(80 * sides * 5120)
                encoded = msa.encode(raw, 10, sides, 0, 1)
                image = msa.decode(encoded)
                target_size = 80 * sides * 9 * SECTOR
                write_file(self.drive_a, pattern(target_size))
                output, status = self.kestrin(encoded, keys=keys)
                expected = opening(image)
                for track, sides_answers in enumerate(answers):
                    expected += progress(track, 0, 1)
                    expected += b"".join(side(track, each) for each in sides_answers)
                expected += (final_progress(1) + verdict) if verdict else ABORTED
                self.assertEqual(output, expected)
                self.assertEqual(status, expected_status)
                self.assertTrue(read_file(self.drive_a) == pattern(target_size),
                                "a failed write changed the target")

    def test_abort_on_error_stops_without_a_prompt(self):
        nine = msa.encode(bytes(80 * 2 * 4608), 9, 2, 0, 1)
        ten = msa.encode(bytes(80 * 2 * 5120), 10, 2, 0, 1)
        cases = [
            ("write protected", nine, 0o444),
            ("missing target", nine, None),
            ("sector not found", ten, 0o644),
        ]
        for name, encoded, mode in cases:
            with self.subTest(name):
                if os.path.exists(self.drive_a):
                    os.remove(self.drive_a)
                if mode is not None:
                    write_file(self.drive_a, bytes(737280), mode=mode)
                # Keys that would answer a prompt, were one shown.
                output, status = self.kestrin(encoded, args=("/C", "/A"), keys=b"IIIIRRRR")
                self.assertEqual(output, opening(msa.decode(encoded)) + progress(0, 0, 1)
                                 + b"Operation aborted.\r\n\r\n")
                self.assertEqual(status, 1)


if __name__ == "__main__":
    unittest.main()
