#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets, one directory per target under
fuzz/corpus. The image input target gets small images, sound and broken, each
showing one rule of the format or one way of breaking it, and whole diskettes
(plain, and packed by hatari's independent hmsa encoder when it is installed).
The whole-run target gets complete runs: command tails, keys, BIOS answers,
read-back faults and file faults around such images, and its build with the
host's path rules the runs that only those rules tell apart."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MARKER = 0xE5


def header(sectors=9, sides=1, first=0, last=0, ident=0x0E0F):
    return struct.pack(">5H", ident, sectors, sides, first, last)


def record(data):
    return struct.pack(">H", len(data)) + bytes(data)


def run(value, count):
    return bytes([MARKER, value]) + struct.pack(">H", count)


def track_bytes(track, side, length):
    return bytes((track * 7 + side * 3 + i * 13 + (i >> 9)) & 0xFF for i in range(length))


def pack(data):
    """Runs for repeats of four or more and for every marker byte."""
    out = bytearray()
    i = 0
    while i < len(data):
        n = 1
        while i + n < len(data) and data[i + n] == data[i] and n < 0xFFFF:
            n += 1
        if n >= 4 or data[i] == MARKER:
            out += run(data[i], n)
            i += n
        else:
            out.append(data[i])
            i += 1
    if len(out) == len(data):
        out = out[:-1] + run(data[-1], 1)
    return bytes(out)


def image(sectors, sides, first, last, packed):
    out = header(sectors, sides, first, last)
    for track in range(first, last + 1):
        for side in range(sides + 1):
            data = track_bytes(track, side, sectors * 512)
            if packed:
                data = pack(bytes(b if (i // 64) % 3 else 0 for i, b in enumerate(data)))
            out += record(data)
    return out


def seeds():
    t9 = 9 * 512
    yield "plain-one-side", image(9, 0, 0, 0, False)
    yield "packed-two-tracks-two-sides", image(9, 1, 0, 1, True)
    yield "packed-tracks-10-to-12", image(2, 1, 10, 12, True)
    yield "run-fills-whole-track", header() + record(run(0, t9))
    yield "marker-as-data", header(1, 0) + record(run(MARKER, 1) + run(7, 510) + b"\x01")
    yield "run-past-track-end", header(1, 0) + record(run(1, 509) + run(0x41, 5))
    yield "run-past-track-buffer", header(20, 0) + record(run(0x5A, 0xFFFF))
    yield "run-of-count-zero", header(1, 0) + record(run(3, 0) + run(4, 512))
    yield "bytes-after-last-record", image(1, 0, 0, 0, True) + b"trailing"
    yield "twenty-sectors-across-blocks", image(20, 1, 0, 0, False)
    yield "three-blocks-of-records", image(20, 0, 0, 2, False)
    # Broken images.
    yield "empty", b""
    yield "shorter-than-header", header()[:7]
    yield "header-alone", header()
    yield "wrong-id", header(ident=0x0E0E) + record(run(0, t9))
    yield "two-sides-field", header(sides=2) + record(run(0, t9))
    yield "first-track-above-last", header(first=3, last=2)
    yield "track-80", header(first=80, last=80) + record(run(0, t9))
    yield "no-sectors", header(sectors=0) + record(b"")
    yield "twenty-one-sectors", header(21, 0) + record(run(0, 21 * 512))
    yield "last-record-cut-short", image(9, 1, 0, 0, False)[:-1]
    yield "packed-with-bytes-left-over", header() + record(run(0, t9) + b"\x01\x02")
    yield "packed-runs-into-next-record", header(1, 1) + record(run(0, 100)) + record(run(1, 512))
    yield "packed-ends-in-partial-block", header(1, 0) + record(run(0, 100))
    yield "record-of-length-zero", header(1, 1) + record(b"") + record(run(2, 512))
    # A first record that ends on the last byte of the first block.
    fills_block = record(run(0, 0) * 3967 + run(7, 2) + bytes([1]) * 510)
    yield "record-ends-on-block-boundary", header(1, 0, 0, 1) + fills_block + record(run(1, 512))
    yield "data-ends-on-block-boundary", header(1, 0, 0, 1) + fills_block
    body_left = 16384 - 2
    yield "packed-ends-on-block-boundary", (header(1, 0) + struct.pack(">H", body_left + 1)
                                           + bytes([1]) * body_left)


def raw_diskette(sectors, sides, tracks=80):
    """A raw diskette with the boot sector fields hmsa takes its geometry from."""
    count = tracks * sides * sectors
    data = bytearray()
    for n in range(count):
        data += bytes(((n * 7 + i * 13) & 0xFF) if (i // 64) % 3 else 0 for i in range(512))
    struct.pack_into("<H", data, 11, 512)
    data[13] = 2
    struct.pack_into("<H", data, 19, count)
    struct.pack_into("<H", data, 24, sectors)
    struct.pack_into("<H", data, 26, sides)
    return bytes(data)


def hmsa_image(sectors, sides):
    """The raw diskette packed by hmsa, or None without it."""
    if shutil.which("hmsa") is None:
        return None
    with tempfile.TemporaryDirectory() as scratch:
        raw = os.path.join(scratch, "disk.st")
        with open(raw, "wb") as out:
            out.write(raw_diskette(sectors, sides))
        # hmsa exits with status 1 after a successful conversion.
        subprocess.run(["hmsa", raw], stdout=subprocess.DEVNULL)
        with open(os.path.join(scratch, "disk.msa"), "rb") as packed:
            data = packed.read()
    if struct.unpack(">5H", data[:10]) != (0x0E0F, sectors, sides - 1, 0, 79):
        sys.exit("hmsa chose another geometry for %d sectors, %d sides" % (sectors, sides))
    return data


def whole_diskettes():
    yield "whole-plain-9-sectors-two-sides", image(9, 1, 0, 79, False)
    yield "whole-plain-11-sectors-one-side", image(11, 0, 0, 79, False)
    yield "whole-packed-10-sectors-two-sides", image(10, 1, 0, 79, True)
    for sectors, sides in ((9, 2), (10, 2), (11, 2), (9, 1), (10, 1)):
        data = hmsa_image(sectors, sides)
        if data is None:
            print("hmsa is not installed: no hmsa seeds", file=sys.stderr)
            return
        yield "hmsa-%d-sectors-%s" % (sectors, "two-sides" if sides == 2 else "one-side"), data


# The whole-run input: a head of section sizes, then the sections in order.
def run_input(tail=b"GAME.MSA", keys=b"Y", answers=(), image_data=b"", fault_call=0,
              fault_code=0, fault_share=0, read_back=()):
    head = bytes([len(tail), len(keys), len(answers), fault_call, fault_code, fault_share,
                  len(read_back)])
    body = b"".join(bytes([1 if carry else 0, ah, al]) for carry, ah, al in answers)
    faults = b"".join(bytes([call, kind, value]) for call, kind, value in read_back)
    return head + tail + keys + body + faults + image_data


# Read-back faults: (the BIOS call struck, counted from 1, the fault, its value).
WRONG_STORE, SHORT_READ, EMPTY_READ, FAILED_READ = range(4)
# With /V and no answers given, the calls go 15h, 01h, then 03h and 02h for
# the first side; each further attempt of a series is 01h, 03h, 02h.
FIRST_WRITE, FIRST_READ_BACK = 3, 4


def attempts(first, kind, value, count=4):
    return [(first + 3 * n, kind, value) for n in range(count)]


OK = (False, 0, 9)
CLEAR = (False, 0, 0)


def fail(status, done=0):
    return (True, status, done)


def whole_run_seeds():
    small = image(9, 1, 0, 1, False)
    packed = image(10, 1, 0, 2, True)
    yield "usage", run_input(tail=b"")
    yield "help", run_input(tail=b"/h")
    yield "bad-drive", run_input(tail=b"GAME.MSA Q:", image_data=small)
    yield "long-path", run_input(tail=b"D" * 90 + b".MSA", image_data=small)
    # Words of the command line as the program takes them apart.
    yield "drive-in-third-place", run_input(tail=b"GAME.MSA /A B:", image_data=small,
                                            answers=[OK, CLEAR] + [fail(4), CLEAR] * 3 + [fail(4)])
    yield "drive-lower-case", run_input(tail=b"GAME.MSA b:", image_data=small)
    yield "drive-with-backslash", run_input(tail=b"GAME.MSA A:\\ /CONFIRM", keys=b"", image_data=small)
    yield "bad-drive-before-switch", run_input(tail=b"GAME.MSA C: /A", image_data=small)
    yield "confirmed", run_input(keys=b"xy", image_data=small)
    # Function keys whose scan codes are answer letters: Insert (R), PgUp (I),
    # Alt-Y's neighbours; all of them are passed over.
    yield "scan-codes-like-answers", run_input(keys=b"\x00\x4eY\x00\x52\x00\x49\x00\x1eR",
                                               image_data=small,
                                               answers=[OK, CLEAR] + [fail(2), CLEAR] * 3 + [fail(2)])
    yield "declined", run_input(keys=b"\x00\x3bn", image_data=small)
    yield "escaped", run_input(keys=b"\x1b", image_data=small)
    yield "break-at-confirmation", run_input(keys=b"\x03", image_data=small)
    yield "skip-confirmation-drive-b", run_input(tail=b"GAME.MSA B: /c", keys=b"", image_data=packed)
    yield "image-on-target-drive", run_input(tail=b"a:\\games\\game.msa /C", keys=b"", image_data=small)
    yield "path-with-slashes", run_input(tail=b"disks/game.msa -C", keys=b"", image_data=small)
    # Answers in the order of the calls: 15h, 01h, then the writes, each
    # further attempt of a series after an 01h.
    start = [OK, CLEAR]
    series = lambda status: [fail(status, 2), CLEAR] * 3 + [fail(status, 2)]
    yield "series-then-retry", run_input(keys=b"YqR", image_data=small,
                                         answers=start + series(4) + [OK, fail(4)])
    yield "series-then-ignore", run_input(keys=b"Y\x00\x47i", image_data=small,
                                          answers=start + series(0x40) + [OK])
    yield "write-protected", run_input(keys=b"YIr", image_data=small,
                                       answers=start + [fail(3), OK])
    yield "not-ready", run_input(keys=b"Y\x1b", image_data=small, answers=start + series(0x80))
    yield "pending-error", run_input(keys=b"YRI", image_data=small,
                                     answers=[OK, (True, 0, 0x80), (True, 0, 0x0C), OK])
    yield "disk-changed", run_input(keys=b"YRIr", image_data=small,
                                    answers=[(False, 2, 0), (True, 6, 0), (True, 0, 6), (True, 0, 6),
                                             CLEAR, fail(6), CLEAR, CLEAR, fail(6), (True, 0, 0x80)])
    # Disk changed at every attempt: a status check right after each, so
    # that the prompt of the used-up series follows a status check.
    yield "disk-changed-series", run_input(keys=b"YR", image_data=small,
                                           answers=start + [fail(6), CLEAR, CLEAR] * 3 + [fail(6), CLEAR])
    # A change seen at the first side takes nothing away; one seen after a
    # side was written fails the run, though every side is written after it.
    yield "disk-changed-before-first-side", run_input(keys=b"Y", image_data=small,
                                                      answers=start + [fail(6), CLEAR, OK, OK])
    yield "disk-changed-after-a-side", run_input(keys=b"Y", image_data=small,
                                                 answers=start + [OK, fail(6), CLEAR, OK])
    yield "carry-with-status-zero", run_input(keys=b"Y", image_data=small,
                                              answers=[OK, OK, (True, 0, 9), (False, 4, 0)])
    yield "abort-on-error", run_input(tail=b"GAME.MSA /A", keys=b"Y", image_data=small,
                                      answers=start + series(0xCC))
    yield "abort-on-pending-error", run_input(tail=b"GAME.MSA -a", keys=b"Y", image_data=small,
                                              answers=[OK, (True, 0, 0x40)])
    for call in range(12, 17):
        yield "file-call-%d-fails" % call, run_input(keys=b"Y", image_data=small, fault_call=call,
                                                     fault_code=call * 9, fault_share=100)
    yield "prescan-read-fails", run_input(keys=b"Y", image_data=packed, fault_call=3,
                                          fault_code=30, fault_share=255)
    yield "open-fails", run_input(keys=b"Y", image_data=small, fault_call=1, fault_code=2)
    yield "close-fails", run_input(keys=b"Y", image_data=small, fault_call=11, fault_code=6)
    # A file cut short underneath the program: in the pre-scan, and shrunk
    # between the passes, to half and to nothing.
    yield "short-read-in-prescan", run_input(image_data=small, fault_call=4, fault_share=40)
    yield "shrunk-between-passes", run_input(image_data=small, fault_call=12, fault_share=128)
    yield "emptied-between-passes", run_input(image_data=small, fault_call=12, fault_share=0)
    yield "broken-image", run_input(keys=b"Y", image_data=small[:-3])
    # The read-back of /V finding the side otherwise than written: a byte
    # stored wrong, a read that delivers less than it claims or nothing, a
    # read that fails; once, and for a whole series.
    yield "verify-wrong-byte", run_input(tail=b"GAME.MSA /V", image_data=small,
                                         read_back=[(FIRST_WRITE, WRONG_STORE, 3)])
    yield "verify-short-read", run_input(tail=b"GAME.MSA -v", image_data=small,
                                         read_back=[(FIRST_READ_BACK, SHORT_READ, 2)])
    yield "verify-empty-read", run_input(tail=b"GAME.MSA /v /C", keys=b"", image_data=packed,
                                         read_back=[(FIRST_READ_BACK + 6, EMPTY_READ, 0)])
    yield "verify-read-fails", run_input(tail=b"GAME.MSA /V", image_data=small,
                                         read_back=[(FIRST_READ_BACK, FAILED_READ, 0x10)])
    yield "verify-wrong-byte-series", run_input(
        tail=b"GAME.MSA /V", keys=b"YI", image_data=small,
        read_back=attempts(FIRST_WRITE, WRONG_STORE, 9))
    yield "verify-short-reads-series", run_input(
        tail=b"GAME.MSA B: -V", keys=b"YR", image_data=small,
        read_back=attempts(FIRST_READ_BACK, SHORT_READ, 0) + [(16, SHORT_READ, 8)])
    yield "verify-then-abort", run_input(tail=b"GAME.MSA /V", keys=b"Ya", image_data=small,
                                         read_back=attempts(FIRST_READ_BACK, EMPTY_READ, 0))
    # /F: the media type (18h, then 18h again or 17h as the BIOS answers)
    # before the first format, then each side formatted (05h) and written.
    yield "format-then-write", run_input(tail=b"GAME.MSA /F", keys=b"Y", image_data=small)
    yield "format-and-verify", run_input(tail=b"GAME.MSA -f /V /C", keys=b"", image_data=packed)
    yield "format-media-unknown", run_input(tail=b"GAME.MSA /F /C", keys=b"", image_data=packed,
                                            answers=start + [fail(0x0C), OK])
    yield "format-bios-without-media-type", run_input(tail=b"GAME.MSA /FORMAT /C", keys=b"",
                                                      image_data=packed,
                                                      answers=start + [fail(0xFF), fail(0xFF)])
    yield "format-series-then-ignore", run_input(tail=b"GAME.MSA /F", keys=b"YI", image_data=small,
                                                 answers=start + [fail(1), CLEAR] + series(0xCC))
    yield "format-series-then-retry", run_input(tail=b"GAME.MSA /F", keys=b"YR", image_data=small,
                                                answers=start + [OK] + series(4) + [OK, fail(4)])
    yield "format-write-protected", run_input(tail=b"GAME.MSA /F", keys=b"YIr", image_data=small,
                                              answers=start + [OK, fail(3), OK])
    # A disk change at the second side's format: the media type told again.
    yield "format-disk-changed", run_input(tail=b"GAME.MSA /F /C", keys=b"", image_data=small,
                                           answers=start + [OK, OK, OK, fail(6), CLEAR, CLEAR, OK])
    yield "format-refused-11-sectors", run_input(tail=b"GAME.MSA /F", keys=b"Y",
                                                 image_data=image(11, 1, 0, 1, False))
    # Two whole diskettes: a run over one costs a hundred of the others.
    for name, data in whole_diskettes():
        if name in ("whole-plain-9-sectors-two-sides", "hmsa-11-sectors-two-sides"):
            yield name, run_input(keys=b"Y", image_data=data)


def whole_run_host_seeds():
    """Runs that the host's path rules tell apart from DOS's."""
    small = image(9, 1, 0, 1, False)
    yield "no-parameters", run_input(tail=b"")
    yield "help-long", run_input(tail=b"--help")
    yield "help-short", run_input(tail=b"-h GAME.MSA")
    yield "help-switch", run_input(tail=b"/H")
    yield "version", run_input(tail=b"--version")
    yield "version-then-more", run_input(tail=b"--version B: /C")
    yield "switch-first", run_input(tail=b"/games")
    yield "rooted-path", run_input(tail=b"/home/me/disks/game.msa", image_data=small)
    yield "rooted-path-drive-b", run_input(tail=b"/disks/Game.v2.msa B: /C", keys=b"",
                                           image_data=small)
    yield "relative-path", run_input(tail=b"disks/game -v", image_data=small,
                                     read_back=[(FIRST_READ_BACK, SHORT_READ, 1)])
    yield "dotted-name", run_input(tail=b"my.game.st", keys=b"n", image_data=small)
    # In the first word DEL stands for 255 more of the byte before it: a path
    # past the host's 4095 bytes, and one just within them.
    yield "path-too-long", run_input(tail=b"/disks/d" + b"\x7f" * 17 + b".msa", image_data=small)
    yield "path-long-enough", run_input(tail=b"/d" + b"\x7f" * 14 + b"d" * 13 + b"\x7f/g.msa",
                                        keys=b"n", image_data=small)
    yield "format-refused-rooted-path", run_input(tail=b"/disks/eleven.msa -F", keys=b"Y",
                                                  image_data=image(11, 0, 0, 1, False))


# The diskette layer's input: drive A:'s medium, then requests and events.
IMAGE_FILE, FLOPPY, BLOCK_DEVICE, NOT_A_MEDIUM = range(4)
SIZE_720K, SIZE_800K, SIZE_1440K = 5, 15, 35
EIO_, EPERM_, EACCES_, EROFS_, ENOSPC_ = range(5)
FDFLUSH_, FDPOLLDRVSTAT_ = 2, 3


def layer_write(track, head, sector, count, pattern=5, drive=0):
    return bytes([0, drive, track, head, sector, count, pattern])


def layer_read(track, head, sector, count, drive=0):
    return bytes([2, drive, track, head, sector, count, 0])


def layer_query(function, al=0, drive=0):
    return bytes([{0x01: 4, 0x15: 5, 0x16: 6}.get(function, 7), drive, al])


def layer_format(track, head, sectors, changed_id=0, drive=0):
    """05h; changed_id from 80h on changes one byte of the side's ID fields."""
    return bytes([12, drive, track, head, sectors, changed_id])


def layer_event(kind, *values):
    return bytes([8, kind] + list(values))


DRIVE_B, NO_DRIVE = 15, 14
TAKE_OUT, PUT_IN, FAIL_WRITES, FAIL_READS, FAIL_IOCTL, END_AT, SHORT_TRANSFERS, KEEP_NOTHING = \
    range(8)


def sector_offset(sector):
    return [sector >> 8 & 0xFF, sector & 0xFF]


def diskette_layer_seeds():
    """One seed per kind of medium, each a script of the requests a run makes
    and of the events that meet them."""
    yield "image-file", bytes([IMAGE_FILE, SIZE_720K, 0x11, 0]) + b"".join([
        layer_query(0x16), layer_query(0x15), layer_query(0x01, 0x33),
        layer_write(0, 0, 1, 9), layer_read(0, 0, 1, 9), layer_write(79, 1, 1, 9),
        layer_write(85, 0, 1, 9), layer_write(0, 2, 1, 9), layer_write(0, 0, 10, 1),
        layer_write(0, 0, 1, 0), layer_query(0x01), layer_read(0, 0, 1, 1, DRIVE_B),
        layer_query(0x01, 0, DRIVE_B), layer_write(0, 0, 1, 1, drive=NO_DRIVE),
        layer_event(SHORT_TRANSFERS, 18), layer_write(3, 1, 1, 9), layer_read(3, 1, 1, 9),
        layer_event(FAIL_WRITES, *sector_offset(63), EIO_), layer_write(3, 1, 1, 9),
        layer_query(0x01), layer_write(3, 1, 1, 9),
        layer_event(FAIL_READS, *sector_offset(64), 0x30 | EACCES_), layer_read(3, 1, 1, 9),
        layer_event(END_AT, *sector_offset(700)), layer_write(38, 1, 1, 9),
        layer_read(38, 1, 1, 9), layer_event(TAKE_OUT, 0x44), layer_write(4, 0, 1, 9),
        layer_write(4, 0, 1, 9), layer_event(PUT_IN, 40, 0x55), layer_read(0, 0, 1, 9)])
    yield "image-file-write-protected", bytes([IMAGE_FILE, SIZE_1440K, 0x21, 1]) + b"".join([
        layer_write(0, 0, 1, 18), layer_read(0, 0, 1, 18), layer_read(0, 0, 18, 1)])
    yield "image-file-of-no-diskette", bytes([IMAGE_FILE, 41, 0x31, 0]) + b"".join([
        layer_write(0, 0, 1, 9), layer_read(0, 0, 1, 9), layer_query(0x01)])
    # A 10-sector diskette the driver takes for 9 sectors and 80 tracks, in
    # an 83-track drive: the format told once, the reach, a diskette that
    # keeps nothing read back, one taken out and put in.
    yield "floppy-guessing-node", bytes([FLOPPY, 0, 3, 8, 0x18, 0x22]) + b"".join([
        layer_query(0x16), layer_query(0x16), layer_query(0x15),
        layer_write(0, 0, 1, 10), layer_read(0, 0, 1, 10), layer_write(0, 1, 1, 11),
        layer_write(81, 0, 1, 10), layer_read(81, 0, 1, 10), layer_write(83, 0, 1, 10),
        layer_event(KEEP_NOTHING), layer_write(1, 0, 1, 10), layer_read(1, 0, 1, 10),
        layer_event(SHORT_TRANSFERS, 30), layer_write(2, 1, 1, 10), layer_read(2, 1, 1, 10),
        layer_event(FAIL_WRITES, *sector_offset(60), EIO_), layer_write(3, 0, 1, 10),
        layer_read(1, 0, 1, 10), layer_query(0x01),
        layer_event(TAKE_OUT), layer_query(0x16), layer_write(4, 0, 1, 10), layer_query(0x16),
        layer_event(PUT_IN, 0x08, 0x66), layer_query(0x16), layer_write(4, 0, 1, 9),
        layer_read(4, 0, 1, 9), layer_event(PUT_IN, 0x18, 0x67), layer_write(5, 0, 1, 9),
        layer_query(0x16)])
    yield "floppy-fixed-node-protected", bytes([FLOPPY, 1, 0, 2, 0x08, 0x33]) + b"".join([
        layer_query(0x16), layer_write(0, 0, 1, 9), layer_read(0, 0, 1, 9), layer_query(0x01),
        layer_read(0, 0, 1, 10), layer_read(80, 0, 1, 9),
        layer_event(FAIL_IOCTL, FDFLUSH_, EPERM_), layer_read(0, 1, 1, 9)])
    # The flush before a read-back refused: the read must fail, not answer
    # from the driver's buffer what a diskette that keeps nothing never took.
    yield "floppy-flush-refused", bytes([FLOPPY, 0, 3, 4, 0x08, 0x35]) + b"".join([
        layer_write(0, 0, 1, 9), layer_read(0, 0, 1, 9),
        layer_event(FAIL_IOCTL, FDFLUSH_, EPERM_), layer_write(1, 1, 1, 9), layer_read(1, 1, 1, 9),
        layer_query(0x01)])
    yield "floppy-empty-drive", bytes([FLOPPY, 0, 1, 1, 0x28, 0x44]) + b"".join([
        layer_query(0x16), layer_query(0x16), layer_write(0, 0, 1, 18), layer_query(0x01),
        layer_event(PUT_IN, 0x28, 0x45), layer_query(0x16), layer_write(0, 0, 1, 18),
        layer_read(0, 0, 1, 18), layer_event(FAIL_IOCTL, FDPOLLDRVSTAT_, EIO_),
        layer_query(0x16)])
    yield "block-device", bytes([BLOCK_DEVICE, SIZE_720K, 0, 0x55]) + b"".join([
        layer_query(0x15), layer_query(0x16), layer_write(0, 0, 1, 9), layer_read(0, 0, 1, 9),
        layer_event(SHORT_TRANSFERS, 2), layer_write(1, 1, 1, 9), layer_read(1, 1, 1, 9),
        layer_event(FAIL_WRITES, *sector_offset(40), EPERM_), layer_write(2, 0, 5, 5),
        layer_event(END_AT, *sector_offset(1000)), layer_write(55, 1, 1, 9),
        layer_read(55, 1, 1, 9), layer_write(80, 0, 1, 9)])
    # Formats before writes, as /F makes them: on a file (its geometry from
    # the sectors formatted), on a floppy drive's guessing node and a blank
    # diskette, on a block device that cannot format.
    yield "format-image-file", bytes([IMAGE_FILE, SIZE_1440K, 0x71, 0]) + b"".join([
        layer_format(0, 0, 18), layer_write(0, 0, 1, 18), layer_read(0, 0, 1, 18),
        layer_format(0, 1, 9), layer_format(0, 0, 11), layer_format(0, 0, 21),
        layer_format(0, 0, 9, 0x85), layer_format(0, 0, 0), layer_format(85, 0, 18),
        layer_format(1, 0, 10), layer_format(1, 0, 18, drive=DRIVE_B),
        layer_event(FAIL_WRITES, *sector_offset(40), EIO_), layer_format(2, 0, 18)])
    yield "format-floppy", bytes([FLOPPY, 0, 3, 8, 0x18, 0x72]) + b"".join([
        layer_query(0x16), layer_format(0, 0, 10), layer_write(0, 0, 1, 10),
        layer_read(0, 0, 1, 10), layer_format(0, 1, 10), layer_write(0, 1, 1, 10),
        layer_format(82, 0, 10), layer_format(83, 0, 10), layer_format(0, 2, 10),
        layer_format(1, 0, 9), layer_event(TAKE_OUT), layer_format(1, 0, 10),
        layer_event(PUT_IN, 0x28, 0x73), layer_format(1, 0, 18), layer_write(1, 0, 1, 18)])
    yield "format-floppy-fixed-node", bytes([FLOPPY, 1, 0, 0, 0x08, 0x74]) + b"".join([
        layer_format(0, 0, 9), layer_format(0, 0, 10), layer_write(0, 0, 1, 9)])
    yield "format-block-device", bytes([BLOCK_DEVICE, SIZE_720K, 0, 0x75]) + b"".join([
        layer_format(0, 0, 9), layer_write(0, 0, 1, 9)])
    # Drive paths that name a character device or a directory.
    yield "no-medium", bytes([NOT_A_MEDIUM, 1]) + b"".join([
        layer_write(0, 0, 1, 9), layer_read(0, 0, 1, 1), layer_query(0x15), layer_query(0x16),
        layer_format(0, 0, 9)])
    yield "a-directory", bytes([NOT_A_MEDIUM, 0]) + b"".join([
        layer_write(0, 0, 1, 9), layer_format(0, 0, 18)])
    yield "block-device-4k-read-only", bytes([BLOCK_DEVICE, SIZE_1440K, 3 | 4, 0x66]) + \
        b"".join([layer_read(0, 0, 1, 8), layer_read(0, 0, 2, 8), layer_write(0, 0, 1, 8),
                  layer_read(1, 1, 1, 18)])


# The drive rules' input: the drive's stack, the image's, then loops, mounts
# and swaps, each thing a byte: 80h and up a file, else a device (0 to 3
# whole disks, 4 to 7 partitions of the first two).
def drive_rules_seeds():
    file_a, file_b, disk, partition, loop = 0x80, 0x84, 0x00, 0x04, 0x05
    yield "nothing-to-look-at", b""
    yield "a-plain-file", bytes([1, file_a, 0, 0, 0])
    yield "the-image-itself", bytes([0x81, file_a, 0, 1, file_a, 0])
    yield "starts-as-the-image", bytes([0x81, file_b, 2, 1, file_a, 0])
    yield "image-on-a-partition-of-the-disk", bytes([0x81, disk, 0, 1, partition, 0])
    yield "held-device", bytes([1, 0x01, 4, 0, 0])
    yield "partition-mounted", bytes([1, disk, 0, 0, 1 << 3, partition])
    yield "swap-file", bytes([1, file_a, 0, 0, 1 << 5, file_a])
    yield "file-backs-another-loop", bytes([2, loop, 1, file_a, 0, 0, 1, 3, file_a, 1])
    yield "file-backs-its-own-loop", bytes([2, loop, 1, file_a, 0, 0, 1, 5, file_a, 1])
    yield "deleted-backing-may-be-it", bytes([1, file_a, 0, 0, 1, 3, 0, 0x08])
    yield "too-many-to-check", bytes([1, file_a, 0, 0x40, 0])
    yield "unfollowed-stack", bytes([0x42, loop, 1, file_a, 0, 0, 0])


def write_corpus(directory, named_inputs, suffix):
    os.makedirs(directory, exist_ok=True)
    for name, data in named_inputs:
        with open(os.path.join(directory, name + suffix), "wb") as out:
            out.write(data)


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "corpus")
    write_corpus(os.path.join(top, "image_input"), seeds(), ".msa")
    write_corpus(os.path.join(top, "image_input"), whole_diskettes(), ".msa")
    write_corpus(os.path.join(top, "whole_run"), whole_run_seeds(), ".run")
    write_corpus(os.path.join(top, "whole_run_host"), whole_run_host_seeds(), ".run")
    write_corpus(os.path.join(top, "diskette_layer"), diskette_layer_seeds(), "")
    write_corpus(os.path.join(top, "drive_rules"), drive_rules_seeds(), "")


if __name__ == "__main__":
    main()
