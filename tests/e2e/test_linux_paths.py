"""Image paths as a Linux user types them, against the real program: paths
from the root, long names with blanks and dots, long directories taken whole,
only regular files taken as images, read-only images, and images the user
may not read."""
import os
import shutil
import stat
import subprocess
import unittest

from harness import (KESTRIN, PATIENCE, banner, confirm_echo, confirm_prompt, own_file_system,
                     plain_msa, run_plain, scratch_dir, summary)

SUCCESS = b"Operation successful.\r\n"
ABORTED = b"Operation aborted.\r\n\r\n"
ACCESS_DENIED = (b"Access denied (File write protected)\r\n\r\n"
                 b"Program terminated abnormally.\r\n")
DIR_TOO_LONG = (b"Image directory too long, at most 4095 characters are accepted.\r\n\r\n"
                b"Program terminated abnormally\r\n")
PATH_TOO_LONG = (b"Image path too long, at most 4095 characters are accepted.\r\n\r\n"
                 b"Program terminated abnormally\r\n")
TOO_MANY = (b"Too many parameters, at most 65535 are accepted.\r\n\r\n"
            b"Program terminated abnormally\r\n")
DISKETTE = 737280
STRACE = shutil.which("strace")


def write(path, data, mode=None):
    with open(path, "wb") as out:
        out.write(data)
    if mode is not None:
        os.chmod(path, mode)


def read(path):
    with open(path, "rb") as source:
        return source.read()


def blank_diskette(path):
    with open(path, "wb") as blank:
        blank.truncate(DISKETTE)


def declined(opened, last=0):
    """The screen of a run that shows the summary of the file opened and is
    answered N."""
    return (banner() + summary(opened=opened, last=last) + confirm_prompt() + confirm_echo(b"N") +
            ABORTED)


def written_sides(target, last):
    """The first track sides of a 9-sector, two-sided diskette image."""
    return read(target)[:(last + 1) * 2 * 4608]


def expected_sides(last):
    return b"".join(bytes([track * 2 + side]) * 4608
                    for track in range(last + 1) for side in range(2))


def opened_paths(args, cwd, needle):
    """The calls by which the program asked the system to open a path that
    holds needle, or None when strace is not there to tell."""
    if STRACE is None:
        return None
    with scratch_dir() as log_dir:
        log = os.path.join(log_dir, "trace")
        subprocess.run([STRACE, "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", log,
                        KESTRIN, *args], cwd=cwd, input=b"", stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        with open(log, errors="replace") as trace:
            return [line for line in trace if needle in line]


class Paths(unittest.TestCase):
    def setUp(self):
        self._scratch = scratch_dir()
        self.dir = self._scratch.name
        self.target = os.path.join(self.dir, "drive-a.img")
        blank_diskette(self.target)
        self.env = {"KESTRIN_DRIVE_A": self.target}

    def tearDown(self):
        self._scratch.cleanup()

    def test_an_absolute_path_writes_the_image(self):
        os.mkdir(os.path.join(self.dir, "disks"))
        image = os.path.join(self.dir, "disks", "game.msa")
        write(image, plain_msa(last=2))
        self.assertTrue(image.startswith("/"))
        output, status = run_plain([image, "/C"], cwd="/", env=self.env)
        self.assertEqual(status, 0, output)
        self.assertTrue(output.startswith(banner() + summary(opened=image, last=2)), output)
        self.assertTrue(output.endswith(SUCCESS), output)
        self.assertEqual(written_sides(self.target, 2), expected_sides(2))

    def test_long_names_are_not_cut(self):
        write(os.path.join(self.dir, "spacegame_disk1.msa"), plain_msa(last=1))
        write(os.path.join(self.dir, "spacegam.msa"), plain_msa(last=0))
        for typed in ("spacegame_disk1", "spacegame_disk1.msa", "SpaceGame_Disk1.MSA"):
            with self.subTest(typed=typed):
                self.assertEqual(run_plain([typed], keys=b"n", cwd=self.dir, env=self.env),
                                 (declined("spacegame_disk1.msa", last=1), 1))
        self.assertEqual(run_plain(["spacegam"], keys=b"n", cwd=self.dir, env=self.env),
                         (declined("spacegam.msa", last=0), 1))

    def test_a_name_may_hold_blanks_and_dots(self):
        write(os.path.join(self.dir, "my game.msa"), plain_msa(last=1))
        write(os.path.join(self.dir, "game.v2.msa"), plain_msa(last=3))
        os.mkdir(os.path.join(self.dir, "old disks.d"))
        write(os.path.join(self.dir, "old disks.d", "My Game.Msa"), plain_msa(last=2))
        cases = [
            ("my game", "my game.msa", 1),
            ("my game.msa", "my game.msa", 1),
            ("game.v2.msa", "game.v2.msa", 3),
            ("game.v2.dat", "game.v2.msa", 3),
            ("old disks.d/my game", "old disks.d/My Game.Msa", 2),
        ]
        for typed, shown, last in cases:
            with self.subTest(typed=typed):
                self.assertEqual(run_plain([typed], keys=b"n", cwd=self.dir, env=self.env),
                                 (declined(shown, last=last), 1))
        output, status = run_plain(["my game", "/C"], cwd=self.dir, env=self.env)
        self.assertEqual(status, 0, output)
        self.assertEqual(written_sides(self.target, 1), expected_sides(1))

    def test_a_long_directory_is_taken_whole(self):
        """A directory part that DOS would cut at 67 characters names another
        existing directory when cut; the host takes it whole."""
        long_dir = "d" * 67 + "e"
        cut_dir = "d" * 67
        for directory, last in ((long_dir, 1), (cut_dir, 0)):
            os.mkdir(os.path.join(self.dir, directory))
            write(os.path.join(self.dir, directory, "game.msa"), plain_msa(last=last))
        output, status = run_plain([long_dir + "/game", "/C"], cwd=self.dir, env=self.env)
        self.assertEqual(status, 0, output)
        self.assertTrue(output.startswith(banner() + summary(opened=long_dir + "/game.msa", last=1)))
        self.assertEqual(written_sides(self.target, 1), expected_sides(1))

    def test_refusals_come_before_any_open(self):
        """A directory or a path past PATH_MAX, or more parameters than the
        program counts: refused, and no image file is ever opened."""
        write(os.path.join(self.dir, "GAME.MSA"), plain_msa())
        cases = [
            (["d" * 4095 + "/game", "/C"], DIR_TOO_LONG),
            (["game" + "." * 4092, "/C"], PATH_TOO_LONG),
            (["GAME"] + ["/X"] * 69998 + ["/C"], TOO_MANY),
        ]
        for args, message in cases:
            with self.subTest(length=len(args[0]), count=len(args)):
                self.assertEqual(run_plain(args, cwd=self.dir, env=self.env),
                                 (banner() + message, 255))
                self.assertEqual(read(self.target), bytes(DISKETTE))
                opened = opened_paths(args, self.dir, "GAME.MSA")
                if opened is not None:
                    self.assertEqual(opened, [])
        # The same trace does see the opening of an accepted image.
        opened = opened_paths(["game", "/C"], self.dir, "GAME.MSA")
        if opened is not None:
            self.assertNotEqual(opened, [])


class OnlyRegularFiles(unittest.TestCase):
    """A FIFO, a device, a socket or a directory named as the image is refused
    at once with code 5, before any read and without blocking."""

    def test_fifo_is_refused_at_once(self):
        with scratch_dir() as top:
            # No program ever opens the FIFO for writing: an open or read that
            # blocked on it would never return, so the run's end is the proof.
            os.mkfifo(os.path.join(top, "game.msa"))
            self.assertEqual(run_plain(["game", "/C"], cwd=top, timeout=PATIENCE),
                             (banner() + ACCESS_DENIED, 5))

    def test_devices_sockets_and_directories_are_refused(self):
        import socket
        with scratch_dir() as top:
            os.mkdir(os.path.join(top, "dir.msa"))
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(os.path.join(top, "socket.msa"))
            listener.listen(1)
            os.symlink("/dev/zero", os.path.join(top, "zero.msa"))
            os.symlink("/dev/tty", os.path.join(top, "tty.msa"))
            names = ["dir", "socket", "zero", "tty"]
            for block in ("/dev/loop0", "/dev/sda", "/dev/vda", "/dev/nvme0n1"):
                if os.path.exists(block) and stat.S_ISBLK(os.stat(block).st_mode):
                    os.symlink(block, os.path.join(top, "block.msa"))
                    names.append("block")
                    break
            try:
                for typed in names:
                    with self.subTest(typed=typed):
                        self.assertEqual(run_plain([typed, "/C"], cwd=top, timeout=PATIENCE),
                                         (banner() + ACCESS_DENIED, 5))
            finally:
                listener.close()


class ReadOnlyImages(unittest.TestCase):
    """The image is opened for reading only: a normal user writes an image
    that no one may write, and is refused one that he may not read."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("taking a normal user's identity needs root")
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv (util-linux) is not installed")
        self._scratch = scratch_dir()
        self.addCleanup(self._scratch.cleanup)
        self.dir = self._scratch.name
        own_file_system(self, self.dir)
        os.chmod(self.dir, 0o755)
        # The program is copied where that user may run it from.
        self.program = os.path.join(self.dir, "kestrin")
        shutil.copy(KESTRIN, self.program)
        os.chmod(self.program, 0o755)
        self.target = os.path.join(self.dir, "drive-a.img")
        blank_diskette(self.target)
        os.chmod(self.target, 0o666)

    def as_nobody(self, args):
        done = subprocess.run(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self.program, *args],
            input=b"", stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir,
            env={"KESTRIN_DRIVE_A": self.target, "PATH": os.environ.get("PATH", "")},
            timeout=60)
        return done.stdout, done.returncode

    def test_a_read_only_image_is_written_by_a_normal_user(self):
        image = os.path.join(self.dir, "game.msa")
        write(image, plain_msa(last=2), mode=0o444)
        before = os.stat(image)
        output, status = self.as_nobody(["game", "/C"])
        self.assertEqual(status, 0, output)
        self.assertTrue(output.endswith(SUCCESS), output)
        self.assertEqual(written_sides(self.target, 2), expected_sides(2))
        after = os.stat(image)
        self.assertEqual((before.st_mtime_ns, stat.S_IMODE(before.st_mode)),
                         (after.st_mtime_ns, stat.S_IMODE(after.st_mode)))
        self.assertEqual(read(image), plain_msa(last=2))

    def test_an_image_the_user_may_not_read_is_code_5(self):
        write(os.path.join(self.dir, "secret.msa"), plain_msa(), mode=0o600)
        self.assertEqual(self.as_nobody(["secret", "/C"]), (banner() + ACCESS_DENIED, 5))
        self.assertEqual(read(self.target), bytes(DISKETTE))


if __name__ == "__main__":
    unittest.main()
