/*
 * Builds image bytes from the bottom up: tokens or raw contents become track data, data becomes a
 * record behind its length word, and records follow the header. BuildImage and ExpectedTracks walk
 * tracks and sides in the same order and draw on TrackContents, which depends on its arguments
 * alone, so a decoded image can be compared byte for byte. Header values go in unchecked.
 */
#include "support/msa_writer.h"
#include <cstddef>

PackToken Literal(uint8_t value) {
    return {false, value, 1};
}
PackToken Run(uint8_t value, uint16_t count) {
    return {true, value, count};
}

Bytes BigEndian(uint16_t word) {
    return {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes HeaderBytes(const MsaGeometry& g) {
    // The order in the image, not that of the struct, where Id comes last.
    return Concat({BigEndian(g.Id), BigEndian(g.SectorsPerTrack), BigEndian(g.SidesMinusOne),
                   BigEndian(g.FirstTrack), BigEndian(g.LastTrack)});
}

Bytes PackedData(std::initializer_list<PackToken> tokens) {
    Bytes data;
    for (const PackToken& token : tokens) {
        if (token.Run) {
            // Marker, value, then the count with its high byte first. A Literal of 0xE5 takes the
            // other branch and goes out as a bare marker.
            data.insert(data.end(), {0xE5, token.Value, static_cast<uint8_t>(token.Count >> 8),
                                     static_cast<uint8_t>(token.Count & 0xFF)});
        } else {
            data.push_back(token.Value);
        }
    }
    return data;
}

Bytes AutoPack(const Bytes& track) {
    Bytes data;
    size_t i = 0;
    while (i < track.size()) {
        size_t run = 1;
        while (i + run < track.size() && track[i + run] == track[i] && run < 0xFFFF) ++run;
        // A run costs four bytes, so shorter repeats are cheaper as literals. The marker is
        // spelled as a run even when single, because a bare 0xE5 would read as the start of one:
        // 0xE5 becomes E5 E5 00 01.
        if (run >= 4 || track[i] == 0xE5) {
            data.insert(data.end(), {0xE5, track[i], static_cast<uint8_t>(run >> 8),
                                     static_cast<uint8_t>(run & 0xFF)});
            i += run;
        } else {
            data.push_back(track[i]);
            ++i;
        }
    }
    // Data as long as the track would read as plain: spell the last byte as a run.
    if (data.size() == track.size()) {
        data.pop_back();
        data.insert(data.end(), {0xE5, track.back(), 0, 1});
    }
    return data;
}

Bytes Record(const Bytes& data) {
    return Concat({BigEndian(static_cast<uint16_t>(data.size())), data});
}

// The pattern changes every 512 bytes and repeats every 2048, so a track of nine sectors (4608
// bytes) goes through zones 0 to 3 twice and ends in zone 0.
Bytes TrackContents(uint16_t track, uint16_t side, uint16_t length) {
    Bytes bytes(length);
    for (uint16_t i = 0; i < length; ++i) {
        // Stretches of repeats, runs of the marker and varied bytes alike.
        const uint16_t zone = static_cast<uint16_t>(i / 512 % 4);
        if (zone == 0)
            bytes[i] = static_cast<uint8_t>(track * 7 + side * 3 + i);
        else if (zone == 1)
            bytes[i] = static_cast<uint8_t>(track + side);
        else if (zone == 2)
            bytes[i] = i % 3 == 0 ? 0xE5 : static_cast<uint8_t>(i >> 4);
        else
            bytes[i] = 0xE5;
    }
    return bytes;
}

Bytes BuildImage(const MsaGeometry& g, bool packed) {
    Bytes image = HeaderBytes(g);
    const uint16_t length = static_cast<uint16_t>(g.SectorsPerTrack * 512);
    for (uint16_t track = g.FirstTrack; track <= g.LastTrack; ++track) {
        for (uint16_t side = 0; side <= g.SidesMinusOne; ++side) {
            const Bytes contents = TrackContents(track, side, length);
            const Bytes record = Record(packed ? AutoPack(contents) : contents);
            image.insert(image.end(), record.begin(), record.end());
        }
    }
    return image;
}

Bytes ExpectedTracks(const MsaGeometry& g) {
    Bytes tracks;
    const uint16_t length = static_cast<uint16_t>(g.SectorsPerTrack * 512);
    for (uint16_t track = g.FirstTrack; track <= g.LastTrack; ++track)
        for (uint16_t side = 0; side <= g.SidesMinusOne; ++side) {
            const Bytes contents = TrackContents(track, side, length);
            tracks.insert(tracks.end(), contents.begin(), contents.end());
        }
    return tracks;
}

// For dataLength 14 and trackLength 4608, ten bytes are padding: two zero-count runs (8 bytes)
// that unpack to nothing and two literals. The last run then counts 4606, as the literals already
// gave two bytes. trackLength must be at least the number of literals.
Bytes PaddedPack(uint16_t dataLength, uint16_t trackLength, uint8_t value) {
    const uint16_t literals = static_cast<uint16_t>((dataLength - 4) % 4);
    Bytes data;
    for (uint16_t run = 0; run < (dataLength - 4) / 4; ++run)
        data.insert(data.end(), {0xE5, value, 0, 0});
    data.insert(data.end(), literals, value);
    const Bytes rest = PackedData({Run(value, static_cast<uint16_t>(trackLength - literals))});
    data.insert(data.end(), rest.begin(), rest.end());
    return data;
}

// count must not exceed the size, or the end would fall before the beginning.
Bytes WithoutLast(const Bytes& bytes, size_t count) {
    return Bytes(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(count));
}
