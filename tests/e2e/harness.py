"""Runs the real host program for the end-to-end tests."""
import contextlib
import errno
import fcntl
import os
import select
import signal
import struct
import subprocess
import tempfile
import termios
import time

KESTRIN = os.environ.get("KESTRIN", os.path.join(os.path.dirname(__file__), "../../build/kestrin"))
SOURCE = os.environ.get("KESTRIN_SOURCE", os.path.join(os.path.dirname(__file__), "../.."))

# How long a test waits for an event of the program (a text shown, its end, a
# mark its write leaves) before it gives up on it and says what it waited for.
# Only a failing test waits this long, so it is generous: on a busy machine of
# two cores a run that takes a few milliseconds when idle can take seconds.
PATIENCE = 60


def program_env(env=None):
    """The test's environment without NO_COLOR and with a TERM that takes
    colour, with env laid over it (a value of None unsets the variable)."""
    full_env = dict(os.environ)
    full_env.pop("NO_COLOR", None)
    full_env["TERM"] = "xterm"
    for name, value in (env or {}).items():
        if value is None:
            full_env.pop(name, None)
        else:
            full_env[name] = value
    return full_env


def run_plain(args, keys=b"", cwd=None, env=None, timeout=60):
    """Runs kestrin with pipes, no terminal; returns (output bytes, exit status)."""
    done = subprocess.run([KESTRIN, *args], input=keys, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=cwd, env=program_env(env), timeout=timeout)
    return done.stdout, done.returncode


# Taken by every test that binds a loop device, here and in the C++ tests
# (tests/host/loop_device.h). A program that binds one opens a free device for
# writing before it binds it, and keeps it open while it tries the next
# when another took that one first: meanwhile it writes, as the kernel tells,
# the device another test has just bound for its drive, which is busy then.
LOOP_ATTACH_LOCK = "/tmp/kestrin-tests-loop-attach.lock"


@contextlib.contextmanager
def loop_attaching():
    """Binds no loop device of another test while held."""
    with open(LOOP_ATTACH_LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def attach_loop(*args):
    """losetup -f --show with args: the loop device bound."""
    with loop_attaching():
        return subprocess.run(["losetup", "-f", "--show", *args], check=True,
                              stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE).stdout.decode().strip()


def scratch_dir():
    """A fresh directory that is removed with the returned object."""
    return tempfile.TemporaryDirectory(prefix="kestrin-e2e-")


def own_file_system(test, path):
    """Mounts a small file system of its own on path (root only) until the
    test's end. A user who may not ask loop devices is refused every file on
    a file system where a loop device's file lost its name; on this one, no
    other test's loop device can do that."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m", "kestrin-e2e", path], check=True)
    test.addCleanup(subprocess.run, ["umount", path], check=True)


def plain_msa(sectors=9, sides=2, first=0, last=0):
    """A small MSA image with every track side stored plainly; each side is
    filled with a byte of its own so that sides cannot be mistaken."""
    header = struct.pack(">5H", 0x0E0F, sectors, sides - 1, first, last)
    length = sectors * 512
    records = b"".join(struct.pack(">H", length) + bytes([(track * 2 + side) & 0xFF]) * length
                       for track in range(first, last + 1) for side in range(sides))
    return header + records


# The terminal's sequences for the PC colours: white (15), yellow (14) and
# light grey (7), the terminal's own foreground.
WHITE = b"\x1b[1m"
YELLOW = b"\x1b[93m"
GREY = b"\x1b[22;39m"
# The heading's yellow on a light background.
DARK_YELLOW = b"\x1b[38;5;136m"
# The question for the terminal's background colour, sent once, just before
# the heading, where keys and screen are the same terminal.
BACKGROUND_QUESTION = b"\x1b]11;?\x1b\\"


def background_answer(colour, terminator=b"\x1b\\"):
    """A terminal's answer to the question, as xterm writes it."""
    return b"\x1b]11;" + colour + terminator


def _painted(pieces, coloured):
    """Joins (colour, text) pieces; a colour goes out only where it changes."""
    shown, current = b"", GREY
    for colour, text in pieces:
        if coloured and colour != current:
            shown += colour
            current = colour
        shown += text
    return shown


def banner(coloured=False):
    return _painted([(WHITE, b"Kestrin v.1.0b by R.V.\r\n"), (GREY, b"\r\n")], coloured)


def summary(name="GAME", sides=2, sectors=9, first=0, last=0, packed=False, drive="A",
            verify=False, opened=None):
    """The nine summary lines (ten with /V), all in light grey. The File: line
    shows the path opened as the system spells it: name.MSA unless told."""
    return (f"File:             {opened if opened is not None else name + '.MSA'}\r\n"
            "------------------------------\r\n"
            f"Sides:            {sides}\r\n"
            f"Sectors per track:{sectors}\r\n"
            f"First Track:      {first}\r\n"
            f"Last Track:       {last}\r\n"
            f"Compression:      {'Yes' if packed else 'No'}\r\n"
            + ("Verify:           Yes\r\n" if verify else "")
            + "\r\n"
            f"Extract to drive  {drive}:\r\n").encode()


def confirm_prompt(coloured=False, asked=None, yellow=YELLOW):
    """The confirmation prompt; with colour on a terminal that is also the
    keyboard, the background question comes first (asked)."""
    question = BACKGROUND_QUESTION if (coloured if asked is None else asked) else b""
    return question + _painted([(yellow, b"Confirm operation:"), (GREY, b" ("), (WHITE, b"Y"),
                                (GREY, b"/"), (WHITE, b"N"), (GREY, b"/"), (WHITE, b"[ESC]"),
                                (GREY, b") ")], coloured)


def confirm_echo(letter, coloured=False):
    return _painted([(WHITE, letter + b"\r\n"), (GREY, b"")], coloured)


class TerminalRun:
    """kestrin with a pseudo-terminal as its controlling terminal; the test
    types on the keyboard side and reads what the program shows.

    Standard input and output are the terminal unless keys_from_terminal or
    screen_on_terminal is false; then that stream is a pipe instead (the
    terminal stays the controlling one). Standard error is a pipe of its own,
    so that output holds the screen alone and reasons what went there (read
    at the end); with reasons_on_terminal it is the terminal, as in a shell.

    The terminal stays silent when asked for its background, unless answer
    holds the bytes it sends back once the question has been shown;
    question_seen is then the moment the test saw it.

    With user (a number), root runs the program as that user.
    """
    answer = None
    question_seen = None

    def __init__(self, args, cwd=None, env=None, keys_from_terminal=True,
                 screen_on_terminal=True, reasons_on_terminal=False, answer=None, user=None):
        self.answer = answer
        self.question_seen = None
        self.master, self.slave = os.openpty()
        # Taken before the program starts: it changes them at once.
        self.modes_at_start = termios.tcgetattr(self.slave)
        self._closing = []
        self.output = bytearray()
        self.reasons = b""
        self._reasons = None
        if reasons_on_terminal:
            stderr = self.slave
        else:
            self._reasons, stderr = os.pipe()
            self._closing.append(stderr)
        if keys_from_terminal:
            stdin, self._keys = self.slave, self.master
        else:
            stdin, self._keys = os.pipe()
            self._closing.append(stdin)
        if screen_on_terminal:
            stdout, self._screen = self.slave, self.master
        else:
            self._screen, stdout = os.pipe()
            self._closing.append(stdout)
        slave = self.slave

        def take_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            # Root runs the program as that user (its group the same number).
            if user is not None:
                os.setgroups([])
                os.setgid(user)
                os.setuid(user)

        self.process = subprocess.Popen(
            [KESTRIN, *args], stdin=stdin, stdout=stdout, stderr=stderr, cwd=cwd,
            env=program_env(env), start_new_session=True, preexec_fn=take_terminal)
        for descriptor in self._closing:
            os.close(descriptor)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def modes(self):
        """The terminal's attributes as the program's side sees them."""
        return termios.tcgetattr(self.slave)

    def send(self, keys):
        os.write(self._keys, keys)

    def close_keys(self):
        """Ends the input when the keys come through a pipe."""
        if self._keys != self.master:
            os.close(self._keys)
            self._keys = self.master

    def _read_some(self, timeout):
        ready, _, _ = select.select([self._screen], [], [], timeout)
        if not ready:
            return b""
        try:
            data = os.read(self._screen, 65536)
        except OSError as error:
            if error.errno == errno.EIO:
                return b""
            raise
        self.output += data
        if self.question_seen is None and BACKGROUND_QUESTION in self.output:
            self.question_seen = time.monotonic()
            if self.answer is not None:
                self.send(self.answer)
        return data

    def read_start(self, expected, timeout=PATIENCE):
        """Reads until the program has shown expected from its first byte on;
        fails as soon as what it shows departs from it."""
        deadline = time.monotonic() + timeout
        while not self.output.startswith(expected):
            if not expected.startswith(self.output):
                raise AssertionError(f"shown {bytes(self.output)!r}, expected {expected!r}")
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{expected!r} not shown in time; "
                                     f"shown: {bytes(self.output)!r}")
            if not self._read_some(left) and self.process.poll() is not None:
                if not self._read_some(0.1):
                    raise AssertionError(f"program ended without showing {expected!r}; "
                                         f"shown: {bytes(self.output)!r}")

    def read_until(self, marker, timeout=PATIENCE):
        """Reads until marker has been shown; returns the time it was seen."""
        deadline = time.monotonic() + timeout
        while marker not in self.output:
            left = deadline - time.monotonic()
            if left <= 0 or (not self._read_some(left) and self.process.poll() is not None
                             and not self._read_some(0.1)):
                raise AssertionError(f"{marker!r} not shown; shown: {bytes(self.output)!r}")
        return time.monotonic()

    def shown_within(self, seconds):
        """What the program shows in the next few moments."""
        start = len(self.output)
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            self._read_some(left)
        return bytes(self.output[start:])

    def wait(self, timeout=PATIENCE):
        """Waits for the end; returns the exit status (minus the signal's
        number when a signal ended it). Everything shown is in output."""
        # The screen is read meanwhile: a terminal whose output nobody reads
        # fills up and holds the program in its next write.
        deadline = time.monotonic() + timeout
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError(f"waited {timeout} s for the program to end; shown: "
                                     f"{bytes(self.output)!r}")
            self._read_some(0.05)
        while self._read_some(0.1):
            pass
        self._read_reasons()
        return self.process.returncode

    def _read_reasons(self):
        """Standard error, once the program has ended (a few lines at most)."""
        # A run of a subclass that starts the program its own way has none.
        if getattr(self, "_reasons", None) is None:
            return
        with os.fdopen(self._reasons, "rb") as reasons:
            self.reasons += reasons.read()
        self._reasons = None

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
        self._read_reasons()
        for descriptor in {self.master, self.slave, self._keys, self._screen}:
            try:
                os.close(descriptor)
            except OSError:
                pass
