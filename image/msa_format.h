// MSA image input: the image format, opening and checking the image, the
// pre-scan of its track records, and the buffered reader and track decoder
// of the second pass.
//
// An image is a 10-byte header of big-endian words (ID, sectors per track,
// sides - 1, first track, last track) and then one record per track side:
// a big-endian data length and that many bytes. Data of exactly TrackLength
// bytes is plain; any other length is packed in tokens: a literal byte other
// than PackMarker, or a run PackMarker, value, count (big-endian word) that
// stands for count copies of value.
#pragma once
#include "platform/buffers.h"
#include <stdint.h>

constexpr uint16_t MsaId = 0x0E0F;
constexpr uint8_t PackMarker = 0xE5;
constexpr uint16_t MsaHeaderSize = 10;
constexpr uint16_t RunTokenSize = 4;
constexpr uint16_t MostSectorsPerTrack = TrackBufferSectors; // what TrackBuffer holds
// Extended formats use tracks 80 to 83, as far as most PC drives step.
constexpr uint16_t HighestTrack = 83;

struct ImageParamsRecord {
    uint16_t SectorsPerTrack;
    uint16_t BytesPerSector;
    uint16_t SidesMinusOne;
    uint16_t FirstTrack;
    uint16_t LastTrack;
    uint16_t RecordLength;
    uint8_t Compressed;
};

extern ImageParamsRecord ImageParams;

// The decoded size of one track side, kept to 16 bits.
inline uint16_t TrackLength() {
    return static_cast<uint16_t>(ImageParams.SectorsPerTrack * ImageParams.BytesPerSector);
}

constexpr uint16_t BigEndianWord(uint8_t first, uint8_t second) {
    return static_cast<uint16_t>(first * 256 + second);
}
