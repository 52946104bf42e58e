"""KESTRIN.COM's own diskette parameter table under a real BIOS (SeaBIOS
or Bochs), as the test host reports it: every read, write and format meets
the table that INT 1Eh points to, and for the whole run that is the
program's copy of the BIOS's table with the image's sectors per track in
byte 4, the format gap in byte 7 and the fill byte F6h in byte 8, all else
as the BIOS has it. DOS may rewrite the table between calls; the run's
values are back before each transfer. Every way out (the verdict, Esc,
Abort, Ctrl-Break, a DOS error) leaves INT 1Eh and the program's other
vectors as they were at its start.

Neither BIOS reads INT 1Eh for its transfers, so what the table does to a
transfer cannot show here: these cases prove what is in force when."""
import unittest

import bios_keys as key
import msa_images
from bios_machine import BiosCase, HostFile, on_this_machine, run_cases
from diskette_table import table_in_force

READ, WRITE, FORMAT = 0x02, 0x03, 0x05
BREAK = 0x0000                # the word Ctrl-Break leaves in the keyboard buffer

DISKS = {sectors: msa_images.sample_disk(sectors=sectors, seed=sectors) for sectors in (9, 10, 18)}
IMAGES = {sectors: msa_images.msa_image(disk, sectors, 2, True) for sectors, disk in DISKS.items()}
BLANKS = {sectors: bytes(len(disk)) for sectors, disk in DISKS.items()}
SHORT = msa_images.msa_image(msa_images.sample_disk(tracks=2), 9, 2, False)
ELEVEN = msa_images.msa_image(msa_images.sample_disk(tracks=2, sectors=11), 11, 2, False)
BLANK = BLANKS[9]
# The 2-track plain image is read in 9 reads by the first pass and 2 at the
# start of the second; the 12th read comes after the first written sides.
LATER_READ = 13


def whole(sectors, switches="/C", **more):
    return BiosCase("GAME " + switches, files={"GAME.MSA": IMAGES[sectors]},
                    disk=BLANKS[sectors], **more)


def short(keys=(), switches="/C", **more):
    return BiosCase("GAME " + switches, keys=keys, files={"GAME.MSA": SHORT}, disk=BLANK, **more)


# (what it shows, case, sectors per track of the image, exit status, whether
#  any diskette call is made)
CASES = [
    ("9 sectors, the verdict: successful", whole(9), 9, 0, True),
    ("9 sectors read back", whole(9, "/C /V"), 9, 0, True),
    ("10 sectors onto an 800 KiB diskette", whole(10), 10, 0, True),
    ("18 sectors onto a 1.44 MiB diskette", whole(18), 18, 0, True),
    # SeaBIOS writes the two further sectors on into the next side.
    ("11 sectors, without /F", BiosCase("GAME /C", files={"GAME.MSA": ELEVEN}, disk=BLANK), 11,
     0, True),
    ("DOS rewrites the table between the calls", whole(9, spoil_table=True), 9, 0, True),
    ("the verdict: failed, a side ignored", short((key.I,), fault_at=(0, 1)), 9, 2, True),
    ("Esc at the confirmation", short((key.ESC,), switches=""), 9, 1, False),
    ("Abort at the disk error prompt", short((key.A,), fault_at=(1, 0)), 9, 1, True),
    ("/A after a write fault", short(switches="/C /A", fault_at=(0, 0)), 9, 1, True),
    ("Ctrl-Break at the disk error prompt", short((BREAK, key.A), fault_at=(0, 1)), 9, 255,
     True),
    ("a DOS error after the first sides",
     BiosCase("GAME /C", files={"GAME.MSA": HostFile(SHORT, critical_at=LATER_READ,
                                                     critical_error=4)}, disk=BLANK),
     9, 154, True),
]

LEFT_OUT_ON_BOCHS = {
    "10 sectors onto an 800 KiB diskette": "Bochs has no 800 KiB medium",
    "11 sectors, without /F": "Bochs has no 880 KiB medium",
}
RUN = on_this_machine(CASES, LEFT_OUT_ON_BOCHS)


def log_lines(result):
    return [line.split()[0] if line.strip() else "" for line in result.log.splitlines()]


class ParameterTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.results = run_cases([case for _, case, *_ in RUN])

    def test_host_provides_every_call(self):
        for (name, *_), result in zip(RUN, self.results):
            with self.subTest(name):
                self.assertEqual(result.refusals, [], result.log[-2000:])
                self.assertIsNotNone(result.bios_table, "the BIOS's table is reported")

    def test_exit_status(self):
        for (name, _, _, status, _), result in zip(RUN, self.results):
            with self.subTest(name):
                self.assertEqual(result.status, status)

    def test_every_transfer_meets_the_programs_table(self):
        for (name, case, sectors, _, calls), result in zip(RUN, self.results):
            with self.subTest(name):
                transfers = [call for call in result.calls
                             if call.function in (READ, WRITE, FORMAT)]
                self.assertEqual(bool(transfers), calls)
                expected = table_in_force(result.bios_table.data, sectors)
                for call in transfers:
                    self.assertEqual(call.table.segment, case.segment,
                                     "INT 1Eh points into the program")
                    self.assertEqual(call.table.data.hex(" "), expected.hex(" "))

    def test_one_table_for_the_whole_run(self):
        for (name, *_), result in zip(RUN, self.results):
            with self.subTest(name):
                places = {(call.table.segment, call.table.offset) for call in result.calls
                          if call.table is not None}
                self.assertLessEqual(len(places), 1, places)

    def test_reads_are_checked_too(self):
        reads = [call for (name, *_), result in zip(RUN, self.results) if "read back" in name
                 for call in result.calls if call.function == READ]
        self.assertEqual(len(reads), 160, "one read-back for each side")

    def test_every_way_out_gives_the_vectors_back(self):
        for (name, *_), result in zip(RUN, self.results):
            with self.subTest(name):
                self.assertEqual(set(result.vectors), {"start", "end"})
                self.assertEqual(result.vectors["end"], result.vectors["start"])

    def test_a_table_rewritten_between_calls_is_put_right_before_each(self):
        [result] = [result for (name, *_), result in zip(RUN, self.results) if "rewrites" in name]
        lines = log_lines(result)
        self.assertGreater(lines.count("spoiled"), 10)
        first_write = lines.index("int13")
        spoiled_at = [n for n, word in enumerate(lines) if word == "spoiled"]
        # Rewritten while the program's table was in force, between its writes.
        self.assertTrue(any(first_write < n < len(lines) - 1 - lines[::-1].index("int13")
                            for n in spoiled_at))

    def test_the_dos_error_comes_after_written_sides(self):
        [result] = [result for (name, *_), result in zip(RUN, self.results) if "DOS error" in name]
        lines = result.log.splitlines()
        error = lines.index("critical error 04 answered 03")
        writes = [n for n, line in enumerate(lines) if line.startswith("int13 03")]
        self.assertTrue(writes and writes[0] < error, "no write before the DOS error")


if __name__ == "__main__":
    unittest.main()
