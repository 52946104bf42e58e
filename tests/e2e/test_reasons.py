"""Standard error, the host's reason channel, end to end: the line that names
the drive or the image, the path and the system's reason for each refusal the
screen shows only as a code; nothing there when all goes well; and, when
standard error is the terminal of the screen, the lines after the screen's
last output, however the program ends."""
import os
import signal
import subprocess
import time
import unittest

from harness import KESTRIN, PATIENCE, TerminalRun, plain_msa, program_env, scratch_dir

DISKETTE = 737280
PROMPT_END = b"(A/R) "


def pty_available():
    try:
        master, slave = os.openpty()
    except OSError:
        return False
    os.close(master)
    os.close(slave)
    return True


class Reasons(unittest.TestCase):
    def setUp(self):
        self._scratch = scratch_dir()
        self.top = self._scratch.name
        self.addCleanup(self._scratch.cleanup)
        self.image = plain_msa(last=1)
        with open(self.path("GAME.MSA"), "wb") as image:
            image.write(self.image)

    def path(self, name):
        return os.path.join(self.top, name)

    def run_piped(self, args, drive, keys=b"A"):
        """Runs with pipes; returns (screen, standard error, status)."""
        done = subprocess.run([KESTRIN, *args], input=keys, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=self.top, timeout=60,
                              env=program_env({"KESTRIN_DRIVE_A": drive, "NO_COLOR": "1"}))
        return done.stdout, done.stderr, done.returncode

    def test_each_refusal_names_its_path_and_reason_once(self):
        os.mkdir(self.path("drive-dir"))
        os.mkdir(self.path("FOLDER.MSA"))
        with open(self.path("small.img"), "wb") as small:
            small.write(b"\0" * 1000)
        with open(self.path("locked.img"), "wb") as locked:
            locked.write(b"\0" * DISKETTE)
        os.chmod(self.path("locked.img"), 0o444)
        with open(self.path("OWN.MSA"), "wb") as own:
            own.write(self.image + b"\0" * (DISKETTE - len(self.image)))
        missing = self.path("fd9")
        # (name, arguments, drive A:, the one line on standard error; the keys
        #  retry a drive's refusal twice before aborting, so that it is met 12 times)
        cases = [
            ("no such drive", ["GAME", "/C"], missing,
             f"kestrin: drive A: {missing}: No such file or directory"),
            ("a directory as the drive", ["GAME", "/C"], "drive-dir",
             "kestrin: drive A: drive-dir: neither a regular file nor a block device"),
            ("a medium of no diskette size", ["GAME", "/C"], "small.img",
             "kestrin: drive A: small.img: unrecognised medium size: 1000 bytes; sizes taken: "
             "80 to 84 tracks x 1 or 2 sides x 9, 10, 11 or 18 sectors x 512 bytes"),
            ("a file without write permission", ["GAME", "/C"], "locked.img",
             "kestrin: drive A: locked.img: the file has no write permission"),
            ("the drive holds the image", ["OWN", "/C"], "OWN.MSA",
             "kestrin: drive A: OWN.MSA: refused: it holds the image being written"),
            ("no such image", ["NOTHERE", "/C"], missing,
             "kestrin: NOTHERE.MSA: No such file or directory"),
            ("an image that is a directory", ["FOLDER", "/C"], missing,
             "kestrin: FOLDER.MSA: not a regular file"),
        ]
        for name, args, drive, line in cases:
            with self.subTest(name):
                screen, reasons, status = self.run_piped(args, drive, keys=b"RRA")
                self.assertEqual(reasons, line.encode() + b"\n")
                self.assertNotIn(b"kestrin:", screen)
                self.assertNotEqual(status, 0)

    def test_a_format_that_fits_no_track_says_why(self):
        """/F refuses an 11-sector image in the first pass: the screen shows
        the refusal alone, the diskette is untouched, and standard error says
        why and what can be done instead."""
        with open(self.path("ELEVEN.MSA"), "wb") as image:
            image.write(plain_msa(sectors=11, last=1))
        # A diskette of 80 tracks of 11 sectors, which the image fits.
        before = bytes(range(256)) * (80 * 2 * 11 * 512 // 256)
        with open(self.path("drive-a.img"), "wb") as diskette:
            diskette.write(before)
        for args in (["ELEVEN", "/F"], ["ELEVEN", "-f", "/C", "/V"]):
            with self.subTest(args=args):
                screen, reasons, status = self.run_piped(args, "drive-a.img", keys=b"Y")
                self.assertEqual(status, 255)
                self.assertEqual(screen, b"Kestrin v.1.0b by R.V.\r\n\r\n"
                                         b"Invalid number of sectors on format\r\n\r\n"
                                         b"Program terminated abnormally\r\n")
                self.assertEqual(reasons, b"kestrin: 11 sectors do not fit a track that a PC "
                                          b"diskette controller formats; without /F the image "
                                          b"can be written onto a diskette formatted on the "
                                          b"machine it came from\n")
                with open(self.path("drive-a.img"), "rb") as diskette:
                    self.assertEqual(diskette.read(), before)
        # Without /F the same image is written, with nothing to say.
        screen, reasons, status = self.run_piped(["ELEVEN", "/C"], "drive-a.img")
        self.assertEqual((status, reasons), (0, b""))
        self.assertIn(b"Operation successful.", screen)

    def test_nothing_when_all_goes_well(self):
        with open(self.path("drive-a.img"), "wb") as diskette:
            diskette.write(b"\0" * DISKETTE)
        screen, reasons, status = self.run_piped(["GAME", "/C"], "drive-a.img")
        self.assertEqual(status, 0)
        self.assertIn(b"Operation successful.", screen)
        self.assertEqual(reasons, b"")


@unittest.skipUnless(pty_available(), "no pseudo-terminals on this machine")
class HeldOnTheTerminal(unittest.TestCase):
    """Standard error on the terminal of the screen: the lines wait for the end."""

    def setUp(self):
        self._scratch = scratch_dir()
        self.top = self._scratch.name
        self.addCleanup(self._scratch.cleanup)
        with open(os.path.join(self.top, "GAME.MSA"), "wb") as image:
            image.write(plain_msa(last=1))
        self.missing = os.path.join(self.top, "fd9")
        self.line = f"kestrin: drive A: {self.missing}: No such file or directory\r\n".encode()

    def wait_for_prompts(self, run, count):
        deadline = time.monotonic() + PATIENCE
        while run.output.count(PROMPT_END) < count:
            self.assertLess(time.monotonic(), deadline, bytes(run.output))
            run.shown_within(0.05)

    def run_to_prompt(self, on_terminal, ending):
        """Runs to the drive's prompt, ends the run; returns (output, status)."""
        env = {"KESTRIN_DRIVE_A": self.missing, "NO_COLOR": "1"}
        with TerminalRun(["GAME", "/C"], cwd=self.top, env=env,
                         reasons_on_terminal=on_terminal) as run:
            # Retried once, so that the drive is met again after the first prompt.
            self.wait_for_prompts(run, 1)
            run.send(b"R")
            self.wait_for_prompts(run, 2)
            ending(run)
            status = run.wait()
            return bytes(run.output), run.reasons, status

    def test_after_the_last_output_however_the_run_ends(self):
        cases = [
            ("aborted", lambda run: run.send(b"A"), 1),
            ("Ctrl-C", lambda run: run.send(b"\x03"), 255),
            ("SIGTERM", lambda run: run.process.send_signal(signal.SIGTERM), -signal.SIGTERM),
        ]
        for name, ending, status in cases:
            with self.subTest(name):
                screen, reasons, screen_status = self.run_to_prompt(False, ending)
                shared, _, shared_status = self.run_to_prompt(True, ending)
                self.assertEqual((screen_status, shared_status), (status, status))
                # Apart, on a pipe, the line ends in LF.
                self.assertEqual(reasons, self.line[:-2] + b"\n")
                # Together, the screen is the same and the line follows it.
                self.assertEqual(shared, screen + self.line)


if __name__ == "__main__":
    unittest.main()
