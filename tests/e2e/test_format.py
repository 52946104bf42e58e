"""/F end to end on the host's own media: a diskette image file formatted
side by side and written, the refusal of a file whose size holds no diskette
of the image's format (with the size it needs on standard error), and a block
device that is no floppy drive, which formats no track."""
import os
import subprocess
import unittest

from drive_runs import run_to_end
from harness import attach_loop, plain_msa, scratch_dir

SUCCESS = b"Operation successful.\r\n"
ABORTED = b"Operation aborted.\r\n"


def sides_of(sectors, last):
    """The diskette plain_msa's image makes: each side a byte of its own."""
    return b"".join(bytes([(track * 2 + side) & 0xFF]) * sectors * 512
                    for track in range(last + 1) for side in range(2))


class Format(unittest.TestCase):
    def setUp(self):
        self._scratch = scratch_dir()
        self.top = self._scratch.name
        self.addCleanup(self._scratch.cleanup)
        with open(self.path("TEN.MSA"), "wb") as image:
            image.write(plain_msa(sectors=10, last=79))

    def path(self, name):
        return os.path.join(self.top, name)

    def run_piped(self, args, drive, keys=b""):
        return run_to_end(args, keys, cwd=self.top, env={"KESTRIN_DRIVE_A": drive})

    def diskette(self, size, name="drive-a.img"):
        """A diskette image file of other data."""
        contents = bytes((n * 7 + n // 512) & 0xFF for n in range(size))
        with open(self.path(name), "wb") as out:
            out.write(contents)
        return contents

    def contents(self, name="drive-a.img"):
        with open(self.path(name), "rb") as medium:
            return medium.read()

    def test_a_file_of_the_images_size_is_formatted_and_written(self):
        self.diskette(819200)
        screen, reasons, status = self.run_piped(["TEN", "/C", "/F", "/V"], "drive-a.img")
        self.assertEqual((status, reasons), (0, b""), screen)
        self.assertIn(b"Format:           Yes\r\n", screen)
        self.assertTrue(screen.endswith(SUCCESS), screen[-200:])
        self.assertEqual(self.contents(), sides_of(10, 79))

    def test_a_file_of_another_size_is_refused_with_the_size_it_needs(self):
        before = self.diskette(737280)
        screen, reasons, status = self.run_piped(["TEN", "/C", "/F"], "drive-a.img", keys=b"RA")
        self.assertEqual(status, 1)
        self.assertIn(b"\r\nUnsupported track or media not recognized while formatting track 0.\r\n", screen)
        self.assertIn(ABORTED, screen)
        self.assertEqual(reasons, b"kestrin: drive A: drive-a.img: a file of 737280 bytes holds "
                                  b"no diskette of 10 sectors per track; one of 80 tracks and 2 "
                                  b"sides needs 819200 bytes: truncate -s 819200 drive-a.img\n")
        self.assertEqual(self.contents(), before)
        # The command it names makes the file one the run formats.
        subprocess.run(["truncate", "-s", "819200", "drive-a.img"], cwd=self.top, check=True)
        screen, reasons, status = self.run_piped(["TEN", "/C", "/F"], "drive-a.img")
        self.assertEqual((status, reasons), (0, b""), screen)
        self.assertEqual(self.contents(), sides_of(10, 79))

    def test_without_f_nothing_is_formatted(self):
        before = self.diskette(819200)
        with open(self.path("ONE.MSA"), "wb") as image:
            image.write(plain_msa(sectors=10, last=0))
        screen, reasons, status = self.run_piped(["ONE", "/C"], "drive-a.img")
        self.assertEqual((status, reasons), (0, b""), screen)
        self.assertNotIn(b"Format:", screen)
        # Track 0 written, every other byte as it was: no side filled.
        self.assertEqual(self.contents(), sides_of(10, 0) + before[10240:])

    def test_the_image_itself_is_never_formatted(self):
        with open(self.path("TEN.MSA"), "rb") as image:
            before = image.read()
        screen, reasons, status = self.run_piped(["TEN", "/C", "/F"], "TEN.MSA", keys=b"A")
        self.assertEqual(status, 1)
        self.assertIn(b"\r\nDisk write protected", screen)
        self.assertIn(b"refused: it holds the image being written", reasons)
        self.assertEqual(self.contents("TEN.MSA"), before)

    def test_a_block_device_that_is_no_floppy_drive_formats_nothing(self):
        if os.geteuid() != 0:
            self.skipTest("binding a loop device needs root")
        before = self.diskette(737280, "usb.img")
        with open(self.path("NINE.MSA"), "wb") as image:
            image.write(plain_msa(sectors=9, last=79))
        device = attach_loop(self.path("usb.img"))
        try:
            # I is passed over: a drive without a track format is asked about
            # once, without Ignore, since every side would answer alike.
            screen, reasons, status = self.run_piped(["NINE", "/C", "/F"], device, keys=b"IA")
        finally:
            subprocess.run(["losetup", "-d", device], check=True)
        self.assertEqual(status, 1)
        self.assertIn(b"\r\nBad command while formatting track 0.\r\nAbort or Retry? (A/R) "
                      b"A\r\nOperation aborted.", screen)
        self.assertEqual(screen.count(b"Bad command"), 1)
        self.assertEqual(reasons, f"kestrin: drive A: {device}: a block device that is no floppy "
                                  f"drive formats no track; a USB floppy drive formats whole "
                                  f"720 KiB and 1.44 MiB diskettes only (ufiformat): format the "
                                  f"diskette so and write without /F\n".encode())
        self.assertEqual(self.contents("usb.img"), before)


if __name__ == "__main__":
    unittest.main()
