// Builds MSA images for tests, record by record, with any header values, so
// that each fixture shows exactly the fault it is about.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct MsaGeometry {
    uint16_t SectorsPerTrack = 9;
    uint16_t SidesMinusOne = 1;
    uint16_t FirstTrack = 0;
    uint16_t LastTrack = 79;
    uint16_t Id = 0x0E0F;
};

// One token of packed data.
struct PackToken {
    bool Run;
    uint8_t Value;
    uint16_t Count; // runs only
};
PackToken Literal(uint8_t value);
PackToken Run(uint8_t value, uint16_t count);

Bytes BigEndian(uint16_t word);
Bytes HeaderBytes(const MsaGeometry& geometry);
// The bytes of the tokens, without a length word.
Bytes PackedData(std::initializer_list<PackToken> tokens);
// A packing of the track: runs for repeats of four or more and for every
// 0xE5, literals otherwise. Never exactly as long as the track itself.
Bytes AutoPack(const Bytes& track);
// A record: its data length word, then the data.
Bytes Record(const Bytes& data);
// Recognisable contents for one track side.
Bytes TrackContents(uint16_t track, uint16_t side, uint16_t length);

// A whole image: the header and one record per track side in disk order,
// each plain or auto-packed, built from TrackContents.
Bytes BuildImage(const MsaGeometry& geometry, bool packed);
// The diskette those records describe, track by track and side by side.
Bytes ExpectedTracks(const MsaGeometry& geometry);

Bytes Concat(std::initializer_list<Bytes> parts);

// Packed data of exactly dataLength bytes (at least 4) that unpacks to
// trackLength copies of value (not the marker): zero-count runs and up to
// three literals pad it out to the length wanted.
Bytes PaddedPack(uint16_t dataLength, uint16_t trackLength, uint8_t value);
// The bytes without their last count bytes.
Bytes WithoutLast(const Bytes& bytes, size_t count);
