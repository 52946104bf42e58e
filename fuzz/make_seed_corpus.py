#!/usr/bin/env python3
"""Writes the seed corpus of the image input fuzzer: small images, sound and
broken, each showing one rule of the format or one way of breaking it."""
import os
import struct
import sys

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


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "corpus")
    os.makedirs(target, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(target, name + ".msa"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
