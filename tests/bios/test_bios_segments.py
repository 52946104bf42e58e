"""Whole diskettes written with KESTRIN.COM loaded at several segments,
chosen from where its buffer area lies in its segment so that the area
holds a 64 KiB physical boundary at various places: a track buffer put at
the start of the area without care would cross it, and the ISA DMA of
SeaBIOS and of Bochs would refuse the transfer with 09h. At every segment
the diskette must be the image, and no write, nor a read-back of /V, may
hand the BIOS a buffer that crosses 64 KiB."""
import os
import re
import unittest

import msa_images
from bios_machine import BiosCase, buffer_area_offset, on_this_machine, run_cases, run_host

SOURCE = os.environ.get("KESTRIN_SOURCE", os.path.join(os.path.dirname(__file__), "../.."))
READ, WRITE = 0x02, 0x03


def buffer_sizes():
    # The sizes as the headers derive them, from the constants they name.
    known = {}
    for name in ("platform/bios_disk.h", "platform/buffers.h"):
        with open(os.path.join(SOURCE, name)) as header:
            for constant, value in re.findall(r"constexpr \w+ (\w+) = ([\w +*-]+);", header.read()):
                known[constant] = eval(value, {"__builtins__": {}}, dict(known))
    return known["ReadBufferSize"], known["TrackBufferSize"]


READ_SIZE, TRACK_SIZE = buffer_sizes()
# The read buffer, the track buffer and the buffer a side is read back into.
AREA_SIZE = READ_SIZE + 2 * TRACK_SIZE
# Diskettes by sectors per track: 720 KiB, 1.44 MiB and 1.6 MiB, all of 80 tracks.
DISKS = {sectors: msa_images.sample_disk(sectors=sectors, seed=sectors) for sectors in (9, 18, 20)}
IMAGES = {sectors: msa_images.msa_image(disk, sectors, 2, True) for sectors, disk in DISKS.items()}


def crosses(start, length):
    return start >> 16 != (start + length - 1) >> 16


# (what it shows, where the buffer area should begin: a physical address,
#  sectors per track, whether a track written from the start of the area
#  would cross 64 KiB, whether each side is read back: /V)
PLACES = [
    ("9 sectors, the boundary 1000h into the area (area at 1F000h)", 0x1F000, 9, True, False),
    ("9 sectors, the boundary 200h into the area (area at 1FE00h)", 0x1FE00, 9, True, False),
    ("9 sectors, the boundary at the start of the area", 0x20000, 9, False, False),
    ("9 sectors, the boundary 1000h into the area, high in memory", 0x7F000, 9, True, False),
    ("9 sectors, no boundary in the area", 0x41000, 9, False, False),
    ("18 sectors, the boundary 2000h into the area", 0x1E000, 18, True, False),
    ("20 sectors, the boundary 16 bytes before a track's end", 0x20000 - 20 * 512 + 16, 20, True,
     False),
    ("20 sectors, the boundary just at a track's end", 0x20000 - 20 * 512, 20, False, False),
    ("20 sectors, the boundary just past the track buffer", 0x20000 - TRACK_SIZE - 12, 20, False,
     False),
    ("20 sectors, the boundary near the end of the area", 0x30000 - AREA_SIZE + 0x200, 20, False,
     False),
    ("9 sectors read back, the boundary 1000h into the area", 0x1F000, 9, True, True),
    ("9 sectors read back, the boundary in the second track's room",
     0x20000 - 2 * TRACK_SIZE + 0x200, 9, False, True),
    ("18 sectors read back, the boundary just past the first track's room",
     0x20000 - TRACK_SIZE - 16, 18, False, True),
    ("18 sectors read back, no boundary in the area", 0x41000, 18, False, True),
]


# Places Bochs cannot hold, each with the reason.
NO_1600K = "Bochs has no 1.6 MB medium"
LEFT_OUT_ON_BOCHS = {name: NO_1600K for name, _, sectors, *_ in PLACES if sectors == 20}
RUN = on_this_machine(PLACES, LEFT_OUT_ON_BOCHS)


def segment_for(place, offset):
    return (place - offset) // 16


class LoadSegments(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        offset = buffer_area_offset()
        cls.segments = [segment_for(place, offset) for _, place, *_ in RUN]
        cls.areas = [segment * 16 + offset for segment in cls.segments]
        cls.results = run_cases([
            BiosCase("GAME /C /V" if verify else "GAME /C", files={"GAME.MSA": IMAGES[sectors]},
                     disk=bytes(len(DISKS[sectors])), segment=segment)
            for (_, _, sectors, _, verify), segment in zip(RUN, cls.segments)])

    def test_places_hold_the_boundary_where_they_say(self):
        # Whole segments move the area in steps of 16 bytes; each place must
        # still test what it names, on either machine.
        offset = buffer_area_offset()
        areas = [segment_for(place, offset) * 16 + offset for _, place, *_ in PLACES]
        for (name, _, sectors, careless, _), area in zip(PLACES, areas):
            with self.subTest(name):
                self.assertEqual(crosses(area, sectors * 512), careless)
        self.assertTrue(crosses(areas[9], AREA_SIZE))
        self.assertFalse(crosses(areas[4], AREA_SIZE))
        self.assertFalse(crosses(areas[-1], AREA_SIZE))

    def test_host_provides_every_call(self):
        for (name, *_), result in zip(RUN, self.results):
            with self.subTest(name):
                self.assertEqual(result.refusals, [], result.log[-2000:])
                self.assertEqual(result.status, 0)

    def test_diskette_is_the_image_at_every_segment(self):
        for (name, _, sectors, *_), result in zip(RUN, self.results):
            with self.subTest(name):
                self.assertTrue(result.disk == DISKS[sectors], "the diskette is not the image")

    def test_every_transfer_buffer_lies_in_the_area_and_within_64k(self):
        for (name, _, sectors, _, verify), segment, area, result in zip(RUN, self.segments,
                                                                       self.areas, self.results):
            with self.subTest(name):
                writes = [call for call in result.calls if call.function == WRITE]
                reads = [call for call in result.calls if call.function == READ]
                self.assertEqual(len(writes), 160, "one write for each track side")
                self.assertEqual(len(reads), 160 if verify else 0, "one read-back for each side")
                for call in writes + reads:
                    start = call.es * 16 + call.bx
                    length = (call.ax & 0xFF) * 512
                    self.assertEqual(length, sectors * 512)
                    self.assertEqual(call.es, segment)
                    self.assertFalse(crosses(start, length), "%05X + %d" % (start, length))
                    self.assertTrue(area <= start and start + length <= area + AREA_SIZE)
                    self.assertFalse(call.carry)

    def test_host_program_writes_the_same(self):
        for sectors in (9, 18):
            with self.subTest(sectors=sectors):
                _, status, disk = run_host("GAME /C", {"GAME.MSA": IMAGES[sectors]}, b"",
                                           bytes(len(DISKS[sectors])))
                self.assertEqual(status, 0)
                self.assertTrue(disk == DISKS[sectors], "the host program's diskette differs")


if __name__ == "__main__":
    unittest.main()
