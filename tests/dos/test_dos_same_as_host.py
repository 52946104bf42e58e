"""The DOS program and the host program give the same results: for each case
both can run, the text on the screen, the exit status and the written
diskette are identical. The host program runs with plain output, its drive A:
an image file; its text is laid out on a screen as a PC console would show
it, and compared cell for cell with what KESTRIN.COM left in DOSBox (which
cells were written, and with what characters) and with the cursor."""
import os
import subprocess
import tempfile
import unittest

import msa_images
from dos_machine import DosCase, blank_diskette, host_screen, run_cases
from msa_images import header, record

KESTRIN = os.environ.get("KESTRIN", os.path.join(os.path.dirname(__file__), "../../build/kestrin"))
BLANK = blank_diskette()
DISK = msa_images.sample_disk()
PLAIN = msa_images.msa_image(DISK, 9, 2, False)
PACKED = msa_images.msa_image(DISK, 9, 2, True)
SMALL = msa_images.msa_image(DISK, 9, 2, True, last=1)
FULL_RUN = bytes([0xE5, 0x00, 0x12, 0x00])

# (what it shows, command tail, files, keys for the DOS program, keys for
#  the host program: the end of its input stands for Ctrl-Break)
CASES = [
    ("no parameter", "", {}, (), b""),
    ("options", "/H", {}, (), b""),
    ("hint", "/x B:", {}, (), b""),
    ("plain image, confirmed with Y", "GAME", {"GAME.MSA": PLAIN}, ("59",), b"Y"),
    ("packed image with /C", "game.dat /C", {"GAME.MSA": PACKED}, (), b""),
    ("keys passed over, then y", "GAME", {"GAME.MSA": SMALL}, ("20", "4800", "79"), b" \x00Hy"),
    ("declined with N", "GAME", {"GAME.MSA": SMALL}, ("4E",), b"N"),
    ("ended with ESC", "GAME", {"GAME.MSA": SMALL}, ("1B",), b"\x1b"),
    ("Ctrl-Break at the confirmation", "GAME", {"GAME.MSA": SMALL}, ("0000",), b""),
    ("internal error 1", "GAME", {"GAME.MSA": header(9, 2, 0, 79, signature=0x0F0E)}, (), b""),
    ("internal error 2", "GAME", {"GAME.MSA": SMALL[:-1]}, (), b""),
    ("internal error 5", "GAME /C",
     {"GAME.MSA": header(9, 1, 0, 0) + record(bytes([0xE5, 0x00, 0x10, 0x00]))}, (), b""),
    ("internal error 7", "GAME /C",
     {"GAME.MSA": header(9, 1, 0, 0) + record(FULL_RUN + b"\x00")}, (), b""),
    ("operation failed", "GAME", {"GAME.MSA": b"\x0e\x0f\x00"}, (), b""),
    ("file not found", "NOSUCH", {}, (), b""),
    ("path not found", "NODIR\\GAME", {"GAME.MSA": SMALL}, (), b""),
]


def run_host(args, files, keys):
    """Runs the host program on a copy of the blank diskette as drive A:;
    returns its output, exit status and the diskette."""
    with tempfile.TemporaryDirectory(prefix="kestrin-host-") as work:
        for name, data in files.items():
            with open(os.path.join(work, name), "wb") as out:
                out.write(data)
        disk = os.path.join(work, "drive-a.img")
        with open(disk, "wb") as out:
            out.write(BLANK)
        env = dict(os.environ, KESTRIN_DRIVE_A=disk,
                   KESTRIN_DRIVE_B=os.path.join(work, "no-drive-b"))
        env.pop("NO_COLOR", None)
        done = subprocess.run([KESTRIN, *args.split()], input=keys, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=work, env=env, timeout=60)
        with open(disk, "rb") as written:
            return done.stdout, done.returncode, written.read()


class SameAsHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(KESTRIN):
            raise AssertionError("the host program is not built: " + KESTRIN)
        cls.cases = [DosCase(args, keys=keys, files=files, disk=BLANK)
                     for _, args, files, keys, _ in CASES]
        cls.dos = run_cases(cls.cases)
        cls.host = [run_host(args, files, keys) for _, args, files, _, keys in CASES]

    def test_screen_text(self):
        for (name, *_), case, dos, (output, _, _) in zip(CASES, self.cases, self.dos, self.host):
            with self.subTest(name):
                host = host_screen(output, case.paint, case.row)
                self.assertEqual(dos.screen.written_rows(case.paint),
                                 host.written_rows(case.paint))
                self.assertEqual(dos.screen.cursor, host.cursor)

    def test_exit_status(self):
        for (name, *_), dos, (_, status, _) in zip(CASES, self.dos, self.host):
            with self.subTest(name):
                self.assertEqual(dos.status, status)

    def test_diskette(self):
        for (name, *_), dos, (_, _, disk) in zip(CASES, self.dos, self.host):
            with self.subTest(name):
                self.assertTrue(dos.disk == disk, "the diskettes differ")


if __name__ == "__main__":
    unittest.main()
