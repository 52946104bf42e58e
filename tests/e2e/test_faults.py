"""Faults met while writing, end to end, on a terminal: a target that starts
failing at a given track, a target taken away part-way through, and Ctrl-C or
an ending signal in the middle of the track loop.

The faults come from a small layer of the tests' own (fault_layer.cpp), put
under the program with LD_PRELOAD: it sits on the one call by which the
diskette stand-in writes, and can fail it from an offset on or hold it until
the test has done its part. The program is the one that ships.

In every case the program shows the prompt or the stop of that fault, the
track sides before the fault are on the target and the later ones are not,
the image file is unchanged, the terminal is left as it was found, and the
exit status (or the ending signal) is the one of that ending."""
import errno
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import msa_encoder as msa
from harness import GREY, PATIENCE, WHITE, TerminalRun, banner, scratch_dir, summary

HERE = os.path.dirname(os.path.abspath(__file__))
TRACKS = 6
SIDES = 2
SECTORS = 9
SIDE_BYTES = SECTORS * 512
TARGET_BYTES = 80 * SIDES * SIDE_BYTES
SIDE_COUNT = TRACKS * SIDES

ABORTED = b"Operation aborted.\r\n\r\n"
FAILED = b"Operation failed.\r\n"
SUCCESS = b"Operation successful.\r\n"
BREAK = b"^C\r\n"


def painted(pieces):
    """The console's bytes for (colour, text) pieces: a colour goes out where
    it changes, light grey being in force at the start."""
    shown, current = b"", GREY
    for colour, text in pieces:
        if colour != current:
            shown += colour
            current = colour
        shown += text
    return shown


ABORT_RETRY_IGNORE = painted([(GREY, b"Abort, Retry or Ignore? ("), (WHITE, b"A"), (GREY, b"/"),
                              (WHITE, b"R"), (GREY, b"/"), (WHITE, b"I"), (GREY, b") ")])
ABORT_RETRY = painted([(GREY, b"Abort or Retry? ("), (WHITE, b"A"), (GREY, b"/"), (WHITE, b"R"),
                       (GREY, b") ")])


def echo(letter):
    return painted([(WHITE, letter), (GREY, b"\r\n")])


def disk_prompt(message, track=None, ignore=True):
    """The disk error prompt below the progress line; track None: no location."""
    location = b"" if track is None else b" while writing track %d, sector 1." % track
    return b"\r\n" + message + location + b"\r\n" + (ABORT_RETRY_IGNORE if ignore else ABORT_RETRY)


def write_fault(track):
    return disk_prompt(b"Write fault", track)


def not_ready(track):
    return disk_prompt(b"Drive not ready", track, ignore=False)


# Write protection is told without a location, whatever the track.
WRITE_PROTECTED = disk_prompt(b"Disk write protected", ignore=False)


def unknown_medium(track):
    return disk_prompt(b"Unsupported track or media not recognized", track)


def progress(track):
    return b"\rProcess: %02d%%    Track:%d   " % (100 * track // TRACKS, track)


FINAL_PROGRESS = b"\rProcess: 100%%    Track:%d   " % (TRACKS - 1)


def side_offset(track, side):
    return (track * SIDES + side) * SIDE_BYTES


def filler(size):
    """What the target holds before the run; no track side looks like it."""
    return bytes((index * 7 + 3) & 0xFF for index in range(size))


def diskette():
    """Tracks of their own for every side: stretches of repeats (packed as
    runs), the marker byte and varied bytes."""
    raw = bytearray()
    for index in range(80 * SIDES):
        for at in range(0, SIDE_BYTES, 256):
            kind = (at // 256 + index) % 3
            if kind == 0:
                raw += bytes([index]) * 256
            elif kind == 1:
                raw += bytes((index * 31 + at + n * 5) & 0xFF for n in range(256))
            else:
                raw += b"\xe5" * 128 + bytes([index ^ 0x5A]) * 128
    return bytes(raw)


def next_prompt_end(text):
    """Where the first disk error prompt in text ends."""
    return min(text.index(prompt) + len(prompt) for prompt in (ABORT_RETRY_IGNORE, ABORT_RETRY)
               if prompt in text)


def final_colour_is_default(output):
    """True when the last colour the program sent, if any, is the terminal's own."""
    sequences = re.findall(rb"\x1b\[[0-9;]*m", output)
    return not sequences or sequences[-1] == GREY


def build_fault_layer(directory):
    compiler = next((c for c in (os.environ.get("CXX"), "c++", "g++", "clang++")
                     if c and shutil.which(c)), None)
    if compiler is None:
        return None
    library = os.path.join(directory, "fault_layer.so")
    subprocess.run([compiler, "-shared", "-fPIC", "-O2", "-o", library,
                    os.path.join(HERE, "fault_layer.cpp"), "-ldl"], check=True)
    return library


def setUpModule():
    global LAYER_DIR, FAULT_LAYER
    LAYER_DIR = tempfile.TemporaryDirectory(prefix="kestrin-fault-layer-")
    FAULT_LAYER = build_fault_layer(LAYER_DIR.name)


def tearDownModule():
    LAYER_DIR.cleanup()


def wait_for(path):
    deadline = time.monotonic() + PATIENCE
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {PATIENCE} s for the program to reach the write "
                                 f"the test holds (its mark {path})")
        time.sleep(0.005)


class FaultRun(unittest.TestCase):
    """A scratch directory with DISK.MSA and a diskette image as drive A:;
    each case runs the program on a terminal over the fault layer."""

    @classmethod
    def setUpClass(cls):
        raw = diskette()
        cls.image = msa.encode(raw, SECTORS, SIDES, 0, TRACKS - 1)
        decoded = msa.decode(cls.image)
        cls.sides = decoded.track_bytes()
        cls.packed = decoded.packed_records > 0
        if FAULT_LAYER is None:
            raise unittest.SkipTest("no C++ compiler for the fault layer")
        try:
            os.close(os.openpty()[0])
        except OSError:
            raise unittest.SkipTest("no pseudo-terminals on this machine")

    def setUp(self):
        self.fresh()

    def fresh(self):
        """A new scratch directory, image and target, also for each subtest."""
        self._scratch = scratch_dir()
        self.dir = self._scratch.name
        self.addCleanup(self._scratch.cleanup)
        self.image_path = os.path.join(self.dir, "DISK.MSA")
        with open(self.image_path, "wb") as out:
            out.write(self.image)
        self.image_stat = os.stat(self.image_path)
        self.target = os.path.join(self.dir, "drive-a.img")
        self.write_target(self.target)
        self.log = os.path.join(self.dir, "attempts")
        self.stalled = os.path.join(self.dir, "stalled")
        self.resume = os.path.join(self.dir, "resume")
        self.fault_on = os.path.join(self.dir, "fault-on")

    def write_target(self, path, data=None, mode=0o644):
        with open(path, "wb") as out:
            out.write(filler(TARGET_BYTES) if data is None else data)
        os.chmod(path, mode)

    def start(self, fault, args=("/C",)):
        env = {"KESTRIN_DRIVE_A": self.target, "LD_PRELOAD": FAULT_LAYER,
               "KESTRIN_FAULT_LOG": self.log, "KESTRIN_FAULT_STALLED": self.stalled,
               "KESTRIN_FAULT_RESUME": self.resume}
        env.update({"KESTRIN_FAULT_" + name: str(value) for name, value in fault.items()})
        run = TerminalRun(["DISK", *args], cwd=self.dir, env=env)
        self.addCleanup(run.close)
        self.shown = banner(coloured=True) + summary("DISK", SIDES, SECTORS, 0, TRACKS - 1,
                                                     self.packed, verify="/V" in args) + b"\r\n"
        return run

    def expect(self, run, text):
        self.shown += text
        run.read_start(self.shown)

    def attempts_at(self, offset):
        if not os.path.exists(self.log):
            return 0
        with open(self.log) as log:
            return sum(1 for line in log if int(line) == offset)

    def reason(self, why):
        """Standard error's line for drive A: with this reason."""
        return b"kestrin: drive A: %s: %s\n" % (self.target.encode(), why.encode())

    def assert_ending(self, run, status, written, target=None, reasons=b"", partial=0):
        """The run's end: exact text and status, the first `written` track
        sides (and `partial` bytes of the next) on the target and the rest as
        they were, the image unchanged, the terminal as it was found, and
        standard error's lines."""
        self.assertEqual(run.wait(), status)
        self.assertEqual(bytes(run.output), self.shown)
        self.assertEqual(run.reasons, reasons)
        with open(target or self.target, "rb") as medium:
            on_target = medium.read()
        boundary = written * SIDE_BYTES + partial
        self.assertTrue(on_target[:boundary] == self.sides[:boundary],
                        "a track side before the fault is not on the target")
        self.assertTrue(on_target[boundary:] == filler(TARGET_BYTES)[boundary:],
                        "a track side from the fault on was written")
        with open(self.image_path, "rb") as image:
            self.assertTrue(image.read() == self.image, "the image file changed")
        self.assertEqual(os.stat(self.image_path).st_mtime_ns, self.image_stat.st_mtime_ns)
        self.assertEqual(run.modes(), run.modes_at_start)
        self.assertTrue(final_colour_is_default(bytes(run.output)), "a colour was left on")


class FailingFromATrack(FaultRun):
    """Writes fail from track 3 side 0 on; each answer, and /A, ends its way."""

    FAULT_TRACK = 3
    FAULT_OFFSET = side_offset(3, 0)

    def test_answers_and_stops(self):
        track = self.FAULT_TRACK
        before = b"".join(progress(t) for t in range(track + 1))
        ignored = (write_fault(track) + echo(b"I")) * 2
        for later in range(track + 1, TRACKS):
            ignored += progress(later) + (write_fault(later) + echo(b"I")) * 2
        # (name, errno, extra arguments, keys at each prompt, what the run shows
        #  after the progress lines up to the fault track, status, sides written,
        #  attempts at the first failing side)
        cases = [
            ("write fault, abort", errno.EIO, (), [b"A"],
             write_fault(track) + echo(b"A") + ABORTED, 1, 6, 4),
            ("write fault, escape aborts", errno.EIO, (), [b"\x1b"],
             write_fault(track) + echo(b"A") + ABORTED, 1, 6, 4),
            ("write fault, every later side ignored", errno.EIO, (), [b"I"] * 6,
             ignored + FINAL_PROGRESS + FAILED, 2, 6, 4),
            ("no space left counts as a write fault", errno.ENOSPC, (), [b"a"],
             write_fault(track) + echo(b"A") + ABORTED, 1, 6, 4),
            ("device gone: not ready, no ignore", errno.ENXIO, (), [b"i" + b"A"],
             not_ready(track) + echo(b"A") + ABORTED, 1, 6, 4),
            ("read-only from here: write protected at once", errno.EROFS, (), [b"A"],
             WRITE_PROTECTED + echo(b"A") + ABORTED, 1, 6, 1),
            ("not permitted from here: write protected at once", errno.EPERM, (), [b"A"],
             WRITE_PROTECTED + echo(b"A") + ABORTED, 1, 6, 1),
            ("with /A no prompt", errno.EIO, ("/A",), [], ABORTED, 1, 6, 4),
            ("Ctrl-C at the prompt", errno.EIO, (), [b"\x03"],
             write_fault(track) + BREAK, 255, 6, 4),
        ]
        for name, error, extra, answers, after, status, written, attempts in cases:
            with self.subTest(name):
                self.fresh()
                run = self.start({"FROM": self.FAULT_OFFSET, "ERRNO": error}, ("/C", *extra))
                self.expect(run, before)
                shown_after = after
                for keys in answers:
                    # Each answer goes once its prompt is on the screen.
                    prompt = next_prompt_end(shown_after)
                    self.expect(run, shown_after[:prompt])
                    shown_after = shown_after[prompt:]
                    run.send(keys)
                self.shown += shown_after
                # One line for the fault, however often it is met.
                self.assert_ending(run, status, written, reasons=self.reason(os.strerror(error)))
                self.assertEqual(self.attempts_at(self.FAULT_OFFSET), attempts)

    def test_retry_once_the_fault_is_gone(self):
        open(self.fault_on, "w").close()
        run = self.start({"FROM": self.FAULT_OFFSET, "WHILE": self.fault_on})
        self.expect(run, b"".join(progress(t) for t in range(self.FAULT_TRACK + 1))
                    + write_fault(self.FAULT_TRACK))
        os.remove(self.fault_on)
        run.send(b"r")
        self.shown += echo(b"R")
        self.shown += b"".join(progress(t) for t in range(self.FAULT_TRACK + 1, TRACKS))
        self.shown += FINAL_PROGRESS + SUCCESS
        self.assert_ending(run, 0, SIDE_COUNT, reasons=self.reason(os.strerror(errno.EIO)))
        # Four failed attempts, then the one after the answer.
        self.assertEqual(self.attempts_at(self.FAULT_OFFSET), 5)




class ShortTransfers(FaultRun):
    """A medium that moves less than asked at each call, or ends in the
    middle of a track side."""

    def test_every_side_written_and_read_back_in_pieces(self):
        # 1000 bytes a call: after the first, no call of a side starts on a sector's edge.
        run = self.start({"MOST": 1000}, ("/C", "/V"))
        self.shown += b"".join(progress(t) for t in range(TRACKS)) + FINAL_PROGRESS + SUCCESS
        self.assert_ending(run, 0, SIDE_COUNT)

    def test_a_medium_ending_mid_side_is_a_write_fault(self):
        ends_after = 3 * 512 + 100
        run = self.start({"MOST": 1000, "END_AT": side_offset(3, 0) + ends_after})
        self.expect(run, b"".join(progress(t) for t in range(4)) + write_fault(3))
        run.send(b"A")
        self.shown += echo(b"A") + ABORTED
        self.assert_ending(run, 1, 6, partial=ends_after,
                           reasons=self.reason("the medium ended before the last sector"))
        self.assertEqual(self.attempts_at(side_offset(3, 0)), 4)


class TargetTakenAway(FaultRun):
    """The target goes while the write of track 3 side 1 is under way (that
    write still reaches the file it had open); track 4 side 0 finds what the
    test left in its place."""

    HELD = side_offset(3, 1)

    def away(self):
        return self.target + ".away"

    def test_what_the_next_write_finds(self):
        # (name, what takes the target's place (None: nothing) and its mode,
        #  keys at the prompt, what the run shows after track 4's progress line,
        #  standard error's reason)
        cases = [
            ("removed", None, None, b"A", not_ready(4) + echo(b"A") + ABORTED,
             "No such file or directory"),
            ("removed, Ignore not offered", None, None, b"IA",
             not_ready(4) + echo(b"A") + ABORTED, "No such file or directory"),
            ("a file of no diskette size in its place", b"\0" * 1000, 0o644, b"A",
             unknown_medium(4) + echo(b"A") + ABORTED,
             "unrecognised medium size: 1000 bytes; sizes taken: 80 to 84 tracks x 1 or 2 sides"
             " x 9, 10, 11 or 18 sectors x 512 bytes"),
            ("a write-protected diskette in its place", bytes(TARGET_BYTES), 0o444, b"A",
             WRITE_PROTECTED + echo(b"A") + ABORTED, "the file has no write permission"),
        ]
        for name, replacement, mode, keys, after, why in cases:
            with self.subTest(name):
                self.fresh()
                run = self.start({"STALL_AT": self.HELD})
                self.expect(run, b"".join(progress(t) for t in range(4)))
                wait_for(self.stalled)
                os.rename(self.target, self.away())
                if replacement is not None:
                    self.write_target(self.target, replacement, mode)
                open(self.resume, "w").close()
                self.expect(run, progress(4) + after[:next_prompt_end(after)])
                run.send(keys)
                self.shown += after[next_prompt_end(after):]
                # The sides up to the held one are on the diskette taken away.
                # A file in its place is another medium: a disk change first.
                changed = b"" if replacement is None else self.reason(
                    "medium changed after track 3 was written")
                self.assert_ending(run, 1, 8, target=self.away(),
                                   reasons=changed + self.reason(why))
                if replacement is None:
                    self.assertFalse(os.path.exists(self.target), "a target was created")
                else:
                    with open(self.target, "rb") as medium:
                        self.assertTrue(medium.read() == replacement, "the replacement was written")

    def test_put_back_and_retried(self):
        run = self.start({"STALL_AT": self.HELD})
        wait_for(self.stalled)
        os.rename(self.target, self.away())
        open(self.resume, "w").close()
        self.expect(run, b"".join(progress(t) for t in range(5)) + not_ready(4))
        os.rename(self.away(), self.target)
        run.send(b"R")
        self.shown += echo(b"R") + progress(5) + FINAL_PROGRESS + SUCCESS
        self.assert_ending(run, 0, SIDE_COUNT, reasons=self.reason("No such file or directory"))


class EndedDuringTheTrackLoop(FaultRun):
    """Ctrl-C or an ending signal while the write of track 2 side 0 is held."""

    HELD = side_offset(2, 0)

    def test_endings(self):
        # (name, how the ending comes, whether the held write then goes on,
        #  what the run shows after track 2's progress line, status, sides written)
        cases = [
            # Ctrl-C is noticed at the next console write: the rest of track 2
            # goes out, and track 3's progress line is never begun.
            ("Ctrl-C typed", lambda run: run.send(b"\x03"), True, BREAK, 255, 6),
            ("SIGINT", lambda run: run.process.send_signal(signal.SIGINT), True, BREAK, 255, 6),
            # An ending signal ends the process at once, the terminal put back first.
            # Ended by a signal mid-line: the line is ended for the shell.
            ("SIGTERM", lambda run: run.process.send_signal(signal.SIGTERM), False, b"\r\n",
             -signal.SIGTERM, 4),
            ("SIGHUP", lambda run: run.process.send_signal(signal.SIGHUP), False, b"\r\n",
             -signal.SIGHUP, 4),
        ]
        for name, end, goes_on, after, status, written in cases:
            with self.subTest(name):
                self.fresh()
                run = self.start({"STALL_AT": self.HELD})
                self.expect(run, b"".join(progress(t) for t in range(3)))
                wait_for(self.stalled)
                end(run)
                if goes_on:
                    open(self.resume, "w").close()
                self.shown += after
                self.assert_ending(run, status, written)
                self.assertEqual(self.attempts_at(side_offset(3, 0)), 0)


if __name__ == "__main__":
    unittest.main()
