"""Builds MSA images and diskette contents for the DOS tests.

An MSA image is a 10-byte header of big-endian words (0x0E0F, sectors per
track, sides minus one, first track, last track) and then, track by track and
side 0 before side 1, one record per track side: a big-endian data length and
the data. Data of exactly one track's length is stored as it is; any other
length is packed: bytes other than 0xE5 stand for themselves, and the four
bytes 0xE5, value, count (big-endian) stand for count copies of value.
"""
import struct

SECTOR_SIZE = 512
MARKER = 0xE5


def header(sectors, sides, first, last, signature=0x0E0F):
    return struct.pack(">5H", signature, sectors, sides - 1, first, last)


def record(data):
    return struct.pack(">H", len(data)) + data


def pack(track):
    """The packed form of one track side: runs of four or more equal bytes,
    and every 0xE5, become run tokens."""
    out = bytearray()
    pos = 0
    while pos < len(track):
        end = pos
        while end < len(track) and track[end] == track[pos] and end - pos < 0xFFFF:
            end += 1
        if end - pos >= 4 or track[pos] == MARKER:
            out += bytes([MARKER, track[pos]]) + struct.pack(">H", end - pos)
        else:
            out += track[pos:end]
        pos = end
    return bytes(out)


def split_tracks(disk, sectors, sides, first=0, last=None):
    """The track sides of a raw diskette image, in image order."""
    size = sectors * SECTOR_SIZE
    tracks = len(disk) // (size * sides)
    last = tracks - 1 if last is None else last
    sides_of = []
    for track in range(first, last + 1):
        for side in range(sides):
            offset = (track * sides + side) * size
            sides_of.append(disk[offset:offset + size])
    return sides_of


def msa_image(disk, sectors, sides, packed, first=0, last=None):
    """An MSA image of a raw diskette image, every record plain or every
    record packed (a packed form of exactly one track's length stays plain,
    as the format demands)."""
    tracks = split_tracks(disk, sectors, sides, first, last)
    last = first + len(tracks) // sides - 1
    out = bytearray(header(sectors, sides, first, last))
    for side in tracks:
        data = pack(side) if packed else side
        if len(data) == len(side):
            data = side
        out += record(data)
    return bytes(out)


def sample_disk(tracks=80, sides=2, sectors=9, seed=1):
    """A diskette's worth of bytes that packs well in places and not at all
    in others: runs, 0xE5 bytes, and a stamp of track, side and sector in
    every sector so that a misplaced sector shows."""
    out = bytearray()
    state = seed
    for track in range(tracks):
        for side in range(sides):
            for sector in range(1, sectors + 1):
                data = bytearray(struct.pack(">3H", track, side, sector))
                kind = (track + side + sector) % 4
                if kind == 0:
                    data += bytes(SECTOR_SIZE - len(data))
                elif kind == 1:
                    data += bytes([MARKER]) * (SECTOR_SIZE - len(data))
                else:
                    while len(data) < SECTOR_SIZE:
                        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
                        data.append((state >> 16) & 0xFF)
                out += data
    return bytes(out)
