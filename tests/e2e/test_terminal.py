"""The real program on a terminal and on pipes: colours, raw keys and escape
sequences, Ctrl-C, the end of the input, ending signals, and the terminal
left as it was found."""
import os
import signal
import subprocess
import termios
import unittest

from harness import (GREY, KESTRIN, PATIENCE, WHITE, TerminalRun, banner, confirm_echo,
                     confirm_prompt, plain_msa, program_env, run_plain, scratch_dir, summary)

USAGE = b"Usage  : KESTRIN [filename] ([drive:]) ([/option .. /option])\r\n\r\n"
HINT_COLOURED = b"Type\x1b[1m KESTRIN /H\x1b[22;39m for more details"
HINT = b"Type KESTRIN /H for more details"
TERMINATED = b"Program terminated.\r\n\r\n"
ABORTED = b"Operation aborted.\r\n\r\n"
BREAK = b"^C\r\n"


def pty_available():
    try:
        master, slave = os.openpty()
    except OSError:
        return False
    os.close(master)
    os.close(slave)
    return True


needs_pty = unittest.skipUnless(pty_available(), "no pseudo-terminals on this machine")


class ImageAtHand(unittest.TestCase):
    """A valid image GAME.MSA in a scratch directory, and a drive A: that is
    not there, so that a run which goes past the prompt writes nothing."""

    def setUp(self):
        self._scratch = scratch_dir()
        self.top = self._scratch.name
        with open(os.path.join(self.top, "GAME.MSA"), "wb") as image:
            image.write(plain_msa())
        self.env = {"KESTRIN_DRIVE_A": os.path.join(self.top, "no-drive-here")}

    def tearDown(self):
        self._scratch.cleanup()


@needs_pty
class Colours(unittest.TestCase):
    def test_usage_on_a_terminal(self):
        # An empty NO_COLOR asks for nothing.
        for env in ({}, {"NO_COLOR": ""}, {"TERM": "linux"}):
            with self.subTest(env=env), TerminalRun([], env=env) as run:
                self.assertEqual(run.wait(), 0)
                self.assertEqual(bytes(run.output),
                                 banner(coloured=True) + USAGE + HINT_COLOURED + b"\r\n")
                self.assertEqual(run.modes(), run.modes_at_start)

    def test_no_colour(self):
        plain = banner() + USAGE + HINT
        cases = [
            ("NO_COLOR set", dict(env={"NO_COLOR": "1"}), plain + b"\r\n"),
            ("a dumb terminal", dict(env={"TERM": "dumb"}), plain + b"\r\n"),
            ("TERM unset", dict(env={"TERM": None}), plain + b"\r\n"),
            ("output to a pipe", dict(screen_on_terminal=False), plain),
        ]
        for name, options, expected in cases:
            with self.subTest(name), TerminalRun([], **options) as run:
                self.assertEqual(run.wait(), 0)
                self.assertEqual(bytes(run.output), expected)

    def test_keys_from_a_pipe_output_to_a_terminal(self):
        # Colour follows the output alone, and a terminal that is not the
        # keyboard keeps its modes: its own LF to CR LF stays in force.
        with TerminalRun([], keys_from_terminal=False) as run:
            self.assertEqual(run.wait(), 0)
            expected = banner(coloured=True) + USAGE + HINT_COLOURED + b"\r\n"
            self.assertEqual(bytes(run.output), expected.replace(b"\r\n", b"\r\r\n"))
            self.assertEqual(run.modes(), run.modes_at_start)


@needs_pty
class LineEndAtTheEnd(unittest.TestCase):
    """A run that leaves its last line open on a terminal has it ended when
    the program ends, so that the shell's prompt starts a line of its own
    (before the reasons held for the end: test_medium_change); through a
    pipe the bytes are as the program wrote them."""

    def test_hint_on_a_terminal_and_through_a_pipe(self):
        with TerminalRun([]) as run:
            self.assertEqual(run.wait(), 0)
            self.assertTrue(bytes(run.output).endswith(b"details" + b"\r\n"), bytes(run.output))
            self.assertEqual(bytes(run.output).count(b"\r\n"), USAGE.count(b"\r\n") + 3)
        self.assertEqual(run_plain([]), (banner() + USAGE + HINT, 0))


@needs_pty
class ConfirmationOnTerminal(ImageAtHand):
    SHOWN = banner(coloured=True) + summary() + confirm_prompt(coloured=True)

    def start(self):
        run = TerminalRun(["GAME"], cwd=self.top, env=self.env)
        self.addCleanup(run.close)
        run.read_start(self.SHOWN)
        self.assertEqual(bytes(run.output), self.SHOWN, "shown before a key was pressed")
        return run

    def assert_ended(self, run, status, after_prompt):
        self.assertEqual(run.wait(), status)
        self.assertEqual(bytes(run.output), self.SHOWN + after_prompt)
        self.assertEqual(run.modes(), run.modes_at_start)

    def test_raw_mode_while_waiting(self):
        run = self.start()
        iflag, oflag, _, lflag, _, _, cc = run.modes()
        self.assertFalse(lflag & (termios.ECHO | termios.ICANON), "echo or line editing on")
        self.assertTrue(lflag & termios.ISIG, "Ctrl-C would not reach the program")
        self.assertFalse(iflag & termios.ICRNL, "Enter would not be CR")
        self.assertFalse(oflag & termios.OPOST, "the program's CR LF would be altered")
        self.assertEqual(cc[termios.VMIN], 1)
        run.send(b"n")
        self.assert_ended(run, 1, confirm_echo(b"N", coloured=True) + ABORTED)

    def test_answers(self):
        no = confirm_echo(b"N", coloured=True) + ABORTED
        cases = [
            ("lone ESC", [b"\x1b"], 1, TERMINATED),
            ("two ESCs", [b"\x1b\x1b"], 1, TERMINATED),
            # ESC and a character at once is Alt with that key, which the
            # prompt passes over as the PC's does.
            ("Alt+Y", [b"\x1by", b"n"], 1, no),
            ("Alt+N", [b"\x1bn", b"n"], 1, no),
            ("Alt+Shift+Y", [b"\x1bY", b"n"], 1, no),
            ("Alt+1", [b"\x1b1", b"n"], 1, no),
            ("Alt+[, half a sequence", [b"\x1b[", b"n"], 1, no),
            ("Alt+O, ESC O alone", [b"\x1bO", b"n"], 1, no),
            ("Alt+Up", [b"\x1b\x1b[A", b"n"], 1, no),
            ("Up", [b"\x1b[A", b"n"], 1, no),
            ("Up, application mode", [b"\x1bOA", b"n"], 1, no),
            ("F1", [b"\x1bOP", b"n"], 1, no),
            ("PgUp", [b"\x1b[5~", b"n"], 1, no),
            ("F12", [b"\x1b[24~", b"n"], 1, no),
            ("Ctrl-Right", [b"\x1b[1;5C", b"n"], 1, no),
            ("unknown sequence", [b"\x1b[Z", b"n"], 1, no),
            ("Enter, blank, other keys", [b"\r", b" ", b"q", b"n"], 1, no),
            ("typed together", [b"x\x1b[D\x1b[6~\rn"], 1, no),
        ]
        for name, keys, status, after_prompt in cases:
            with self.subTest(name):
                run = self.start()
                for key in keys[:-1]:
                    run.send(key)
                    self.assertEqual(run.shown_within(0.2), b"", "a passed-over key showed")
                run.send(keys[-1])
                self.assert_ended(run, status, after_prompt)

    def test_keys_typed_before_the_prompt(self):
        run = TerminalRun(["GAME"], cwd=self.top, env=self.env)
        self.addCleanup(run.close)
        run.read_start(banner(coloured=True))
        run.send(b"\x1b[B" + b"z" + b"n")
        self.assert_ended(run, 1, confirm_echo(b"N", coloured=True) + ABORTED)

    def test_ctrl_c(self):
        cases = [
            ("typed", lambda run: run.send(b"\x03")),
            ("sent as SIGINT", lambda run: run.process.send_signal(signal.SIGINT)),
        ]
        for name, press in cases:
            with self.subTest(name):
                run = self.start()
                press(run)
                self.assert_ended(run, 255, BREAK)

    def test_ending_signals(self):
        for ending in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(ending.name):
                run = self.start()
                run.process.send_signal(ending)
                self.assert_ended(run, -ending, b"\r\n")

    def test_yes_goes_on(self):
        run = self.start()
        run.send(b"\x1b[A")
        self.assertEqual(run.shown_within(0.2), b"")
        run.send(b"y")
        echo = confirm_echo(b"Y", coloured=True)
        run.read_start(self.SHOWN + echo)
        # Past the prompt the drive is missing, and the program asks about
        # that; Ctrl-C at that question ends it. (Typed while the question is
        # still being written, in white, it would be followed by the colour
        # put back at the end.)
        run.read_until(b"Abort or Retry? (" + WHITE + b"A" + GREY + b"/" + WHITE + b"R" + GREY
                       + b") ")
        run.send(b"\x03")
        self.assertEqual(run.wait(), 255)
        self.assertTrue(bytes(run.output).endswith(BREAK), bytes(run.output))
        self.assertEqual(bytes(run.output).count(b"^C"), 1)
        self.assertEqual(run.modes(), run.modes_at_start)


class KeysFromPipe(ImageAtHand):
    """Not a terminal: every byte is one key, and the end of the input while
    a key is awaited ends the program as Ctrl-C does."""
    SHOWN = banner() + summary() + confirm_prompt()

    def test_each_byte_one_key(self):
        no = confirm_echo(b"N") + ABORTED
        cases = [
            (b"", 255, BREAK),
            (b"q\r", 255, BREAK),
            (b"\x1b", 1, TERMINATED),
            (b"\x1b[A", 1, TERMINATED),
            (b"\x00\x1bn", 1, no),
            (b"xn", 1, no),
        ]
        for keys, status, after_prompt in cases:
            with self.subTest(keys=keys):
                self.assertEqual(run_plain(["GAME"], keys=keys, cwd=self.top, env=self.env,
                                           timeout=PATIENCE),
                                 (self.SHOWN + after_prompt, status))

    @needs_pty
    def test_ctrl_c_while_the_pipe_stays_open(self):
        with TerminalRun(["GAME"], cwd=self.top, env=self.env, keys_from_terminal=False,
                         screen_on_terminal=False) as run:
            run.read_start(self.SHOWN)
            run.process.send_signal(signal.SIGINT)
            self.assertEqual(run.wait(), 255)
            self.assertEqual(bytes(run.output), self.SHOWN + BREAK)


class StandardStreams(ImageAtHand):
    """A standard stream that is closed when the program starts must not be
    taken by the image or by anything else the program opens: console text
    would go into the image, or the wait for a key would never end."""

    def test_closed_streams(self):
        path = os.path.join(self.top, "GAME.MSA")
        with open(path, "rb") as image:
            before = image.read()
        cases = [
            ("output closed", 'exec "$0" GAME >&-', b"y"),
            ("input closed", 'exec "$0" GAME <&-', None),
            ("all closed", 'exec "$0" GAME <&- >&- 2>&-', None),
        ]
        for name, command, keys in cases:
            with self.subTest(name):
                done = subprocess.run(["sh", "-c", command, KESTRIN], input=keys,
                                      stdin=None if keys else subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      cwd=self.top, env=program_env(self.env), timeout=PATIENCE)
                self.assertEqual(done.returncode, 255)
                with open(path, "rb") as image:
                    self.assertEqual(image.read(), before)


if __name__ == "__main__":
    unittest.main()
