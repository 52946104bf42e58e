"""Standard error, the host's reason channel, end to end: the line that names
the drive or the image, the path and the system's reason for each refusal the
screen shows only as a code; nothing there when all goes well; and, when
standard error is the terminal of the screen, the line of a failed write
above the question of the prompt that asks about it, however the program
ends."""
import fcntl
import os
import signal
import subprocess
import time
import unittest

from drive_runs import run_to_end
from harness import KESTRIN, PATIENCE, TerminalRun, plain_msa, program_env, scratch_dir

DISKETTE = 737280
ASK = b"Abort or Retry? (A/R) "
# The user root runs the program as where the case needs a normal user.
NOBODY = 65534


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
        return run_to_end(args, keys, cwd=self.top, env={"KESTRIN_DRIVE_A": drive})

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

    @unittest.skipIf(os.path.exists("/dev/fd0") or os.path.exists("/dev/fd1"),
                     "a floppy drive is here, which the test must not write")
    def test_an_empty_drive_variable_is_taken_as_unset(self):
        for variable, letter, default in (("KESTRIN_DRIVE_A", "A", "/dev/fd0"),
                                          ("KESTRIN_DRIVE_B", "B", "/dev/fd1")):
            with self.subTest(variable):
                done = subprocess.run([KESTRIN, "GAME", f"{letter}:", "/C", "/A"],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      cwd=self.top, timeout=PATIENCE,
                                      env=program_env({variable: "", "NO_COLOR": "1"}))
                self.assertEqual(done.stderr, f"kestrin: drive {letter}: {default}: "
                                              "No such file or directory\n".encode())
                self.assertEqual(done.returncode, 1)

    def test_nothing_when_all_goes_well(self):
        with open(self.path("drive-a.img"), "wb") as diskette:
            diskette.write(b"\0" * DISKETTE)
        screen, reasons, status = self.run_piped(["GAME", "/C"], "drive-a.img")
        self.assertEqual(status, 0)
        self.assertIn(b"Operation successful.", screen)
        self.assertEqual(reasons, b"")


@unittest.skipUnless(pty_available(), "no pseudo-terminals on this machine")
class AboveThePrompt(unittest.TestCase):
    """Standard error on the terminal of the screen: the line that says why a
    write failed comes once, on a line of its own, between the prompt's
    message and its question; the screen is otherwise the one shown with
    standard error apart, where the line goes out at once, as ever."""

    def setUp(self):
        self._scratch = scratch_dir()
        self.top = self._scratch.name
        self.addCleanup(self._scratch.cleanup)
        # Open to the other user that root runs the program as.
        os.chmod(self.top, 0o755)
        with open(os.path.join(self.top, "GAME.MSA"), "wb") as image:
            image.write(plain_msa(last=1))

    def drive(self, name, mode=0o644):
        path = os.path.join(self.top, name)
        with open(path, "wb") as diskette:
            diskette.write(bytes(DISKETTE))
        os.chmod(path, mode)
        return path

    def missing_drive(self):
        return os.path.join(self.top, "fd9"), None

    def drive_without_write_permission(self):
        # Readable by its owner and others, writable by its group alone: a
        # normal user who owns it may not write it, nor may any other user,
        # so root runs the program as nobody.
        return self.drive("locked.img", 0o464), None if os.geteuid() != 0 else NOBODY

    def drive_in_use(self):
        path = self.drive("held.img")
        holder = open(path, "rb")
        self.addCleanup(holder.close)
        fcntl.flock(holder, fcntl.LOCK_EX)
        return path, None

    def wait_for_prompts(self, run, count):
        deadline = time.monotonic() + PATIENCE
        while run.output.count(ASK) < count:
            if time.monotonic() > deadline or run.process.poll() is not None:
                self.fail(f"waited for prompt {count}; shown: {bytes(run.output)!r}")
            run.shown_within(0.05)

    def run_to_prompt(self, drive, user, shared, ending):
        """Runs to the drive's prompt, retries once, ends the run; returns
        (screen, standard error apart, status)."""
        env = {"KESTRIN_DRIVE_A": drive, "NO_COLOR": "1"}
        with TerminalRun(["GAME", "/C"], cwd=self.top, env=env, reasons_on_terminal=shared,
                         user=user) as run:
            # Retried, so that the drive fails again after the first prompt.
            self.wait_for_prompts(run, 1)
            run.send(b"R")
            self.wait_for_prompts(run, 2)
            ending(run)
            status = run.wait()
            return bytes(run.output), run.reasons, status

    def assert_above_the_question(self, drive, user, message, reason, ending, status):
        line = f"kestrin: drive A: {drive}: {reason}".encode()
        screen, apart, apart_status = self.run_to_prompt(drive, user, False, ending)
        shared, _, shared_status = self.run_to_prompt(drive, user, True, ending)
        self.assertEqual((apart_status, shared_status), (status, status))
        # Apart, on a pipe, the line went out at once, ending in LF, and the
        # prompt is as it always was.
        self.assertEqual(apart, line + b"\n")
        self.assertIn(b"\r\n" + message + ASK, screen)
        # Together, it stands above the first question, and nowhere else.
        first = screen.index(message) + len(message)
        self.assertEqual(shared, screen[:first] + line + b"\r\n" + screen[first:])

    def test_each_failure_above_its_question(self):
        not_ready = b"Drive not ready while writing track 0, sector 1.\r\n"
        cases = [
            ("a missing drive", self.missing_drive, not_ready, "No such file or directory"),
            ("a drive without write permission", self.drive_without_write_permission,
             b"Disk write protected\r\n", "Permission denied"),
            ("a drive in use", self.drive_in_use, not_ready, "busy: another program is using it"),
        ]
        for name, make, message, reason in cases:
            with self.subTest(name):
                drive, user = make()
                self.assert_above_the_question(drive, user, message, reason,
                                               lambda run: run.send(b"A"), 1)

    def test_however_the_run_ends(self):
        not_ready = b"Drive not ready while writing track 0, sector 1.\r\n"
        cases = [
            ("aborted", lambda run: run.send(b"A"), 1),
            ("Ctrl-C", lambda run: run.send(b"\x03"), 255),
            ("SIGTERM", lambda run: run.process.send_signal(signal.SIGTERM), -signal.SIGTERM),
        ]
        for name, ending, status in cases:
            with self.subTest(name):
                drive, user = self.missing_drive()
                self.assert_above_the_question(drive, user, not_ready,
                                               "No such file or directory", ending, status)


if __name__ == "__main__":
    unittest.main()
