"""The command line of the real program, without a terminal: usage and help
texts, the drive argument, how argv becomes parameters, the refusal of an
image path that is too long and of more parameters than the program counts."""
import os
import subprocess
import unittest

from harness import (KESTRIN, PATIENCE, TerminalRun, banner, confirm_echo, confirm_prompt,
                     plain_msa, program_env, run_plain, scratch_dir, summary)

USAGE = b"Usage  : KESTRIN [filename] ([drive:]) ([/option .. /option])\r\n\r\n"
HINT = b"Type KESTRIN /H for more details"
OPTIONS = (b"Options: /A Abort immediately if an error occurred\r\n"
           b"         /C Skip confirmation\r\n"
           b"         /V Verify each track after writing it\r\n"
           b"         /F Format each track before writing it\r\n"
           b"\r\n"
           b"Default floppy drive = A:\r\n")
HOST_LINES = (b"\r\n"
              b"Drives : A: is $KESTRIN_DRIVE_A, default /dev/fd0\r\n"
              b"         B: is $KESTRIN_DRIVE_B, default /dev/fd1\r\n"
              b"More   : kestrin --version, man kestrin\r\n")
BAD_DRIVE = (b"Invalid drive, only A: and B: are accepted.\r\n\r\n"
             b"Program terminated abnormally\r\n")
NOT_FOUND = b"File not found\r\n\r\nProgram terminated abnormally.\r\n"
PATH_NOT_FOUND = b"Path not found\r\n\r\nProgram terminated abnormally.\r\n"
TOO_LONG = (b"Image path too long, at most 4095 characters are accepted.\r\n\r\n"
            b"Program terminated abnormally\r\n")
TOO_MANY = (b"Too many parameters, at most 65535 are accepted.\r\n\r\n"
            b"Program terminated abnormally\r\n")
ABORTED = b"Operation aborted.\r\n\r\n"


class UsageAndDrive(unittest.TestCase):
    def test_texts_and_statuses(self):
        cases = [
            ([], banner() + USAGE + HINT, 0),
            (["/h", "x", "b:"], banner() + USAGE + OPTIONS, 0),
            (["/Help"], banner() + USAGE + OPTIONS, 0),
            (["/x"], banner() + USAGE + HINT, 0),
            (["/", "b:"], banner() + USAGE + HINT, 0),
            (["GAME", "b:"], banner() + BAD_DRIVE, 255),
            (["GAME", "C:", "/A"], banner() + BAD_DRIVE, 255),
        ]
        with scratch_dir() as empty:
            for args, expected, status in cases:
                with self.subTest(args=args):
                    self.assertEqual(run_plain(args, cwd=empty), (expected, status))


class IgnoredParameters(unittest.TestCase):
    """A parameter the program's rules pass over is still passed over, and
    the drive is still A:, but standard error says so, once the banner's
    empty line is shown and before the summary: on a pipe of its own, on
    the one the screen goes to, and on the screen's own terminal."""
    DRIVE_RULE = "the drive is A: or B:, as the second parameter"

    def setUp(self):
        scratch = scratch_dir()
        self.addCleanup(scratch.cleanup)
        self.top = scratch.name
        with open(os.path.join(self.top, "GAME.MSA"), "wb") as image:
            image.write(plain_msa())
        self.drives = {}
        for letter in "AB":
            self.drives[letter] = os.path.join(self.top, f"drive-{letter}.img")
            with open(self.drives[letter], "wb") as drive:
                drive.write(bytes(737280))
        self.env = {"KESTRIN_DRIVE_A": self.drives["A"], "KESTRIN_DRIVE_B": self.drives["B"],
                    "NO_COLOR": "1"}

    def run_piped(self, args, together):
        done = subprocess.run([KESTRIN, *args], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT if together else subprocess.PIPE,
                              stdin=subprocess.DEVNULL, cwd=self.top, timeout=PATIENCE,
                              env=program_env(self.env))
        return done.stdout, done.stderr, done.returncode

    def run_on_terminal(self, args):
        with TerminalRun(args, cwd=self.top, env=self.env, reasons_on_terminal=True) as run:
            status = run.wait()
            return bytes(run.output), status

    def written(self, letter):
        with open(self.drives[letter], "rb") as drive:
            return any(drive.read())

    def test_said_between_the_banner_and_the_summary(self):
        cases = [
            (["GAME", "B", "/C"], [f'"B" ignored: {self.DRIVE_RULE}']),
            (["GAME", "/C", "B:"], [f'"B:" ignored: {self.DRIVE_RULE}']),
            (["GAME", "disk2", "/C"], [f'"disk2" ignored: {self.DRIVE_RULE}']),
            (["GAME", "/C", "/Q", "-h"],
             ['"/Q" ignored: the switches are /A, /C, /V and /F',
              '"-h" ignored: /H shows the options only as the first parameter']),
        ]
        screen, reasons, status = self.run_piped(["GAME", "/C"], together=False)
        self.assertEqual((reasons, status), (b"", 0))
        start = banner()
        self.assertTrue(screen.startswith(start + b"File:"), screen)
        for args, said in cases:
            with self.subTest(args=args):
                for letter in "AB":
                    with open(self.drives[letter], "wb") as drive:
                        drive.write(bytes(737280))
                lines = [b"kestrin: " + line.encode() for line in said]
                apart, reasons, status = self.run_piped(args, together=False)
                self.assertEqual((apart, status), (screen, 0))
                self.assertEqual(reasons, b"".join(line + b"\n" for line in lines))
                self.assertTrue(self.written("A"), "drive A: was not written")
                self.assertFalse(self.written("B"), "drive B: was written")
                together, _, status = self.run_piped(args, together=True)
                self.assertEqual(together, start + reasons + screen[len(start):])
                shown, status = self.run_on_terminal(args)
                self.assertEqual(status, 0)
                self.assertEqual(shown, start + b"".join(line + b"\r\n" for line in lines)
                                 + screen[len(start):])


class ArgvToParameters(unittest.TestCase):
    """Each argv element is one parameter, as the shell split it: blanks and
    control characters inside an argument stay in it, so none of these names
    a drive; each leads to opening a file that is not there."""

    def test_each_argument_is_one_parameter(self):
        cases = [
            ["GAME b:"],
            ["GAME\tb:"],
            ["GAME\x1fb:"],
            ["GAME\r\nb:"],
            ["  GAME  ", "  b:  "],
            ["GAME", "x", "b:"],
            ["GAME", '"b:"'],
            ["GAME", " b:"],
            ["GAME\x7fb:"],
            ["GAME\xa0b:"],
            ["", "/h"],
        ]
        with scratch_dir() as empty:
            for args in cases:
                with self.subTest(args=args):
                    self.assertEqual(run_plain(args, cwd=empty), (banner() + NOT_FOUND, 2))
            # A blank before a slash makes a directory " ", which is not there.
            for args in ([" /h"], ["\t/h"]):
                with self.subTest(args=args):
                    self.assertEqual(run_plain(args, cwd=empty), (banner() + PATH_NOT_FOUND, 3))

    def test_a_second_argument_is_the_drive_only_when_it_is_one(self):
        with scratch_dir() as empty:
            self.assertEqual(run_plain(["GAME", "b:"], cwd=empty), (banner() + BAD_DRIVE, 255))
            self.assertEqual(run_plain(["", "b:"], cwd=empty), (banner() + BAD_DRIVE, 255))


class HostOptions(unittest.TestCase):
    """-h and --help show the options as /H does and then where the drives
    are; --version the banner line alone. /H, /? and /x show what they always
    have, byte for byte."""

    def test_long_options(self):
        with scratch_dir() as empty:
            for args in (["-h"], ["--help"], ["--help", "b:", "x"]):
                with self.subTest(args=args):
                    self.assertEqual(run_plain(args, cwd=empty),
                                     (banner() + USAGE + OPTIONS + HOST_LINES, 0))
            for args in (["/H"], ["/h", "GAME"], ["/Help"]):
                with self.subTest(args=args):
                    self.assertEqual(run_plain(args, cwd=empty), (banner() + USAGE + OPTIONS, 0))
            for args in (["/?"], ["/x"], ["/x", "/C"], ["/"]):
                with self.subTest(args=args):
                    self.assertEqual(run_plain(args, cwd=empty), (banner() + USAGE + HINT, 0))
            for args in (["--version"], ["--version", "GAME", "/C"]):
                with self.subTest(args=args):
                    self.assertEqual(run_plain(args, cwd=empty),
                                     (b"Kestrin v.1.0b by R.V.\r\n", 0))

    def test_other_arguments_with_a_minus_sign_are_images(self):
        with scratch_dir() as empty:
            for args in (["-H"], ["--HELP"], ["-version"], ["-"]):
                with self.subTest(args=args):
                    self.assertEqual(run_plain(args, cwd=empty), (banner() + NOT_FOUND, 2))


class ImagePathLength(unittest.TestCase):
    """On the host a path is as long as Linux takes it: a first parameter of
    more than PATH_MAX - 1 (4095) characters is refused before any file is
    opened, and anything shorter is opened whole, never cut."""

    def test_long_paths_are_opened_whole_and_refused_past_path_max(self):
        with scratch_dir() as top:
            # Nested directories of 250 characters: 16 of them make 4016.
            directory = "/".join(["d" * 249] * 16) + "/"
            os.makedirs(os.path.join(top, directory))
            with open(os.path.join(top, directory, "GAME.MSA"), "wb") as image:
                image.write(plain_msa())
            name = directory.encode() + b"GAME"
            longest = directory + "game.x" + "x" * (4095 - len(directory) - 6)
            accepted = (banner() + summary(name=name.decode()) + confirm_prompt() +
                        confirm_echo(b"N") + ABORTED)
            cases = [
                (directory + "game.msa", accepted, 1),
                (longest, accepted, 1),
                (longest + "x", banner() + TOO_LONG, 255),
                (directory + "game.msa" + "x" * 300, banner() + TOO_LONG, 255),
                ("g" * 4096, banner() + TOO_LONG, 255),
                ("g" * 100000, banner() + TOO_LONG, 255),
            ]
            for typed, expected, status in cases:
                with self.subTest(length=len(typed)):
                    self.assertEqual(run_plain([typed], keys=b"n", cwd=top), (expected, status))


class ParameterCount(unittest.TestCase):
    """More parameters than the program counts in 16 bits are refused before
    anything else; up to that, every one is parsed, the last one too."""

    def test_seventy_thousand_parameters_are_refused(self):
        with scratch_dir() as top:
            with open(os.path.join(top, "GAME.MSA"), "wb") as image:
                image.write(plain_msa())
            for count in (65536, 65537, 70000):
                with self.subTest(count=count):
                    args = ["GAME"] + ["/X"] * (count - 2) + ["/C"]
                    self.assertEqual(run_plain(args, cwd=top), (banner() + TOO_MANY, 255))
            args = ["/H"] + ["/X"] * 69999
            self.assertEqual(run_plain(args, cwd=top), (banner() + TOO_MANY, 255))

    def test_the_last_of_65535_parameters_is_parsed(self):
        with scratch_dir() as top:
            with open(os.path.join(top, "GAME.MSA"), "wb") as image:
                image.write(plain_msa())
            target = os.path.join(top, "blank.img")
            with open(target, "wb") as blank:
                blank.truncate(737280)
            # A /C that was dropped would ask, and the end of the input would
            # end the run with ^C.
            args = ["GAME"] + ["/X"] * 65533 + ["/C"]
            output, status = run_plain(args, cwd=top, env={"KESTRIN_DRIVE_A": target})
            self.assertEqual(output[:len(banner() + summary())], banner() + summary())
            self.assertNotIn(b"Confirm operation", output)
            self.assertTrue(output.endswith(b"Operation successful.\r\n"), output[-200:])
            self.assertEqual(status, 0)


if __name__ == "__main__":
    unittest.main()
