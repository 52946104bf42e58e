"""The real program and the signals of its host: Ctrl-C and the ending
signals while a call blocks in the kernel, every ending signal putting the
terminal back, SIGTSTP and SIGCONT under a shell's job control, and a write
past the file-size limit reported as a write fault."""
import ctypes
import os
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from harness import (GREY, KESTRIN, PATIENCE, WHITE, TerminalRun, banner, confirm_echo,
                     confirm_prompt, plain_msa, program_env, scratch_dir, summary)
from test_faults import build_fault_layer

ABORTED = b"Operation aborted.\r\n\r\n"
BREAK = b"^C\r\n"
# What "at once" means for a program that is asked to end.
PROMPTLY = 1.0


def setUpModule():
    global LAYER_DIR, FAULT_LAYER
    # SIGQUIT and the faults dump core by default; the test wants none.
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
    LAYER_DIR = tempfile.TemporaryDirectory(prefix="kestrin-fault-layer-")
    FAULT_LAYER = build_fault_layer(LAYER_DIR.name)


def tearDownModule():
    LAYER_DIR.cleanup()


def is_raw(modes):
    lflag = modes[3]
    return not lflag & (termios.ECHO | termios.ICANON)


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"SIGRTMIN+{number - signal.SIGRTMIN}"


def wait_until(condition, what, timeout=PATIENCE):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not in {timeout} s")
        time.sleep(0.005)


# Every catchable signal that ends a process by default. SIGINT is Ctrl-C;
# SIGPIPE and SIGXFSZ are ignored by the program.
ENDING_SIGNALS = [
    signal.SIGHUP, signal.SIGQUIT, signal.SIGTERM, signal.SIGUSR1, signal.SIGUSR2,
    signal.SIGALRM, signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO,
    signal.SIGPWR, signal.SIGSTKFLT, signal.SIGABRT, signal.SIGTRAP, signal.SIGSYS,
    signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGFPE,
    signal.SIGRTMIN, signal.SIGRTMIN + 5, signal.SIGRTMAX,
]


class ImageAtHand(unittest.TestCase):
    """GAME.MSA in a scratch directory, and a drive A: that is not there."""
    SHOWN = banner(coloured=True) + summary() + confirm_prompt(coloured=True)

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

    def at_confirmation(self, run):
        run.read_start(self.SHOWN)
        wait_until(lambda: is_raw(run.modes()), "raw mode at the prompt")

    def assert_ended(self, run, status, shown):
        self.assertEqual(run.wait(), status)
        self.assertEqual(bytes(run.output), shown)
        self.assertEqual(run.modes(), run.modes_at_start)


def send_to_thread(pid, thread, number):
    """tgkill(2): the signal goes to that one thread of the process."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.syscall(234, pid, thread, number) != 0:  # SYS_tgkill on x86-64
        raise OSError(ctypes.get_errno(), "tgkill")


class CtrlCBetweenDiskCalls(ImageAtHand):
    """From the first disk call on, a second thread of the program waits for
    Ctrl-C, for the calls before the drive is taken. At the question about
    the missing drive no call is under way: Ctrl-C ends the program as at any
    question, also when the kernel gives it to that thread rather than to the
    program's own."""

    QUESTION = b"Abort or Retry? (" + WHITE + b"A" + GREY + b"/" + WHITE + b"R" + GREY + b") "

    def test_ctrl_c_at_the_question(self):
        cases = [
            ("sent to the program", lambda run, watcher: run.process.send_signal(signal.SIGINT)),
            ("taken by the waiting thread",
             lambda run, watcher: send_to_thread(run.process.pid, watcher, signal.SIGINT)),
        ]
        for name, press in cases:
            with self.subTest(name):
                with TerminalRun(["GAME"], cwd=self.top, env=self.env) as run:
                    self.at_confirmation(run)
                    run.send(b"y")
                    run.read_until(self.QUESTION)
                    threads = [int(task) for task in os.listdir(f"/proc/{run.process.pid}/task")
                               if int(task) != run.process.pid]
                    self.assertEqual(len(threads), 1, "no thread waits for Ctrl-C")
                    press(run, threads[0])
                    self.assertEqual(run.wait(), 255)
                    self.assertTrue(bytes(run.output).endswith(BREAK), bytes(run.output))
                    self.assertEqual(bytes(run.output).count(b"^C"), 1)
                    self.assertEqual(run.modes(), run.modes_at_start)


class BlockingCalls(ImageAtHand):
    """A read of the image that waits in the kernel for good (the fault
    layer makes it a read of an empty pipe): Ctrl-C and the ending signals
    still end the program at once, and the terminal is as it was."""

    def setUp(self):
        super().setUp()
        if FAULT_LAYER is None:
            self.skipTest("no C++ compiler for the fault layer")

    def test_ended_during_a_blocked_read(self):
        cases = [
            ("Ctrl-C typed", lambda run: run.send(b"\x03"), 255, BREAK),
            ("SIGINT sent", lambda run: run.process.send_signal(signal.SIGINT), 255, BREAK),
            ("SIGTERM", lambda run: run.process.send_signal(signal.SIGTERM), -signal.SIGTERM, b""),
            ("SIGHUP", lambda run: run.process.send_signal(signal.SIGHUP), -signal.SIGHUP, b""),
            ("SIGUSR1", lambda run: run.process.send_signal(signal.SIGUSR1), -signal.SIGUSR1, b""),
        ]
        for name, press, status, after in cases:
            with self.subTest(name):
                blocked = os.path.join(self.top, "read-blocked-" + str(abs(status)))
                env = dict(self.env, LD_PRELOAD=FAULT_LAYER, KESTRIN_FAULT_BLOCK_READS=blocked)
                with TerminalRun(["GAME"], cwd=self.top, env=env) as run:
                    run.read_start(banner(coloured=True))
                    wait_until(lambda: os.path.exists(blocked), "the read of the image")
                    self.assertEqual(run.shown_within(0.3), b"")
                    self.assertIsNone(run.process.poll(), "the read did not block")
                    pressed = time.monotonic()
                    press(run)
                    self.assertEqual(run.process.wait(PATIENCE), status)
                    self.assertLess(time.monotonic() - pressed, PROMPTLY)
                    self.assert_ended(run, status, banner(coloured=True) + after)

    def test_ended_during_a_blocked_diskette_write(self):
        """The diskette write waits in the kernel: Ctrl-C ends the program
        there, while a signal it survives only makes the write start again."""
        diskette = os.path.join(self.top, "diskette.img")
        with open(diskette, "wb") as blank:
            blank.truncate(737280)
        cases = [
            ("Ctrl-C typed", lambda run: run.send(b"\x03"), 255, BREAK),
            # The progress line is left open: the line is ended for the shell.
            ("SIGTERM", lambda run: run.process.send_signal(signal.SIGTERM), -signal.SIGTERM,
             b"\r\n"),
        ]
        for name, press, status, after in cases:
            with self.subTest(name):
                blocked = os.path.join(self.top, "write-blocked-" + str(abs(status)))
                env = dict(self.env, LD_PRELOAD=FAULT_LAYER, KESTRIN_DRIVE_A=diskette,
                           KESTRIN_FAULT_BLOCK_WRITES=blocked)
                with TerminalRun(["GAME", "/C"], cwd=self.top, env=env) as run:
                    wait_until(lambda: os.path.exists(blocked), "the write of track 0")
                    os.remove(blocked)
                    # SIGCONT is caught, and the write begins again.
                    run.process.send_signal(signal.SIGCONT)
                    wait_until(lambda: os.path.exists(blocked), "the write begun again")
                    self.assertIsNone(run.process.poll(), "a surviving signal ended the run")
                    pressed = time.monotonic()
                    press(run)
                    self.assertEqual(run.process.wait(PATIENCE), status)
                    self.assertLess(time.monotonic() - pressed, PROMPTLY)
                    run.wait()
                    self.assertTrue(bytes(run.output).endswith(b"Track:0   " + after),
                                    bytes(run.output))
                    self.assertEqual(run.modes(), run.modes_at_start)

    def test_ctrl_c_while_output_is_held_up(self):
        # Standard output is a pipe that is full and that nobody reads: the
        # banner's write waits in the kernel. The ^C cannot go out either,
        # and is dropped rather than waited for.
        import fcntl
        held, full = os.pipe()
        os.set_blocking(full, False)
        try:
            while True:
                os.write(full, b"x" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(full, True)
        master, slave = os.openpty()
        modes_at_start = termios.tcgetattr(slave)
        program = None
        try:
            program = subprocess.Popen(
                [KESTRIN, "GAME"], stdin=slave, stdout=full, stderr=slave, cwd=self.top,
                env=program_env(self.env), start_new_session=True,
                preexec_fn=lambda: fcntl.ioctl(slave, termios.TIOCSCTTY, 0))
            wait_until(lambda: is_raw(termios.tcgetattr(slave)), "raw mode")
            time.sleep(0.3)
            self.assertIsNone(program.poll(), "the write did not wait")
            pressed = time.monotonic()
            os.write(master, b"\x03")
            self.assertEqual(program.wait(PATIENCE), 255)
            self.assertLess(time.monotonic() - pressed, PROMPTLY)
            self.assertEqual(termios.tcgetattr(slave), modes_at_start)
        finally:
            if program is not None and program.poll() is None:
                program.kill()
                program.wait()
            for descriptor in (held, full, master, slave):
                os.close(descriptor)


class SlowFirstPass(ImageAtHand):
    """The image lies on a slow medium: every read of it takes 0.3 s and then
    completes, whatever signal comes meanwhile (the fault layer). Ctrl-C in
    the middle of the first pass ends the program after the read in hand,
    not after the whole pass of twelve such reads."""

    def setUp(self):
        super().setUp()
        if FAULT_LAYER is None:
            self.skipTest("no C++ compiler for the fault layer")
        with open(os.path.join(self.top, "GAME.MSA"), "wb") as image:
            image.write(plain_msa(last=79))

    def test_ctrl_c_ends_the_pass_at_once(self):
        cases = [
            ("Ctrl-C typed", lambda run: run.send(b"\x03")),
            ("SIGINT sent", lambda run: run.process.send_signal(signal.SIGINT)),
        ]
        for name, press in cases:
            with self.subTest(name):
                env = dict(self.env, LD_PRELOAD=FAULT_LAYER, KESTRIN_FAULT_SLOW_READS="300")
                with TerminalRun(["GAME"], cwd=self.top, env=env) as run:
                    run.read_start(banner(coloured=True))
                    self.assertEqual(run.shown_within(0.7), b"")
                    pressed = time.monotonic()
                    press(run)
                    self.assertEqual(run.process.wait(PATIENCE), 255)
                    self.assertLess(time.monotonic() - pressed, PROMPTLY)
                    self.assert_ended(run, 255, banner(coloured=True) + BREAK)


class EndingSignals(ImageAtHand):
    def test_terminal_put_back_then_ended_by_the_signal(self):
        for ending in ENDING_SIGNALS:
            with self.subTest(signal_name(ending)):
                with TerminalRun(["GAME"], cwd=self.top, env=self.env) as run:
                    self.at_confirmation(run)
                    run.process.send_signal(ending)
                    # The prompt's line is ended for the shell.
                    self.assert_ended(run, -ending, self.SHOWN + b"\r\n")

    def test_ignored_signals_are_passed_over(self):
        for ignored in (signal.SIGPIPE, signal.SIGXFSZ):
            with self.subTest(signal.Signals(ignored).name):
                with TerminalRun(["GAME"], cwd=self.top, env=self.env) as run:
                    self.at_confirmation(run)
                    run.process.send_signal(ignored)
                    self.assertEqual(run.shown_within(0.2), b"")
                    run.send(b"n")
                    self.assert_ended(run, 1, self.SHOWN + confirm_echo(b"N", True) + ABORTED)


# A shell's job control in a few lines: the program runs in a process group
# of its own, in the terminal's foreground, with a parent in the same session
# (so that SIGTSTP really stops it), and every stop, continuation and end is
# reported on the descriptor given first.
JOB_SHELL = r"""
import os, signal, sys
report, program = int(sys.argv[1]), sys.argv[2:]
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
go_in, go_out = os.pipe()
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.close(go_out)
    os.read(go_in, 1)
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(program[0], program)
try:
    os.setpgid(pid, pid)
except OSError:
    pass
os.tcsetpgrp(0, pid)
os.write(go_out, b"x")
os.write(report, b"pid %d\n" % pid)
while True:
    _, status = os.waitpid(pid, os.WUNTRACED | os.WCONTINUED)
    if os.WIFSTOPPED(status):
        os.write(report, b"stopped\n")
    elif os.WIFCONTINUED(status):
        os.write(report, b"continued\n")
    else:
        os.write(report, b"ended %d\n" % os.waitstatus_to_exitcode(status))
        sys.exit(0)
"""


class JobRun(TerminalRun):
    """The program under JOB_SHELL on a pseudo-terminal; the job shell's own
    status is 0, the program's comes in its last report."""

    def __init__(self, args, cwd=None, env=None):
        import fcntl
        self.master, self.slave = os.openpty()
        self.modes_at_start = termios.tcgetattr(self.slave)
        self._closing = []
        self.output = bytearray()
        self._keys = self._screen = self.master
        self._reports, report = os.pipe()
        slave = self.slave
        self.process = subprocess.Popen(
            [sys.executable, "-c", JOB_SHELL, str(report), KESTRIN, *args], stdin=slave,
            stdout=slave, stderr=slave, cwd=cwd, env=program_env(env), start_new_session=True,
            pass_fds=(report,), preexec_fn=lambda: fcntl.ioctl(slave, termios.TIOCSCTTY, 0))
        os.close(report)
        self._reported = b""
        self.pid = int(self.next_report().split()[1])

    def next_report(self):
        while b"\n" not in self._reported:
            ready, _, _ = select.select([self._reports], [], [], PATIENCE)
            if not ready:
                raise AssertionError("the job shell reported nothing")
            self._reported += os.read(self._reports, 256)
        line, self._reported = self._reported.split(b"\n", 1)
        return line.decode()

    def close(self):
        if self.process.poll() is None:
            os.kill(self.pid, signal.SIGKILL)
        super().close()
        os.close(self._reports)


class StopAndContinue(ImageAtHand):
    def test_stopped_in_cooked_mode_raw_again_when_continued(self):
        with JobRun(["GAME"], cwd=self.top, env=self.env) as run:
            self.at_confirmation(run)
            os.kill(run.pid, signal.SIGTSTP)
            self.assertEqual(run.next_report(), "stopped")
            self.assertEqual(run.modes(), run.modes_at_start)
            os.kill(run.pid, signal.SIGCONT)
            self.assertEqual(run.next_report(), "continued")
            wait_until(lambda: is_raw(run.modes()), "raw mode after SIGCONT", PROMPTLY)
            # One key, no Enter, and it is taken at once.
            run.send(b"n")
            self.assertEqual(run.shown_within(0.3), confirm_echo(b"N", True) + ABORTED)
            self.assertEqual(run.next_report(), "ended 1")
            self.assert_ended(run, 0, self.SHOWN + confirm_echo(b"N", True) + ABORTED)

    def test_stopped_twice_and_ended_while_stopped(self):
        with JobRun(["GAME"], cwd=self.top, env=self.env) as run:
            self.at_confirmation(run)
            for _ in range(2):
                os.kill(run.pid, signal.SIGTSTP)
                self.assertEqual(run.next_report(), "stopped")
                self.assertEqual(run.modes(), run.modes_at_start)
                os.kill(run.pid, signal.SIGCONT)
                self.assertEqual(run.next_report(), "continued")
                wait_until(lambda: is_raw(run.modes()), "raw mode after SIGCONT", PROMPTLY)
            os.kill(run.pid, signal.SIGTSTP)
            self.assertEqual(run.next_report(), "stopped")
            os.kill(run.pid, signal.SIGTERM)
            os.kill(run.pid, signal.SIGCONT)
            reports = [run.next_report()]
            while reports[-1] == "continued":
                reports.append(run.next_report())
            self.assertEqual(reports[-1], f"ended {-signal.SIGTERM}")
            self.assertEqual(run.wait(), 0)
            self.assertEqual(bytes(run.output), self.SHOWN + b"\r\n")
            self.assertEqual(run.modes(), run.modes_at_start)

    def test_stop_that_cannot_happen_leaves_raw_mode(self):
        # A process group that no shell watches is not stopped by SIGTSTP:
        # the run goes on, and the keys must still come one at a time.
        with TerminalRun(["GAME"], cwd=self.top, env=self.env) as run:
            self.at_confirmation(run)
            run.process.send_signal(signal.SIGTSTP)
            time.sleep(0.2)
            self.assertIsNone(run.process.poll())
            self.assertTrue(is_raw(run.modes()))
            run.send(b"n")
            self.assert_ended(run, 1, self.SHOWN + confirm_echo(b"N", True) + ABORTED)


class FileSizeLimit(unittest.TestCase):
    """`ulimit -f 100` and a diskette image as drive A:: the write that
    crosses the limit fails (EFBIG, SIGXFSZ ignored) and is shown as a write
    fault at the prompt, where the user can abort."""

    def test_write_past_the_limit_is_a_write_fault(self):
        with scratch_dir() as top:
            with open(os.path.join(top, "GAME.MSA"), "wb") as image:
                image.write(plain_msa(sectors=9, sides=2, first=0, last=9))
            drive = os.path.join(top, "drive-a.img")
            with open(drive, "wb") as medium:
                medium.write(bytes(80 * 2 * 9 * 512))
            done = subprocess.run(
                ["sh", "-c", 'ulimit -f 100 && exec "$0" "$@"', KESTRIN, "GAME", "/C"],
                input=b"a", stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=top,
                env=program_env({"KESTRIN_DRIVE_A": drive}), timeout=60)
            self.assertEqual(done.returncode, 1, done.stdout)
            fault = re.search(rb"Write fault while writing track (\d+), sector (\d+)\.\r\n"
                              rb"Abort, Retry or Ignore\? \(A/R/I\) A\r\n" + re.escape(ABORTED) + rb"$",
                              done.stdout)
            self.assertIsNotNone(fault, done.stdout)
            # dash counts in 512-byte blocks, bash in 1024-byte ones: either
            # way the failing track side is the one that crosses the limit.
            track = int(fault.group(1))
            self.assertIn(track, (5, 11), done.stdout)


if __name__ == "__main__":
    unittest.main()
