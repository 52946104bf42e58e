"""A name that holds bytes a terminal takes as controls changes nothing on the
terminal: the summary's File: line and standard error's reason lines show each
such byte as \\xHH (ESC, BEL, line ends always; in a UTF-8 locale also C1
controls and bytes that are no UTF-8, in any other locale 80h to 9Fh). Every
other name is shown as it is."""
import os
import unittest

from drive_runs import SUCCESS, filler, run_to_end
from harness import plain_msa, scratch_dir

HOSTILE = b"\x1b]0;owned\x07\x1b[2J\r\ngame.msa"
HOSTILE_SHOWN = b"\\x1B]0;owned\\x07\\x1B[2J\\x0D\\x0Agame.msa"
# No byte of these may reach the terminal from a name.
CONTROLS = bytes(range(0x20)).replace(b"\r", b"").replace(b"\n", b"") + b"\x7f"


def file_line(shown):
    return b"File:             " + shown + b"\r\n"


class HostileNames(unittest.TestCase):
    def setUp(self):
        scratch = scratch_dir()
        self.addCleanup(scratch.cleanup)
        self.dir = os.fsencode(scratch.name)
        self.drive = os.path.join(self.dir, b"drive.img")
        with open(self.drive, "wb") as out:
            out.write(filler())

    def image(self, name):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as out:
            out.write(plain_msa())
        return path

    def run_with(self, image, drive=None, locale="C.UTF-8", keys=b""):
        return run_to_end([image, "/C"], keys=keys, env={"KESTRIN_DRIVE_A": drive or self.drive,
                                              "LC_ALL": locale})

    def assert_no_controls(self, text):
        for line in text.split(b"\r\n"):
            self.assertFalse(any(byte in CONTROLS for byte in line), line)

    def test_file_line_of_a_hostile_name(self):
        screen, _, status = self.run_with(self.image(HOSTILE))
        self.assertEqual(0, status)
        self.assertIn(file_line(os.path.join(self.dir, HOSTILE_SHOWN)), screen)
        self.assert_no_controls(screen)
        self.assertTrue(screen.endswith(SUCCESS))

    def test_reason_line_of_a_hostile_drive_path(self):
        drive = os.path.join(self.dir, b"\x1b[31mgone\x07")
        screen, errors, status = self.run_with(self.image(b"game.msa"), drive, keys=b"A")
        self.assertEqual(1, status)
        self.assertIn(b"kestrin: drive A: " + os.path.join(self.dir, b"\\x1B[31mgone\\x07")
                      + b": No such file or directory\n", errors)
        self.assertNotIn(b"\x1b", errors)
        self.assertNotIn(b"\x07", errors)

    def test_by_locale(self):
        # (name, locale, as shown)
        cases = [
            (b"\xc2\x9b2Jgame.msa", "C.UTF-8", b"\\xC2\\x9B2Jgame.msa"),
            (b"\xc2\x9b2Jgame.msa", "C", b"\xc2\\x9B2Jgame.msa"),
            (b"\x9b2Jgame.msa", "C.UTF-8", b"\\x9B2Jgame.msa"),
            (b"\x9b2Jgame.msa", "C", b"\\x9B2Jgame.msa"),
            (b"Spiel \xc3\xbc.msa", "C.UTF-8", b"Spiel \xc3\xbc.msa"),
            (b"Spiel \xfc.msa", "C.UTF-8", b"Spiel \\xFC.msa"),
            (b"Spiel \xfc.msa", "C", b"Spiel \xfc.msa"),
        ]
        for name, locale, shown in cases:
            with self.subTest(name=name, locale=locale):
                image = self.image(name)
                screen, _, status = self.run_with(image, locale=locale)
                os.remove(image)
                self.assertEqual(0, status)
                self.assertIn(file_line(os.path.join(self.dir, shown)), screen)


if __name__ == "__main__":
    unittest.main()
