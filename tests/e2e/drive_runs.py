"""Runs of the real host program through pipes that a test can pace: it reads
the screen as it comes, types keys when it chooses, and gets standard error
apart from the screen, for the reason lines."""
import os
import select
import subprocess
import time

from harness import KESTRIN, PATIENCE, program_env

HERE = os.path.dirname(os.path.abspath(__file__))
DISKETTE = 737280
SIDE_BYTES = 9 * 512
WRITE_PROTECTED = b"\r\nDisk write protected\r\nAbort or Retry? (A/R) "
ABORTED = b"Operation aborted.\r\n\r\n"
FAILED = b"Operation failed.\r\n"
SUCCESS = b"Operation successful.\r\n"


def side_offset(track, side, sides=2):
    return (track * sides + side) * SIDE_BYTES


def filler(size=DISKETTE):
    """A diskette's bytes before a run; no track side of a test image looks like it."""
    return bytes((index * 7 + 3) & 0xFF for index in range(size))


def is_root():
    return os.geteuid() == 0


class PipeRun:
    """kestrin with its standard streams on pipes."""

    def __init__(self, args, cwd=None, env=None):
        self.process = subprocess.Popen([KESTRIN, *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                                        env=program_env({"NO_COLOR": "1", **(env or {})}))
        self.output = b""
        self.errors = b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                stream.close()
            except OSError:
                pass

    def _read_some(self, timeout):
        streams = [s for s in (self.process.stdout, self.process.stderr) if not s.closed]
        ready, _, _ = select.select(streams, [], [], timeout)
        got = False
        for stream in ready:
            data = os.read(stream.fileno(), 65536)
            if not data:
                stream.close()
                continue
            got = True
            if stream is self.process.stdout:
                self.output += data
            else:
                self.errors += data
        return got

    def read_until(self, text, timeout=PATIENCE):
        deadline = time.monotonic() + timeout
        while text not in self.output:
            left = deadline - time.monotonic()
            if left <= 0 or (not self._read_some(left) and self.process.poll() is not None
                             and not self._read_some(0.1)):
                raise AssertionError(f"{text!r} not shown; shown: {self.output!r}, "
                                     f"standard error: {self.errors!r}")

    def send(self, keys):
        self.process.stdin.write(keys)
        self.process.stdin.flush()

    def wait(self, timeout=PATIENCE):
        """The exit status, once everything the program wrote is read."""
        deadline = time.monotonic() + timeout
        while self.process.poll() is None or self._read_some(0.05):
            if time.monotonic() > deadline:
                raise AssertionError(f"waited {timeout} s for the program to end; shown: "
                                     f"{self.output!r}, standard error: {self.errors!r}")
            self._read_some(0.05)
        return self.process.returncode


def run_to_end(args, keys=b"", cwd=None, env=None):
    """(screen, standard error, exit status) of a whole run."""
    with PipeRun(args, cwd=cwd, env=env) as run:
        try:
            run.send(keys)
            run.process.stdin.close()
        except BrokenPipeError:
            pass  # keys typed ahead of a run that ended before it read them
        status = run.wait()
        return run.output, run.errors, status


def wait_for(path, what=None, run=None, timeout=PATIENCE):
    """Waits until path exists: a mark the program leaves (what says what the
    mark stands for). With the run, a program that ends first fails at once,
    and what it showed is told."""
    what = what or f"{path} to appear"
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        ended = run is not None and run.process.poll() is not None
        if ended or time.monotonic() > deadline:
            shown = "" if run is None else (f"; shown: {run.output!r}, "
                                            f"standard error: {run.errors!r}")
            cause = (f"the program ended with status {run.process.returncode}" if ended
                     else f"{timeout} s passed")
            raise AssertionError(f"waited for {what}: {cause}{shown}")
        time.sleep(0.005)
