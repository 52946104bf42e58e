"""The program never writes over its own image: with drive A: naming the image
file (by its own path, a hard link or a symbolic link) or a copy of it (as the
image would seem through a stacked file system), and the image of a
diskette's size so that it would pass for one, the first write meets a
write-protected diskette. The image keeps every byte and its modification
time; the user sees "Disk write protected" with Abort or Retry. Nor does it
write another file put at the image's path after the image was checked, or
the image written over after it was checked."""
import os
import unittest

from drive_runs import PipeRun, filler
from harness import plain_msa, run_plain, scratch_dir

DISKETTE = 737280
WRITE_PROTECTED = b"\r\nDisk write protected\r\nAbort or Retry? (A/R) "
ABORTED = b"Operation aborted.\r\n\r\n"
SUCCESS = b"Operation successful.\r\n"


class OwnImage(unittest.TestCase):
    def setUp(self):
        self.scratch = scratch_dir()
        self.directory = self.scratch.name
        # A valid image followed by padding up to a 720 KiB diskette's size.
        image = plain_msa(last=3)
        self.image = os.path.join(self.directory, "game.msa")
        with open(self.image, "wb") as out:
            out.write(image + b"\x00" * (DISKETTE - len(image)))
        os.utime(self.image, ns=(1_000_000_000_000_000_000, 1_000_000_000_000_000_000))
        with open(self.image, "rb") as contents:
            self.before = contents.read()

    def tearDown(self):
        self.scratch.cleanup()

    def assert_refused(self, drive):
        output, status = run_plain(["game", "/C"], keys=b"A", cwd=self.directory,
                                   env={"KESTRIN_DRIVE_A": drive, "NO_COLOR": "1"})
        self.assertIn(WRITE_PROTECTED + b"A\r\n" + ABORTED, output)
        self.assertNotIn(SUCCESS, output)
        self.assertEqual(1, status)
        with open(self.image, "rb") as contents:
            self.assertEqual(self.before, contents.read())
        self.assertEqual(1_000_000_000_000_000_000, os.stat(self.image).st_mtime_ns)

    def test_the_image_itself(self):
        self.assert_refused(self.image)

    def test_a_relative_path_to_it(self):
        self.assert_refused("./game.msa")

    def test_a_hard_link(self):
        link = os.path.join(self.directory, "drive.img")
        os.link(self.image, link)
        self.assert_refused(link)

    def test_a_symbolic_link(self):
        link = os.path.join(self.directory, "drive.img")
        os.symlink(self.image, link)
        self.assert_refused(link)

    def test_a_copy_is_refused_by_its_first_bytes(self):
        # Through a stacked file system the image itself has another device
        # and inode; a drive whose first 4 KiB are the image's is taken for it.
        copy = os.path.join(self.directory, "copy.img")
        with open(copy, "wb") as out:
            out.write(self.before)
        self.assert_refused(copy)
        with open(copy, "rb") as contents:
            self.assertEqual(self.before, contents.read())

    def test_another_diskette_of_its_size_is_written(self):
        other = os.path.join(self.directory, "other.img")
        with open(other, "wb") as out:
            out.write(bytes(DISKETTE))
        output, status = run_plain(["game", "/C"], cwd=self.directory,
                                   env={"KESTRIN_DRIVE_A": other, "NO_COLOR": "1"})
        self.assertIn(SUCCESS, output)
        self.assertEqual(0, status)


class ImageReplacedAfterItsCheck(unittest.TestCase):
    """The image is checked end to end, then read again for the pass that
    writes. Another file put at its path while the program asks for the
    go-ahead, or the file written over in place (a longer image of other
    bytes, each time), is not taken for it: the run ends with "File not
    found" before any write, and standard error says why."""

    def test_a_changed_image_is_not_written(self):
        def put_over(image, other):
            with open(image + ".new", "wb") as out:
                out.write(other)
            os.replace(image + ".new", image)

        def write_over(image, other):
            with open(image, "r+b") as out:
                out.write(other)

        for change, reason in ((put_over, b"another file has been put here since it was checked"),
                               (write_over, b"the file has been written since it was checked")):
            with self.subTest(change=change.__name__):
                scratch = scratch_dir()
                self.addCleanup(scratch.cleanup)
                image = os.path.join(scratch.name, "GAME.MSA")
                drive = os.path.join(scratch.name, "drive.img")
                with open(image, "wb") as out:
                    out.write(plain_msa(last=3))
                other = bytearray(plain_msa(last=9))
                for at in range(12, len(other)):
                    if (at - 10) % (2 + 9 * 512) >= 2:
                        other[at] ^= 0x5A
                with open(drive, "wb") as out:
                    out.write(filler())
                with PipeRun(["GAME"], cwd=scratch.name, env={"KESTRIN_DRIVE_A": drive}) as run:
                    run.read_until(b"Confirm operation: (Y/N/[ESC]) ")
                    change(image, bytes(other))
                    run.send(b"Y")
                    self.assertEqual(2, run.wait())
                    self.assertTrue(run.output.endswith(b"Y\r\nFile not found\r\n\r\n"
                                                        b"Program terminated abnormally.\r\n"),
                                    run.output)
                    self.assertIn(b"kestrin: GAME.MSA: " + reason, run.errors)
                with open(drive, "rb") as medium:
                    self.assertTrue(medium.read() == filler(), "the drive was written")

if __name__ == "__main__":
    unittest.main()
