"""A medium that changes under a run is a disk change: when the drive's path
comes to name another file, the next request hears "disk changed" once and
the one after writes the new medium. Once a side was written, the new medium
lacks it: the run goes on writing but ends "Operation failed." with status 2,
and standard error says after which track. Before the first written side a
change takes nothing away, and the run ends as it would have.

The tests' fault layer holds a write (or fails writes) while the test puts
another file in the drive's place."""
import os
import signal
import unittest

from drive_runs import (FAILED, SIDE_BYTES, SUCCESS, PipeRun, filler, side_offset, wait_for)
from harness import TerminalRun, plain_msa, scratch_dir
from test_faults import build_fault_layer

SIDES = 8  # tracks 0 to 3, two sides


class MediumChange(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.layer_dir = scratch_dir()
        cls.layer = build_fault_layer(cls.layer_dir.name)
        if cls.layer is None:
            raise unittest.SkipTest("no C++ compiler for the fault layer")

    @classmethod
    def tearDownClass(cls):
        cls.layer_dir.cleanup()

    def setUp(self):
        scratch = scratch_dir()
        self.addCleanup(scratch.cleanup)
        self.dir = scratch.name
        self.image = plain_msa(last=3)
        with open(os.path.join(self.dir, "GAME.MSA"), "wb") as out:
            out.write(self.image)
        self.drive = os.path.join(self.dir, "drive.img")
        with open(self.drive, "wb") as out:
            out.write(filler())
        # The diskette first in the drive, kept under a name of its own.
        self.first = os.path.join(self.dir, "first.img")
        os.link(self.drive, self.first)
        self.marks = {name: os.path.join(self.dir, name) for name in ("stalled", "resume", "fault")}

    def side(self, n):
        at = 12 + n * (2 + SIDE_BYTES)
        return self.image[at:at + SIDE_BYTES]

    def swap_in_new_diskette(self):
        new = self.drive + ".new"
        with open(new, "wb") as out:
            out.write(filler())
        os.rename(new, self.drive)

    def env(self, faults):
        return {"KESTRIN_DRIVE_A": self.drive, "LD_PRELOAD": self.layer,
                "KESTRIN_FAULT_STALLED": self.marks["stalled"],
                "KESTRIN_FAULT_RESUME": self.marks["resume"],
                "KESTRIN_FAULT_WHILE": self.marks["fault"], **faults}

    def start(self, faults):
        run = PipeRun(["GAME", "/C"], cwd=self.dir, env=self.env(faults))
        self.addCleanup(run.__exit__)
        return run

    def sides_on(self, path):
        with open(path, "rb") as medium:
            data = medium.read()
        return [data[side_offset(n // 2, n % 2):side_offset(n // 2, n % 2) + SIDE_BYTES]
                for n in range(SIDES)]

    def test_new_diskette_after_a_written_side(self):
        run = self.start({"KESTRIN_FAULT_STALL_AT": str(side_offset(2, 0))})
        wait_for(self.marks["stalled"], "the write of track 2, side 0, held by the fault layer",
                 run)
        self.swap_in_new_diskette()
        open(self.marks["resume"], "w").close()
        self.assertEqual(2, run.wait())
        self.assertTrue(run.output.endswith(b"Track:3   " + FAILED), run.output)
        self.assertNotIn(b"Abort", run.output)
        self.assertIn(f"kestrin: drive A: {self.drive}: medium changed after track 2 was written"
                      .encode(), run.errors)
        # Tracks 0 to 2 side 0 went to the first diskette, the rest to the new.
        blank = self.sides_on(self.first)[-1]
        self.assertEqual([self.side(n) for n in range(5)] + [blank] * 3,
                         self.sides_on(self.first))
        self.assertEqual([blank] * 5 + [self.side(n) for n in range(5, SIDES)],
                         self.sides_on(self.drive))

    def test_on_the_terminal_the_change_waits_for_the_end(self):
        # Standard error on the screen's terminal. After the change the writes
        # of track 3 fail: the prompt about them shows their reason above its
        # question. The change, which the next write got over, is no reason
        # for that prompt: it waits for the end, after the line the prompt
        # left open has been ended.
        open(self.marks["fault"], "w").close()
        env = {**self.env({"KESTRIN_FAULT_STALL_AT": str(side_offset(2, 0)),
                           "KESTRIN_FAULT_FROM": str(side_offset(3, 0))}), "NO_COLOR": "1"}
        with TerminalRun(["GAME", "/C"], cwd=self.dir, env=env, reasons_on_terminal=True) as run:
            wait_for(self.marks["stalled"], "the write of track 2, side 0, held by the fault layer")
            self.swap_in_new_diskette()
            open(self.marks["resume"], "w").close()
            question = b"Abort, Retry or Ignore? (A/R/I) "
            run.read_until(question)
            run.process.send_signal(signal.SIGTERM)
            self.assertEqual(run.wait(), -signal.SIGTERM)
        shown = bytes(run.output)
        prefix = f"kestrin: drive A: {self.drive}: ".encode()
        self.assertTrue(shown.endswith(
            b"\r\nWrite fault while writing track 3, sector 1.\r\n" + prefix +
            b"Input/output error\r\n" + question + b"\r\n" + prefix +
            b"medium changed after track 2 was written\r\n"), shown)
        self.assertEqual(shown.count(prefix), 2)

    def test_new_diskette_before_the_first_written_side(self):
        open(self.marks["fault"], "w").close()
        run = self.start({"KESTRIN_FAULT_FROM": "0"})
        run.read_until(b"Write fault while writing track 0, sector 1.\r\n"
                       b"Abort, Retry or Ignore? (A/R/I) ")
        self.swap_in_new_diskette()
        os.remove(self.marks["fault"])
        run.send(b"R")
        self.assertEqual(0, run.wait())
        self.assertTrue(run.output.endswith(b"Track:3   " + SUCCESS), run.output)
        self.assertNotIn(b"medium changed", run.errors)
        self.assertEqual([self.side(n) for n in range(SIDES)], self.sides_on(self.drive))
        with open(self.first, "rb") as medium:
            self.assertTrue(medium.read() == filler(), "the first diskette was written")

    def test_new_medium_between_the_look_at_the_path_and_its_open(self):
        # A write at track 1 fails while the new medium waits beside the
        # drive; the attempt after it opens the drive afresh (its third open),
        # and the new medium is put in just before that open, after the look
        # at the path. The new medium is one that is refused (it begins as the
        # image does): it gets nothing before it has been looked at.
        new = self.drive + ".new"
        refused = self.image + bytes(len(filler()) - len(self.image))
        with open(new, "wb") as out:
            out.write(refused)
        run = self.start({"KESTRIN_FAULT_FROM": str(side_offset(1, 0)), "KESTRIN_FAULT_WHILE": new,
                          "KESTRIN_FAULT_RENAME_FROM": new, "KESTRIN_FAULT_RENAME_TO": self.drive,
                          "KESTRIN_FAULT_RENAME_AT_OPEN": "3"})
        run.read_until(b"\r\nDisk write protected\r\nAbort or Retry? (A/R) ")
        run.send(b"A")
        self.assertEqual(1, run.wait())
        self.assertIn(f"kestrin: drive A: {self.drive}: refused: it starts as the image being "
                      "written does".encode(), run.errors)
        with open(self.drive, "rb") as medium:
            self.assertTrue(medium.read() == refused, "the new medium was written")
        blank = self.sides_on(self.first)[-1]
        self.assertEqual([self.side(n) for n in range(2)] + [blank] * 6,
                         self.sides_on(self.first))

    def test_the_same_file_moved_away_and_back_is_no_change(self):
        run = self.start({"KESTRIN_FAULT_STALL_AT": str(side_offset(2, 0))})
        wait_for(self.marks["stalled"], "the write of track 2, side 0, held by the fault layer",
                 run)
        os.rename(self.drive, self.drive + ".away")
        os.rename(self.drive + ".away", self.drive)
        open(self.marks["resume"], "w").close()
        self.assertEqual(0, run.wait())
        self.assertTrue(run.output.endswith(SUCCESS))
        self.assertEqual([self.side(n) for n in range(SIDES)], self.sides_on(self.drive))


if __name__ == "__main__":
    unittest.main()
