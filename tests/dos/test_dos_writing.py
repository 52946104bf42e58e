"""Complete runs of KESTRIN.COM in DOSBox onto a blank 720 KiB diskette image
mounted as BIOS drive 0, with and without the read-back of /V: the diskette
is compared byte for byte, and the screen with the run's text."""
import hashlib
import os
import subprocess
import tempfile
import unittest

import msa_images
from dos_machine import SOURCE, DosCase, blank_diskette, render, run_cases
from expected_text import BANNER, all_progress, grey, summary

SECTOR_SIZE = 512


def fat12_diskette():
    """A 720 KiB FAT12 diskette with a few files, made by mtools."""
    with tempfile.TemporaryDirectory(prefix="kestrin-fat-") as work:
        image = os.path.join(work, "disk.img")
        subprocess.run(["mformat", "-i", image, "-C", "-f", "720", "-v", "KESTRIN", "::"],
                       check=True, stdin=subprocess.DEVNULL)
        for name, data in [("README.TXT", b"Written by KESTRIN.COM\r\n" * 40),
                           ("ZEROS.BIN", bytes(30000)),
                           ("NOISE.BIN", msa_images.sample_disk(tracks=3, seed=7))]:
            path = os.path.join(work, name)
            with open(path, "wb") as out:
                out.write(data)
            subprocess.run(["mcopy", "-i", image, path, "::" + name], check=True,
                           stdin=subprocess.DEVNULL)
        with open(image, "rb") as disk:
            return disk.read()


def only_tracks(disk, sides_written, first, last, tracks=80, sides=2, sectors=9):
    """The blank diskette with the given track sides of `disk` in place."""
    size = sectors * SECTOR_SIZE
    out = bytearray(len(disk))
    for track in range(first, last + 1):
        for side in sides_written:
            offset = (track * sides + side) * size
            out[offset:offset + size] = disk[offset:offset + size]
    return bytes(out)


def side_0(disk, tracks=80, sectors=9):
    """The side-0 track sides of a two-sided `disk`, laid out as a one-sided diskette."""
    size = sectors * SECTOR_SIZE
    return b"".join(disk[(track * 2) * size:(track * 2 + 1) * size] for track in range(tracks))


class CompleteRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sample = msa_images.sample_disk()
        fat = fat12_diskette()
        cls.rows = []
        # (what it shows, name, image, diskette expected, sides, first, last, packed, switches)
        for name, disk, packed, switches in [("plain sample", sample, False, "/C"),
                                             ("packed sample", sample, True, "/C"),
                                             ("packed FAT12 diskette", fat, True, "/C"),
                                             ("plain sample, read back", sample, False, "/V /C"),
                                             ("packed FAT12 diskette, read back", fat, True,
                                              "-c -v")]:
            image = msa_images.msa_image(disk, 9, 2, packed)
            cls.rows.append((name, "DISK", image, disk, 2, 0, 79, packed, switches))
        # A one-sided part of the diskette: track and head go where they belong.
        part = msa_images.msa_image(side_0(sample), 9, 1, True, first=10, last=12)
        for switches in ["/C", "/c /v"]:
            cls.rows.append(("one-sided tracks 10 to 12 " + switches, "PART", part,
                             only_tracks(sample, [0], 10, 12), 1, 10, 12, True, switches))
        cls.cases = [DosCase(name + " " + switches, files={name + ".MSA": image},
                             disk=blank_diskette())
                     for _, name, image, *_, switches in cls.rows]
        cls.results = run_cases(cls.cases)

    def test_diskette_holds_the_image(self):
        for row, result in zip(self.rows, self.results):
            with self.subTest(row[0]):
                self.assertEqual(len(result.disk), len(row[3]))
                self.assertTrue(result.disk == row[3], "the written diskette differs")

    def test_screen_ends_in_operation_successful(self):
        for (title, name, _, _, sides, first, last, packed, switches), case, result in zip(
                self.rows, self.cases, self.results):
            with self.subTest(title):
                verify = "v" in switches.lower()
                pieces = (BANNER + summary(name, sides, 9, first, last, packed, verify=verify)
                          + grey("\r\n")
                          + all_progress(first, last) + grey("Operation successful.\r\n"))
                expected = render(pieces, case.paint, case.row)
                self.assertEqual(result.screen.rows(), expected.rows())
                self.assertEqual(result.screen.cursor, expected.cursor)
                self.assertEqual(result.status, 0)


class SampleDiskette(unittest.TestCase):
    """The repository's sample image, packed by the other test encoder, gives
    the diskette whose checksum sits beside it."""

    def test_written_diskette_has_the_sample_checksum(self):
        samples = os.path.join(SOURCE, "samples")
        with open(os.path.join(samples, "SAMPLE.MSA"), "rb") as image:
            sample = image.read()
        with open(os.path.join(samples, "SAMPLE.SHA256")) as checksum:
            expected = checksum.read().split()[0]
        [result] = run_cases([DosCase("SAMPLE.MSA /C", files={"SAMPLE.MSA": sample},
                                      disk=blank_diskette())])
        self.assertEqual(hashlib.sha256(result.disk).hexdigest(), expected)
        self.assertEqual(result.status, 0)
        self.assertEqual(result.screen.row_text(result.screen.cursor[1] - 1).rstrip(),
                         "Process: 100%    Track:79   Operation successful.")


if __name__ == "__main__":
    unittest.main()
