"""Packs a raw diskette image into an MSA image and unpacks one again.

Written for the tests and the sample, apart from the program's own reader,
so that a fault in the program's decoder is not mirrored here.

An MSA image is a 10-byte header of big-endian words (ID 0x0E0F, sectors per
track, sides minus one, first track, last track), then one record per track
side in disk order (track by track, side 0 before side 1): a big-endian data
length and the data. Data exactly one track long is the track as it is; any
other length is packed: literal bytes other than 0xE5, and runs of four bytes
0xE5, value, count (big-endian).

Command line:
    msa_encoder.py pack RAW MSA --sectors N --sides S [--first F] [--last L] [--plain]
    msa_encoder.py unpack MSA RAW
"""
import argparse
import struct
import sys
from dataclasses import dataclass, field

MSA_ID = 0x0E0F
PACK_MARKER = 0xE5
SECTOR_SIZE = 512
HEADER_SIZE = 10
MAX_RUN = 0xFFFF

# How a record is stored: packed only when that is shorter (the default),
# always plain, or packed even when the packed form is longer.
PACK_AUTO = "auto"
PACK_NEVER = "never"
PACK_ALWAYS = "always"


class MsaError(ValueError):
    """The bytes are no sound MSA image."""


def pack_track(track):
    """The packed form of one track side."""
    out = bytearray()
    pos = 0
    while pos < len(track):
        value = track[pos]
        end = pos + 1
        while end < len(track) and track[end] == value and end - pos < MAX_RUN:
            end += 1
        length = end - pos
        # A run token costs four bytes, so shorter repeats stay literal; the
        # marker byte itself can only travel inside a run.
        if value == PACK_MARKER or length > 4:
            out += struct.pack(">BBH", PACK_MARKER, value, length)
        else:
            out += track[pos:end]
        pos = end
    return bytes(out)


def encode_record(track, pack=PACK_AUTO):
    """One track record: the data length word and the data."""
    data = track
    if pack != PACK_NEVER:
        packed = pack_track(track)
        # A packed form exactly one track long would be read back as plain.
        if len(packed) != len(track) and (pack == PACK_ALWAYS or len(packed) < len(track)):
            data = packed
    if len(data) > 0xFFFF:
        raise MsaError("record of %d bytes does not fit its length word" % len(data))
    return struct.pack(">H", len(data)) + data


def track_length(sectors):
    return sectors * SECTOR_SIZE


def split_tracks(raw, sectors, sides):
    """The track sides of a raw diskette image that starts at track 0."""
    size = track_length(sectors)
    if len(raw) % (size * sides):
        raise MsaError("raw image of %d bytes is no whole number of %d-sector, %d-sided tracks"
                       % (len(raw), sectors, sides))
    tracks = len(raw) // (size * sides)
    return [[raw[(t * sides + h) * size:(t * sides + h + 1) * size] for h in range(sides)]
            for t in range(tracks)]


def encode(raw, sectors, sides, first=0, last=None, pack=PACK_AUTO):
    """The MSA image of tracks first..last of a raw diskette image.

    `pack` is one value for every record or a function (track, side) -> value."""
    if sides not in (1, 2):
        raise MsaError("sides must be 1 or 2")
    tracks = split_tracks(raw, sectors, sides)
    if last is None:
        last = len(tracks) - 1
    if not 0 <= first <= last < len(tracks):
        raise MsaError("tracks %d..%d are not in the raw image" % (first, last))
    choose = pack if callable(pack) else (lambda _track, _side: pack)
    out = bytearray(struct.pack(">5H", MSA_ID, sectors, sides - 1, first, last))
    for track in range(first, last + 1):
        for side in range(sides):
            out += encode_record(tracks[track][side], choose(track, side))
    return bytes(out)


@dataclass
class MsaImage:
    sectors: int
    sides: int
    first: int
    last: int
    # (track, side) -> the track side's bytes, in image order.
    tracks: dict = field(default_factory=dict)
    packed_records: int = 0

    def track_bytes(self):
        """All track sides one after another, as they lie on a diskette."""
        return b"".join(self.tracks.values())


def unpack_data(data, size):
    """Unpacks packed record data into one track side of `size` bytes."""
    out = bytearray()
    pos = 0
    while len(out) < size:
        if pos >= len(data):
            raise MsaError("packed record ends after %d of %d bytes" % (len(out), size))
        if data[pos] != PACK_MARKER:
            out.append(data[pos])
            pos += 1
            continue
        if pos + 4 > len(data):
            raise MsaError("run cut short at the end of a packed record")
        _, value, count = struct.unpack_from(">BBH", data, pos)
        out += bytes([value]) * count
        pos += 4
    if pos != len(data):
        raise MsaError("packed record holds %d bytes beyond its track" % (len(data) - pos))
    # A last run may reach past the track; that surplus is not part of it.
    return bytes(out[:size])


def decode(msa):
    """Reads an MSA image; raises MsaError when it is not sound."""
    if len(msa) < HEADER_SIZE:
        raise MsaError("shorter than the header")
    ident, sectors, sides_minus_one, first, last = struct.unpack_from(">5H", msa)
    if ident != MSA_ID:
        raise MsaError("ID is 0x%04X" % ident)
    if sides_minus_one > 1 or first > last or last > 79:
        raise MsaError("header out of range")
    image = MsaImage(sectors, sides_minus_one + 1, first, last)
    size = track_length(sectors)
    pos = HEADER_SIZE
    for track in range(first, last + 1):
        for side in range(image.sides):
            if pos + 2 > len(msa):
                raise MsaError("no length word for track %d side %d" % (track, side))
            (length,) = struct.unpack_from(">H", msa, pos)
            data = msa[pos + 2:pos + 2 + length]
            if len(data) != length:
                raise MsaError("track %d side %d cut short" % (track, side))
            if length == size:
                image.tracks[(track, side)] = data
            else:
                image.tracks[(track, side)] = unpack_data(data, size)
                image.packed_records += 1
            pos += 2 + length
    return image


def main(argv):
    parser = argparse.ArgumentParser(description="Packs or unpacks an MSA disk image.")
    commands = parser.add_subparsers(dest="command", required=True)
    pack = commands.add_parser("pack", help="raw diskette image to MSA image")
    pack.add_argument("raw")
    pack.add_argument("msa")
    pack.add_argument("--sectors", type=int, required=True)
    pack.add_argument("--sides", type=int, required=True)
    pack.add_argument("--first", type=int, default=0)
    pack.add_argument("--last", type=int)
    pack.add_argument("--plain", action="store_true", help="store every record plain")
    unpack = commands.add_parser("unpack", help="MSA image to its track bytes")
    unpack.add_argument("msa")
    unpack.add_argument("raw")
    args = parser.parse_args(argv)
    try:
        if args.command == "pack":
            with open(args.raw, "rb") as source:
                raw = source.read()
            msa = encode(raw, args.sectors, args.sides, args.first, args.last,
                         PACK_NEVER if args.plain else PACK_AUTO)
            with open(args.msa, "wb") as target:
                target.write(msa)
        else:
            with open(args.msa, "rb") as source:
                image = decode(source.read())
            with open(args.raw, "wb") as target:
                target.write(image.track_bytes())
            print("%s: %d sectors, %d side(s), tracks %d..%d, %d of %d records packed"
                  % (args.msa, image.sectors, image.sides, image.first, image.last,
                     image.packed_records, len(image.tracks)))
    except (OSError, MsaError) as error:
        print("msa_encoder: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
