"""The heading "Confirm operation:" on light and dark terminals. Where keys and
screen are the same terminal and colour is on, the program asks the terminal
for its background once, just before the heading, waits a short while at
most, and takes the yellow that reads on it. A silent terminal costs that
short wait and gets bright yellow; keys typed meanwhile are kept, pauses
included; an answer that comes late is no key, also at a disk prompt where
its "r" would be Retry."""
import os
import re
import time
import unittest

from harness import (BACKGROUND_QUESTION, DARK_YELLOW, GREY, PATIENCE, WHITE, YELLOW,
                     TerminalRun, background_answer, banner, confirm_echo, confirm_prompt,
                     plain_msa, scratch_dir, summary)

HEADING = b"Confirm operation:"
ABORTED = b"Operation aborted.\r\n\r\n"
TERMINATED = b"Program terminated.\r\n\r\n"
# The program waits at most 100 ms; the rest is room for a busy machine.
SILENT_PATIENCE = 0.5
WHITE_BACKGROUND = b"rgb:ffff/ffff/ffff"
BLACK_BACKGROUND = b"rgb:0000/0000/0000"


def rgb(value):
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


# The 16 colours of each terminal's default palette, as they ship.
XTERM = [rgb(c) for c in (0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD,
                          0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF,
                          0x00FFFF, 0xFFFFFF)]
VTE_TANGO = [rgb(c) for c in (0x000000, 0xCC0000, 0x4E9A06, 0xC4A000, 0x3465A4, 0x75507B,
                              0x06989A, 0xD3D7CF, 0x555753, 0xEF2929, 0x8AE234, 0xFCE94F,
                              0x729FCF, 0xAD7FA8, 0x34E2E2, 0xEEEEEC)]
VTE_GNOME = [rgb(c) for c in (0x171421, 0xC01C28, 0x26A269, 0xA2734C, 0x12488B, 0xA347BA,
                              0x2AA1B3, 0xD0CFCC, 0x5E5C64, 0xF66151, 0x33DA7A, 0xE9AD0C,
                              0x2A7BDE, 0xC061CB, 0x33C7DE, 0xFFFFFF)]
LINUX_CONSOLE = [rgb(c) for c in (0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                  0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                  0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF)]
PALETTES = {"xterm": XTERM, "VTE Tango": VTE_TANGO, "VTE GNOME": VTE_GNOME}


def colour_256(index, base16):
    """The 256-colour palette of xterm and VTE over a terminal's first 16."""
    if index < 16:
        return base16[index]
    if index < 232:
        levels = (0, 95, 135, 175, 215, 255)
        index -= 16
        return (levels[index // 36], levels[index // 6 % 6], levels[index % 6])
    grey = 8 + 10 * (index - 232)
    return (grey, grey, grey)


def foreground_at(shown, position, base16, default):
    """The foreground in force at position, from every SGR sequence before it
    (a bold normal colour shows bright, as xterm's boldColors has it)."""
    colour, bold = None, False
    for match in re.finditer(rb"\x1b\[([0-9;]*)m", shown[:position]):
        numbers = [int(n) if n else 0 for n in match.group(1).split(b";")]
        i = 0
        while i < len(numbers):
            n = numbers[i]
            if n == 0:
                colour, bold = None, False
            elif n == 1:
                bold = True
            elif n == 22:
                bold = False
            elif n == 39:
                colour = None
            elif 30 <= n <= 37:
                colour = n - 30
            elif 90 <= n <= 97:
                colour = n - 90 + 8
            elif n == 38 and numbers[i + 1:i + 2] == [5]:
                colour = ("256", numbers[i + 2])
                i += 2
            elif n == 38 and numbers[i + 1:i + 2] == [2]:
                colour = ("rgb", tuple(numbers[i + 2:i + 5]))
                i += 4
            i += 1
    if colour is None:
        return default
    if isinstance(colour, int):
        return base16[colour + 8 if bold and colour < 8 else colour]
    kind, value = colour
    return colour_256(value, base16) if kind == "256" else value


def luminance(colour):
    def linear(channel):
        c = channel / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(one, other):
    a, b = sorted((luminance(one) + 0.05, luminance(other) + 0.05))
    return b / a


def background_of(answer_text):
    """The 8-bit colour of an rgb:R/G/B answer text."""
    parts = answer_text.split(b":")[1].split(b"/")
    return tuple(round(int(p, 16) * 255 / (16 ** len(p) - 1)) for p in parts)


class HeadingColour(unittest.TestCase):
    def setUp(self):
        try:
            os.close(os.openpty()[0])
        except OSError:
            self.skipTest("no pseudo-terminals on this machine")
        self._scratch = scratch_dir()
        self.addCleanup(self._scratch.cleanup)
        self.top = self._scratch.name
        with open(os.path.join(self.top, "GAME.MSA"), "wb") as image:
            image.write(plain_msa())
        self.env = {"KESTRIN_DRIVE_A": os.path.join(self.top, "no-drive-here")}

    def start(self, answer=None, env=None):
        run = TerminalRun(["GAME"], cwd=self.top, env=dict(self.env, **(env or {})), answer=answer)
        self.addCleanup(run.close)
        return run

    def shown(self, yellow=YELLOW):
        return banner(coloured=True) + summary() + confirm_prompt(coloured=True, yellow=yellow)

    def answered_in_time(self, answer, yellow):
        """A run whose terminal answers as soon as it is asked, at the prompt.
        A machine too busy to answer within the program's 100 ms makes it
        keep bright yellow; such a run is tried again, twice at most."""
        for _ in range(3):
            run = self.start(answer=answer)
            run.read_until(b"[ESC]" + GREY + b") ")
            if bytes(run.output) == self.shown(yellow):
                return run
            run.close()
        self.assertEqual(bytes(run.output), self.shown(yellow))
        return run

    def assert_readable(self, run, background, palettes=PALETTES):
        output = bytes(run.output)
        at = output.index(HEADING)
        default = (0, 0, 0) if luminance(background) > 0.5 else (255, 255, 255)
        for name, base16 in palettes.items():
            shown_in = foreground_at(output, at, base16, default)
            self.assertGreaterEqual(contrast(shown_in, background), 3.0,
                                    f"heading {shown_in} on {background} in {name}'s palette")

    def test_light_and_dark_backgrounds(self):
        # (terminal's scheme, its answer, terminator, the yellow expected)
        cases = [
            ("xterm black on white", WHITE_BACKGROUND, b"\x1b\\", DARK_YELLOW),
            ("xterm white on black", BLACK_BACKGROUND, b"\x1b\\", YELLOW),
            ("answer ended by BEL", WHITE_BACKGROUND, b"\x07", DARK_YELLOW),
            ("short parts", b"rgb:f/f/f", b"\x07", DARK_YELLOW),
            ("Solarized light", b"rgb:fdfd/f6f6/e3e3", b"\x1b\\", DARK_YELLOW),
            ("light yellow", b"rgb:ffff/ffff/dddd", b"\x1b\\", DARK_YELLOW),
            ("Tango dark", b"rgb:2e2e/3434/3636", b"\x1b\\", YELLOW),
            ("Solarized dark", b"rgb:0000/2b2b/3636", b"\x1b\\", YELLOW),
            ("GNOME dark", b"rgb:1717/1414/2121", b"\x1b\\", YELLOW),
        ]
        for name, colour, terminator, yellow in cases:
            with self.subTest(name):
                run = self.answered_in_time(background_answer(colour, terminator), yellow)
                self.assertEqual(run.output.count(BACKGROUND_QUESTION), 1)
                self.assert_readable(run, background_of(colour))
                # Keys after the answer are read as typed.
                run.send(b"\x1b[Bn")
                self.assertEqual(run.wait(), 1)
                self.assertEqual(bytes(run.output),
                                 self.shown(yellow) + confirm_echo(b"N", True) + ABORTED)

    def test_silent_terminal_prompt_at_once_in_bright_yellow(self):
        run = self.start()
        asked = run.read_until(BACKGROUND_QUESTION)
        heading_seen = run.read_until(HEADING)
        self.assertLess(heading_seen - asked, SILENT_PATIENCE)
        run.read_start(self.shown())
        # Such a terminal is the Linux console, whose background is black.
        self.assert_readable(run, (0, 0, 0), {"Linux console": LINUX_CONSOLE, **PALETTES})
        run.send(b"n")
        self.assertEqual(run.wait(), 1)
        self.assertEqual(bytes(run.output), self.shown() + confirm_echo(b"N", True) + ABORTED)

    def test_keys_typed_around_the_question_are_kept(self):
        # (name, keys typed before the question, at once after it); the N
        # that answers the prompt is among them. A black background keeps
        # bright yellow, answered in time or not.
        answer = background_answer(BLACK_BACKGROUND)
        cases = [
            ("typed ahead, silent terminal", b"\x1b[Azn", b""),
            ("during the wait, silent terminal", b"", b"\x1b[Azn"),
            ("before the answer", b"", b"\x1b[Azn" + answer),
            ("after the answer", b"", answer + b"\x1b[Azn"),
            ("on both sides of the answer", b"q", b"\x1b[B" + answer + b"zn"),
        ]
        for name, before, after in cases:
            with self.subTest(name):
                run = self.start()
                if before:
                    run.read_start(banner(coloured=True))
                    run.send(before)
                run.read_until(BACKGROUND_QUESTION)
                if after:
                    run.send(after)
                self.assertEqual(run.wait(), 1)
                self.assertEqual(bytes(run.output),
                                 self.shown() + confirm_echo(b"N", True) + ABORTED)

    def test_lone_escape_typed_during_the_wait_stays_escape(self):
        # ESC, then a key a pause later: two keys, not Alt with the second,
        # though both came while the program waited for the answer.
        for answer in (None, background_answer(WHITE_BACKGROUND)):
            with self.subTest(answered=answer is not None):
                run = self.start()
                run.read_until(BACKGROUND_QUESTION)
                run.send(b"\x1b")
                time.sleep(0.07)
                run.send(b"x" + (answer or b""))
                self.assertEqual(run.wait(), 1)
                self.assertTrue(bytes(run.output).endswith(b") " + TERMINATED), bytes(run.output))

    def test_late_answer_is_no_key(self):
        """The answer comes after the wait: at the confirmation and at a disk
        prompt, where Alt+] and then its "r" would have been Retry."""
        diskette = os.path.join(self.top, "read-only.img")
        with open(diskette, "wb") as medium:
            medium.truncate(737280)
        os.chmod(diskette, 0o444)
        run = self.start(env={"KESTRIN_DRIVE_A": diskette})
        run.read_start(self.shown())
        run.send(background_answer(WHITE_BACKGROUND))
        self.assertEqual(run.shown_within(0.3), b"", "the late answer was taken as keys")
        run.send(b"y")
        run.read_until(b"Disk write protected\r\n")
        run.read_until(b"R" + GREY + b") ")
        self.assertEqual(run.shown_within(0.2), b"")
        for late in (background_answer(BLACK_BACKGROUND, b"\x07"),
                     background_answer(b"rgb:ffff/ffff/ffff")):
            run.send(late)
            self.assertEqual(run.shown_within(0.3), b"", "the late answer was taken as keys")
        run.send(b"a")
        self.assertEqual(run.wait(), 1)
        output = bytes(run.output)
        self.assertEqual(output.count(b"Disk write protected"), 1, output)
        self.assertTrue(output.endswith(WHITE + b"A" + GREY + b"\r\n" + ABORTED), output)

    def test_not_asked(self):
        """No question where no heading is shown, where colour is off, or
        where the answer would not come back to the program's keys."""
        cases = [
            ("colour off", ["GAME"], dict(env={"NO_COLOR": "1"}), b"n"),
            ("a dumb terminal", ["GAME"], dict(env={"TERM": "dumb"}), b"n"),
            ("keys from a pipe", ["GAME"], dict(keys_from_terminal=False), b"n"),
            ("screen on a pipe", ["GAME"], dict(screen_on_terminal=False), b"n"),
            ("no heading: /C", ["GAME", "/C"], {}, b"a"),
            ("no heading: usage", [], {}, b""),
        ]
        for name, args, options, keys in cases:
            with self.subTest(name):
                options = dict(options)
                options["env"] = dict(self.env, **options.get("env", {}))
                with TerminalRun(args, cwd=self.top, **options) as run:
                    if keys:
                        run.read_until(b"Extract to drive  A:")
                        time.sleep(0.2)
                        run.send(keys)
                        run.close_keys()
                    run.wait(PATIENCE)
                    self.assertNotIn(BACKGROUND_QUESTION, bytes(run.output))
                    self.assertNotIn(b"\x1b]", bytes(run.output))


if __name__ == "__main__":
    unittest.main()
