"""The command line of the real program, without a terminal: usage and help
texts, the drive argument, how argv becomes parameters, and the refusal of an
image path that is too long."""
import os
import unittest

from harness import banner, confirm_echo, confirm_prompt, plain_msa, run_plain, scratch_dir, summary

USAGE = b"Usage  : KESTRIN [filename] ([drive:]) ([/option .. /option])\r\n\r\n"
HINT = b"Type KESTRIN /H for more details"
OPTIONS = (b"Options: /A Abort immediately if an error occurred\r\n"
           b"         /C Skip confirmation\r\n"
           b"         /V Verify each track after writing it\r\n"
           b"\r\n"
           b"Default floppy drive = A:\r\n")
BAD_DRIVE = (b"Invalid drive, only A: and B: are accepted.\r\n\r\n"
             b"Program terminated abnormally\r\n")
NOT_FOUND = b"File not found\r\n\r\nProgram terminated abnormally.\r\n"
TOO_LONG = (b"Image path too long, at most 79 characters are accepted.\r\n\r\n"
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


class ArgvToParameters(unittest.TestCase):
    """The argv words joined by one blank, split again at runs of characters
    0 to 32, no quoting. A second word b: is refused as a drive; anything else
    in these cases leads to opening a file that is not there."""

    def test_splitting(self):
        cases = [
            (["GAME b:"], BAD_DRIVE, 255),
            (["GAME\tb:"], BAD_DRIVE, 255),
            (["GAME\x1fb:"], BAD_DRIVE, 255),
            (["GAME\r\nb:"], BAD_DRIVE, 255),
            (["", "GAME", "", "b:"], BAD_DRIVE, 255),
            (["  GAME  ", "  b:  "], BAD_DRIVE, 255),
            (["GAME", "x", "b:"], NOT_FOUND, 2),
            (["GAME", '"b:"'], NOT_FOUND, 2),
            (["GAME\x7fb:"], NOT_FOUND, 2),
            (["GAME\xa0b:"], NOT_FOUND, 2),
        ]
        with scratch_dir() as empty:
            for args, expected, status in cases:
                with self.subTest(args=args):
                    self.assertEqual(run_plain(args, cwd=empty), (banner() + expected, status))

    def test_blanks_before_the_first_word(self):
        for args in ([" /h"], ["\t/h"], ["", "/h"]):
            with self.subTest(args=args):
                self.assertEqual(run_plain(args), (banner() + USAGE + OPTIONS, 0))


class ImagePathLength(unittest.TestCase):
    """A first parameter of more than 79 characters is refused before any file
    is opened. Every parameter here names the same valid image (a directory
    part of 67 characters, the name GAME, the typed extension dropped), so
    opening it, whole or cut, would show its summary."""

    def test_refused_beyond_79_characters(self):
        with scratch_dir() as top:
            directory = "d" * 66
            os.mkdir(os.path.join(top, directory))
            with open(os.path.join(top, directory, "GAME.MSA"), "wb") as image:
                image.write(plain_msa())
            accepted = banner() + summary() + confirm_prompt() + confirm_echo(b"N") + ABORTED
            cases = [
                (directory + "/game.msa" + "x" * 4, accepted, 1),
                (directory + "/game.msa" + "x" * 5, banner() + TOO_LONG, 255),
                (directory + "/game.msa" + "x" * 180, banner() + TOO_LONG, 255),
                (directory + "/game.msa" + "x" * 300, banner() + TOO_LONG, 255),
            ]
            for typed, expected, status in cases:
                with self.subTest(length=len(typed)):
                    self.assertEqual(run_plain([typed], keys=b"n", cwd=top), (expected, status))


if __name__ == "__main__":
    unittest.main()
