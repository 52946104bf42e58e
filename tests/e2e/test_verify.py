"""The read-back of /V, end to end, on a terminal: a diskette that takes a
write and reports success but keeps other bytes, and one whose read-back
fails.

The faults come from the tests' own layer (fault_layer.cpp) under the program
with LD_PRELOAD: it inverts chosen bytes of the writes of one track side, or
fails the reads of one side, a given number of times, and then lets them be.
Each case pins the whole screen, the exit status, the diskette's bytes and how
often the side was written and read. The cases run on a diskette image file
and again on a loop device over one, where the stand-in writes and reads past
the page cache."""
import errno
import os
import shutil
import subprocess
import unittest

import test_faults as faults
from harness import banner, loop_attaching, summary
from test_faults import (ABORT_RETRY, ABORT_RETRY_IGNORE, ABORTED, FAILED, FINAL_PROGRESS,
                         SECTORS, SIDE_BYTES, SIDES, SUCCESS, TARGET_BYTES, TRACKS,
                         echo, filler, next_prompt_end, progress, side_offset)

# The side that goes wrong: track 3, side 1, the eighth side written.
TRACK, SIDE = 3, 1
FAULT_SIDE = TRACK * SIDES + SIDE
FAULT_OFFSET = side_offset(TRACK, SIDE)
# One byte inside sector 5 and one inside sector 8: the prompt names the first.
SPOILT = (4 * 512 + 17, 7 * 512 + 300)
ALWAYS = -1


def setUpModule():
    faults.setUpModule()


def tearDownModule():
    faults.tearDownModule()


def located(message, sector, ignore=True):
    return (b"\r\n" + message + b" while writing track %d, sector %d.\r\n" % (TRACK, sector)
            + (ABORT_RETRY_IGNORE if ignore else ABORT_RETRY))


VERIFY_ERROR = located(b"Verify error", 5)
# The stand-in takes EIO on reading an image file for bad data, status 10h,
# which has no text of its own in the prompt.
READ_DATA_ERROR = located(b"Data error (CRC error)", 1)
READ_NOT_READY = located(b"Drive not ready", 1, ignore=False)

BEFORE = b"".join(progress(t) for t in range(TRACK + 1))
AFTER = b"".join(progress(t) for t in range(TRACK + 1, TRACKS)) + FINAL_PROGRESS


class ReadBack(faults.FaultRun):
    """DISK.MSA (six tracks, two sides, nine sectors) onto a diskette image as
    drive A:, the fault on track 3 side 1."""

    # The image's first bytes and the drive file's.
    reads_before_writing = 2

    def start_with(self, fault, args):
        fault = dict(fault, READ_LOG=self.read_log)
        run = self.start(fault, ("/C", *args))
        self.shown = banner(coloured=True) + summary(
            "DISK", SIDES, SECTORS, 0, TRACKS - 1, self.packed,
            verify="/V" in args or "-v" in args) + b"\r\n"
        return run

    def fresh(self):
        super().fresh()
        self.read_log = os.path.join(self.dir, "reads")
        # The file that holds what is on the diskette.
        self.medium = self.target

    def reads_at(self, offset):
        if not os.path.exists(self.read_log):
            return 0
        with open(self.read_log) as log:
            return sum(1 for line in log if int(line) == offset)

    def expected_target(self, written, spoilt=()):
        """The first `written` sides as the image has them, the rest as they
        were; the fault side keeps the bytes `spoilt` inverted."""
        target = bytearray(filler(TARGET_BYTES))
        target[:written * SIDE_BYTES] = self.sides[:written * SIDE_BYTES]
        for at in spoilt:
            target[FAULT_OFFSET + at] ^= 0xFF
        return bytes(target)

    def assert_verdict(self, run, status, target):
        self.assertEqual(run.wait(), status)
        self.assertEqual(bytes(run.output), self.shown)
        with open(self.medium, "rb") as medium:
            on_target = medium.read()
        self.assertEqual(len(on_target), len(target), "the diskette changed its size")
        if on_target != target:
            differ = [side for side in range(len(target) // SIDE_BYTES)
                      if on_target[side * SIDE_BYTES:(side + 1) * SIDE_BYTES]
                      != target[side * SIDE_BYTES:(side + 1) * SIDE_BYTES]]
            self.fail(f"the diskette is not as expected in track sides {differ}")
        with open(self.image_path, "rb") as image:
            self.assertTrue(image.read() == self.image, "the image file changed")
        self.assertEqual(run.modes(), run.modes_at_start)
        self.assertTrue(faults.final_colour_is_default(bytes(run.output)), "a colour was left on")

    def test_faults_and_answers(self):
        def spoil(times, spoilt=SPOILT):
            return {"CORRUPT_AT": FAULT_OFFSET, "CORRUPT_TIMES": times,
                    "CORRUPT_BYTES": ",".join(str(at) for at in spoilt)}

        def unreadable(times, error=errno.EIO):
            return {"READ_AT": FAULT_OFFSET, "READ_TIMES": times, "READ_ERRNO": error}

        whole, up_to_fault = TRACKS * SIDES, FAULT_SIDE + 1
        # (name, fault, arguments after /C, keys at each prompt, what the run
        #  shows after the progress lines up to the fault track, status,
        #  sides of the image on the diskette, the bytes the fault side keeps
        #  spoilt, writes and reads of the fault side)
        cases = [
            ("without /V a spoilt write passes unseen", spoil(ALWAYS), (), [],
             AFTER + SUCCESS, 0, whole, SPOILT, 1, 0),
            ("a write spoilt once is written again unasked", spoil(1), ("/V",), [],
             AFTER + SUCCESS, 0, whole, (), 2, 2),
            ("-v, in lower case, reads back too", spoil(1), ("-v",), [],
             AFTER + SUCCESS, 0, whole, (), 2, 2),
            ("four spoilt writes, then Retry", spoil(4), ("/V",), [b"r"],
             VERIFY_ERROR + echo(b"R") + AFTER + SUCCESS, 0, whole, (), 5, 5),
            ("four spoilt writes, then Ignore", spoil(4), ("/V",), [b"i"],
             VERIFY_ERROR + echo(b"I") + AFTER + FAILED, 2, whole, SPOILT, 4, 4),
            ("four spoilt writes, then Abort", spoil(4), ("/V",), [b"A"],
             VERIFY_ERROR + echo(b"A") + ABORTED, 1, up_to_fault, SPOILT, 4, 4),
            ("the side's first byte spoilt: sector 1", spoil(4, (0,)), ("/V",), [b"I"],
             located(b"Verify error", 1) + echo(b"I") + AFTER + FAILED, 2, whole, (0,), 4, 4),
            ("the side's last byte spoilt: sector 9", spoil(4, (SIDE_BYTES - 1,)), ("/V",),
             [b"I"], located(b"Verify error", 9) + echo(b"I") + AFTER + FAILED, 2, whole,
             (SIDE_BYTES - 1,), 4, 4),
            ("a spoilt write that stays, with /A", spoil(ALWAYS), ("/V", "/A"), [],
             ABORTED, 1, up_to_fault, SPOILT, 4, 4),
            ("a read failing once is read again unasked", unreadable(1), ("/V",), [],
             AFTER + SUCCESS, 0, whole, (), 2, 2),
            ("four failed reads, then Retry", unreadable(4), ("/V",), [b"R"],
             READ_DATA_ERROR + echo(b"R") + AFTER + SUCCESS, 0, whole, (), 5, 5),
            ("four failed reads, then Ignore", unreadable(4), ("/V",), [b"I"],
             READ_DATA_ERROR + echo(b"I") + AFTER + FAILED, 2, whole, (), 4, 4),
            ("a drive gone at the read: not ready, no Ignore", unreadable(4, errno.ENXIO),
             ("/V",), [b"iR"], READ_NOT_READY + echo(b"R") + AFTER + SUCCESS, 0, whole, (),
             5, 5),
        ]
        for (name, fault, args, answers, after, status, written, spoilt, writes,
             reads) in cases:
            with self.subTest(name):
                self.fresh()
                run = self.start_with(fault, args)
                self.expect(run, BEFORE)
                for keys in answers:
                    # Each answer goes once its prompt is on the screen.
                    prompt = next_prompt_end(after)
                    self.expect(run, after[:prompt])
                    after = after[prompt:]
                    run.send(keys)
                self.shown += after
                self.assert_verdict(run, status, self.expected_target(written, spoilt))
                self.assertEqual(self.attempts_at(FAULT_OFFSET), writes)
                self.assertEqual(self.reads_at(FAULT_OFFSET), reads)

    def test_every_side_read_back_once(self):
        """With /V and no fault each side is written once and read once, at its
        own offset, in the order written; without /V nothing is read. (Before
        the first write the image's first bytes are read once, and so are
        those of the drive and of every file in its stack: a drive that
        begins as the image does is refused.)"""
        offsets = [side_offset(t, s) for t in range(TRACKS) for s in range(SIDES)]
        for args, sides_read in ((("/V",), offsets), ((), [])):
            with self.subTest(args=args):
                self.fresh()
                reads = [0] * self.reads_before_writing + sides_read
                run = self.start_with({}, args)
                self.shown += BEFORE + AFTER + SUCCESS
                self.assert_verdict(run, 0, self.expected_target(TRACKS * SIDES))
                with open(self.log) as log:
                    self.assertEqual([int(line) for line in log], offsets)
                read = []
                if os.path.exists(self.read_log):
                    with open(self.read_log) as log:
                        read = [int(line) for line in log]
                self.assertEqual(read, reads)


class ReadBackOnABlockDevice(ReadBack):
    """The same, drive A: being a loop device over the diskette image file:
    the stand-in's direct writes and reads, as for a USB floppy drive."""

    # The image's, the loop device's and its file's first bytes.
    reads_before_writing = 3

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if os.geteuid() != 0 or shutil.which("losetup") is None:
            raise unittest.SkipTest("loop devices need root and losetup")

    def fresh(self):
        super().fresh()
        with loop_attaching():
            attached = subprocess.run(["losetup", "--find", "--show", self.medium],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if attached.returncode != 0:
            self.skipTest("no loop device could be attached here")
        self.target = attached.stdout.strip()
        self.addCleanup(subprocess.run, ["losetup", "--detach", self.target], check=True)


if __name__ == "__main__":
    unittest.main()
