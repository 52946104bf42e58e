// A reference for the image input path, written from the rules of the image
// format alone: it holds the whole image in memory and takes it byte by byte,
// with no read blocks, and predicts what the program does with it, from the
// header check through the decoding of every track side.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct ModelStop {
    uint8_t Status;
    char Text[128]; // the console text of the stop, NUL-ended
};

class ImageModel {
public:
    static constexpr size_t TrackBufferBytes = 10244;
    static constexpr size_t BlockBytes = 16384;
    static constexpr size_t NoFault = SIZE_MAX;

    // From a read whose end would pass failOffset on, the image's reads fail
    // with failCode; the program reads the header, then blocks of BlockBytes.
    ImageModel(const uint8_t* image, size_t size, size_t failOffset = NoFault,
               uint16_t failCode = 0);

    // The first pass. ReadHeader is false for an image shorter than its
    // header; CheckHeader false means it stopped (see Stopped()).
    bool ReadHeader() const;
    bool CheckHeader();
    // Takes the geometry from the header without any check, as the decoder
    // alone would see it.
    void TakeHeaderUnchecked();

    // The second pass. StartTrackReading false: stopped, or nothing follows
    // the header (NothingAfterHeader()). DecodeTrackSide false: stopped.
    bool StartTrackReading();
    bool DecodeTrackSide();

    bool NothingAfterHeader() const { return nothingAfterHeader; }
    const ModelStop& Stopped() const { return stop; }

    // The geometry, as the program holds it.
    uint16_t SectorsPerTrack() const { return sectorsPerTrack; }
    uint16_t SidesMinusOne() const { return sidesMinusOne; }
    uint16_t FirstTrack() const { return firstTrack; }
    uint16_t LastTrack() const { return lastTrack; }
    uint16_t TrackLength() const { return static_cast<uint16_t>(sectorsPerTrack * 512u); }
    uint8_t Compressed() const { return compressed; }
    uint16_t RecordLength() const { return recordLength; }

    // The track buffer as the decoder leaves it, and where the next byte goes.
    const uint8_t* TrackBuffer() const { return track; }
    uint16_t TrackPos() const { return trackPos; }

    // Where the reading stands in block terms, derived from the bytes taken:
    // the position of the last byte taken in the block in hand (0 before the
    // first), the valid bytes of that block, and where that block starts.
    uint16_t ReadPos() const;
    uint16_t BytesRead() const;
    const uint8_t* BlockInHand() const;
    uint8_t ImageEof() const { return imageEof; }
    // False before the first block is in hand and after a failed read, when
    // the reading has no place of its own.
    bool ReadingKnown() const { return readingKnown; }

    // Bytes put into the track buffer over the whole pass.
    uint64_t BytesPut() const { return put; }

private:
    bool Stop(uint8_t status, const char* message, const char* closing);
    bool InternalError(uint8_t code);
    bool DosError(uint16_t code);
    bool ReadFails(size_t offset, size_t count) const;
    // Takes the next byte after the header; false when the program stops there.
    bool NextByte(uint8_t& byte);
    void PutTrackByte(uint8_t byte);
    uint16_t Word(size_t offset) const;

    const uint8_t* image;
    size_t size;
    size_t failOffset;
    uint16_t failCode;

    uint16_t sectorsPerTrack = 9;
    uint16_t sidesMinusOne = 1;
    uint16_t firstTrack = 0;
    uint16_t lastTrack = 79;
    uint16_t recordLength = 4608;
    uint8_t compressed = 0;

    enum class End { Running, Partial, Exact };
    size_t taken = 0;       // bytes after the header taken so far
    End end = End::Running; // how the data ran out, when it did
    uint8_t imageEof = 0;
    bool readingKnown = false;
    bool nothingAfterHeader = false;
    uint8_t track[TrackBufferBytes] = {};
    uint16_t trackPos = 0;
    uint64_t put = 0;
    ModelStop stop = {};
};
