"""Images of 81 to 83 tracks, end to end: a FAT12 diskette of that many
tracks, made by mkfs.fat and mcopy and packed by hatari's hmsa (an encoder
that is not ours), is written byte for byte onto a diskette image file of the
same size; a header whose last track is 84 is still refused."""
import os
import random
import shutil
import struct
import subprocess
import unittest

from harness import run_plain, scratch_dir

SECTOR = 512
BANNER = b"Kestrin v.1.0b by R.V.\r\n\r\n"
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")
MKFS_FAT = shutil.which("mkfs.fat", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
HMSA = shutil.which("hmsa") or "hmsa"


def fat_diskette(directory, tracks, sectors, sides, seed):
    """Raw bytes of a FAT12 diskette of `tracks` tracks, about half full."""
    path = os.path.join(directory, "disk.st")
    blocks = tracks * sides * sectors * SECTOR // 1024
    subprocess.run([MKFS_FAT or "mkfs.fat", "-C", "-g", "%d/%d" % (sides, sectors), "--invariant",
                    path, str(blocks)], check=True, stdout=subprocess.DEVNULL)
    rng = random.Random(seed)
    names = []
    room = blocks * 1024 // 2
    while room > 0:
        size = min(room, rng.randint(1, 60000))
        name = os.path.join(directory, "F%03d.BIN" % len(names))
        with open(name, "wb") as out:
            out.write(rng.randbytes(size) if len(names) % 2 else bytes([len(names)]) * size)
        names.append(name)
        room -= size
    subprocess.run(["mcopy", "-i", path, *names, "::/"], check=True, env=MTOOLS_ENV)
    for name in names:
        os.remove(name)
    with open(path, "rb") as image:
        return path, image.read()


def hmsa_pack(st_path):
    """The MSA image hmsa makes of a raw diskette image. (hmsa's exit status
    says nothing: it is 1 after a good conversion too.)"""
    msa_path = st_path[:-len(".st")] + ".msa"
    subprocess.run([HMSA, st_path], stdout=subprocess.DEVNULL, cwd=os.path.dirname(st_path))
    with open(msa_path, "rb") as image:
        return image.read()


def packed_records(msa, sectors):
    """How many records of the image are packed."""
    _, _, sides_minus_one, first, last = struct.unpack_from(">5H", msa)
    pos, packed = 10, 0
    for _ in range((last - first + 1) * (sides_minus_one + 1)):
        (length,) = struct.unpack_from(">H", msa, pos)
        packed += length != sectors * SECTOR
        pos += 2 + length
    return packed


def whole_run(sides, sectors, last, packed):
    lines = b"".join(b"\rProcess: %02d%%    Track:%d   " % (100 * track // (last + 1), track)
                     for track in range(last + 1))
    return (BANNER
            + b"File:             DISK.MSA\r\n"
              b"------------------------------\r\n"
              b"Sides:            %d\r\n"
              b"Sectors per track:%d\r\n"
              b"First Track:      0\r\n"
              b"Last Track:       %d\r\n"
              b"Compression:      %s\r\n"
              b"\r\n"
              b"Extract to drive  A:\r\n"
              b"\r\n" % (sides, sectors, last, b"Yes" if packed else b"No")
            + lines + b"\rProcess: 100%%    Track:%d   Operation successful.\r\n" % last)


class ExtendedTracks(unittest.TestCase):
    CASES = [
        # tracks, sectors, sides
        (82, 9, 2),
        (81, 10, 2),
        (83, 10, 1),
        (83, 18, 2),
    ]

    def test_hmsa_image_is_written_byte_for_byte(self):
        for seed, (tracks, sectors, sides) in enumerate(self.CASES):
            with self.subTest(tracks=tracks, sectors=sectors, sides=sides), scratch_dir() as work:
                st_path, raw = fat_diskette(work, tracks, sectors, sides, seed)
                msa = hmsa_pack(st_path)
                self.assertEqual(msa[:10], struct.pack(">5H", 0x0E0F, sectors, sides - 1, 0,
                                                       tracks - 1), "hmsa took another geometry")
                with open(os.path.join(work, "DISK.MSA"), "wb") as out:
                    out.write(msa)
                target = os.path.join(work, "drive-a.img")
                with open(target, "wb") as out:
                    out.write(bytes(len(raw)))
                output, status = run_plain(["DISK", "/C"], cwd=work,
                                           env={"KESTRIN_DRIVE_A": target})
                self.assertEqual(output, whole_run(sides, sectors, tracks - 1,
                                                   packed_records(msa, sectors) > 0))
                self.assertEqual(status, 0)
                with open(target, "rb") as written:
                    self.assertTrue(written.read() == raw, "the target differs from the diskette")

    def test_last_track_84_is_refused(self):
        with scratch_dir() as work:
            header = struct.pack(">5H", 0x0E0F, 9, 1, 0, 84)
            record = struct.pack(">H", 4608) + bytes(4608)
            with open(os.path.join(work, "DISK.MSA"), "wb") as out:
                out.write(header + record * 85 * 2)
            target = os.path.join(work, "drive-a.img")
            with open(target, "wb") as out:
                out.write(bytes(83 * 2 * 9 * SECTOR))
            output, status = run_plain(["DISK", "/C"], cwd=work, env={"KESTRIN_DRIVE_A": target})
            self.assertEqual(output, BANNER + b"Invalid MSA header\r\n\r\n"
                                              b"Program terminated abnormally\r\n")
            self.assertEqual(status, 255)
            with open(target, "rb") as written:
                self.assertTrue(written.read() == bytes(83 * 2 * 9 * SECTOR))


if __name__ == "__main__":
    unittest.main()
