"""The heading in a real xterm on a virtual display: with a black-on-white and a
white-on-black scheme, the pixels of "Confirm operation:" against those of the
background, as a user sees them; and an xterm that does not answer colour
questions, which keeps bright yellow."""
import collections
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from harness import DARK_YELLOW, GREY, KESTRIN, PATIENCE, YELLOW, plain_msa

NEEDED = ("xterm", "Xvfb", "xwd")
PROMPT_END = b"[ESC]" + GREY + b") "
HEADING = b"Confirm operation:"


def contrast(one, other):
    def luminance(colour):
        def linear(channel):
            c = channel / 255
            return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
        r, g, b = (linear(c) for c in colour)
        return 0.2126 * r + 0.7152 * g + 0.0722 * b
    a, b = sorted((luminance(one) + 0.05, luminance(other) + 0.05))
    return b / a


def screen_colours(xwd):
    """How many pixels of each colour a 24- or 32-bit XWD screenshot holds."""
    fields = struct.unpack(">25I", xwd[:100])
    header_size, byte_order, bits, line, width, height, colours = (
        fields[0], fields[7], fields[11], fields[12], fields[4], fields[5], fields[19])
    if bits != 32:
        raise unittest.SkipTest(f"the virtual display has {bits} bits a pixel")
    pixels = xwd[header_size + colours * 12:]
    order = "little" if byte_order == 0 else "big"
    count = collections.Counter()
    for y in range(height):
        row = pixels[y * line:y * line + width * 4]
        for x in range(0, width * 4, 4):
            value = int.from_bytes(row[x:x + 4], order) & 0xFFFFFF
            count[(value >> 16, (value >> 8) & 0xFF, value & 0xFF)] += 1
    return count


@unittest.skipUnless(all(shutil.which(tool) for tool in NEEDED),
                     "needs " + ", ".join(NEEDED) + " (Debian: xterm, xvfb, x11-apps)")
class InXterm(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display_server = subprocess.Popen(
            ["Xvfb", "-displayfd", "1", "-screen", "0", "640x400x24", "-nolisten", "tcp"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        number = cls.display_server.stdout.readline().strip()
        if not number:
            cls.display_server.kill()
            cls.display_server.wait()
            raise unittest.SkipTest("Xvfb did not start")
        cls.display = ":" + number.decode()

    @classmethod
    def tearDownClass(cls):
        cls.display_server.terminate()
        cls.display_server.wait()
        cls.display_server.stdout.close()

    def setUp(self):
        self._scratch = tempfile.TemporaryDirectory(prefix="kestrin-xterm-")
        self.addCleanup(self._scratch.cleanup)
        self.top = self._scratch.name
        with open(os.path.join(self.top, "GAME.MSA"), "wb") as image:
            image.write(plain_msa())

    def heading_in(self, background, foreground, resources=()):
        """The colours on the screen once xterm shows the prompt, and the
        bytes the program sent it."""
        self.runs = getattr(self, "runs", 0) + 1
        log = os.path.join(self.top, f"xterm-{self.runs}.log")
        env = dict(os.environ, DISPLAY=self.display, KESTRIN_DRIVE_A=os.path.join(self.top, "none"))
        env.pop("NO_COLOR", None)
        command = [arg for resource in resources for arg in ("-xrm", resource)]
        terminal = subprocess.Popen(
            ["xterm", "-geometry", "80x24+0+0", "-bg", background, "-fg", foreground,
             "-l", "-lf", log, *command, "-e", KESTRIN, "GAME"],
            cwd=self.top, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + PATIENCE
            sent = b""
            while PROMPT_END not in sent:
                if time.monotonic() > deadline or terminal.poll() is not None:
                    self.fail(f"no prompt in xterm; it was sent {sent!r}")
                time.sleep(0.1)
                if os.path.exists(log):
                    with open(log, "rb") as text:
                        sent = text.read()
            # Drawn a moment after it was read.
            time.sleep(0.3)
            shot = subprocess.run(["xwd", "-root", "-silent", "-display", self.display],
                                  stdout=subprocess.PIPE, check=True, timeout=PATIENCE).stdout
        finally:
            terminal.kill()
            terminal.wait()
        return screen_colours(shot), sent

    def heading_colour(self, colours, background, foreground):
        """The one colour on the screen besides the scheme's two and the
        display's black root window: the heading's."""
        others = [c for c in colours if c not in (background, foreground, (0, 0, 0))]
        self.assertEqual(len(others), 1, f"colours on the screen: {colours.most_common(6)}")
        return others[0]

    def test_readable_on_white_and_on_black(self):
        cases = [("white", "black", (255, 255, 255), (0, 0, 0)),
                 ("black", "white", (0, 0, 0), (255, 255, 255))]
        for background, foreground, back, fore in cases:
            with self.subTest(background):
                # xterm answers at once; a machine too busy for it to do so
                # within the program's 100 ms gets another try or two.
                for _ in range(3):
                    colours, sent = self.heading_in(background, foreground)
                    if (DARK_YELLOW if background == "white" else YELLOW) + HEADING in sent:
                        break
                self.assertEqual(sent.count(b"\x1b]11;?\x1b\\"), 1)
                heading = self.heading_colour(colours, back, fore)
                self.assertGreaterEqual(contrast(heading, back), 3.0,
                                        f"heading {heading} on {back}")

    def test_xterm_that_does_not_answer_keeps_bright_yellow(self):
        colours, sent = self.heading_in("white", "black", ["XTerm*allowColorOps: false"])
        self.assertIn(b"\x1b[93mConfirm operation:", sent)
        self.assertEqual(self.heading_colour(colours, (255, 255, 255), (0, 0, 0)), (255, 255, 0))


if __name__ == "__main__":
    unittest.main()
