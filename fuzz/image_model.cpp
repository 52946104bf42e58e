/*
 * Predicts how a run ends for an in-memory disk image: a ten-byte header of big-endian words, then
 * one length-prefixed record per track side. CheckHeader walks the record lengths without
 * decoding. StartTrackReading and repeated DecodeTrackSide calls then pull the same records
 * through NextByte, which stops where block-sized reads would. Geometry fields set in the first
 * pass give the track length the second relies on. Failures end in Stop, which stores status and
 * text and returns false for callers to pass on.
 */
#include "fuzz/image_model.h"
#include <stdio.h>
#include <string.h>

namespace {

constexpr size_t HeaderBytes = 10;
constexpr uint8_t Marker = 0xE5;

struct Message {
    uint16_t Code;
    const char* Text;
};

constexpr Message InternalMessages[] = {
    {1, "Not an MSA file (header signature incorrect)"},
    {2, "Invalid MSA header"},
    {3, "MSA header is broken"},
    {4, "Invalid MSA file"},
    {5, "Unexpected End Of File"},
    {7, "Checksum error, uncompression failed."},
};

constexpr Message DosMessages[] = {
    {23, "Data error (CRC error)"},
    {31, "General failure"},
};

// Null means the code is not listed. DosError replaces it with a text of its own, but
// InternalError formats the result directly, so its codes must be in the table.
const char* Find(const Message* table, size_t count, uint16_t code) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].Code == code) return table[i].Text;
    return nullptr;
}

} // namespace

ImageModel::ImageModel(const uint8_t* image, size_t size, size_t failOffset, uint16_t failCode)
    : image(image), size(size), failOffset(failOffset), failCode(failCode) {}

uint16_t ImageModel::Word(size_t offset) const {
    return static_cast<uint16_t>(image[offset] * 256 + image[offset + 1]);
}

bool ImageModel::Stop(uint8_t status, const char* message, const char* closing) {
    stop.Status = status;
    snprintf(stop.Text, sizeof stop.Text, "%s\r\n\r\n%s\r\n", message, closing);
    return false;
}

bool ImageModel::InternalError(uint8_t code) {
    return Stop(255,
                Find(InternalMessages, sizeof InternalMessages / sizeof *InternalMessages, code),
                "Program terminated abnormally");
}

bool ImageModel::DosError(uint16_t code) {
    readingKnown = false;
    // Code 0 is a read that came up short without a DOS error, so it ends as an internal error.
    if (code == 0) return InternalError(4);
    const char* text = Find(DosMessages, sizeof DosMessages / sizeof *DosMessages, code);
    char unlisted[32];
    if (text == nullptr) {
        snprintf(unlisted, sizeof unlisted, "Unidentified error %u", code);
        text = unlisted;
    }
    return Stop(static_cast<uint8_t>(code), text, "Program terminated abnormally.");
}

bool ImageModel::ReadFails(size_t offset, size_t count) const {
    // The end is clipped to the image, so a failOffset at or past its size never strikes; a read
    // ending exactly on failOffset still succeeds.
    const size_t end = offset + count < size ? offset + count : size;
    return end > failOffset;
}

bool ImageModel::ReadHeader() const {
    return size >= HeaderBytes;
}

// Needs all ten header bytes, so ReadHeader must have returned true.
void ImageModel::TakeHeaderUnchecked() {
    sectorsPerTrack = Word(2);
    sidesMinusOne = Word(4);
    firstTrack = Word(6);
    lastTrack = Word(8);
}

bool ImageModel::CheckHeader() {
    if (Word(0) != 0x0E0F) return InternalError(1);
    TakeHeaderUnchecked();
    const bool outOfRange = lastTrack > 83 || firstTrack > 83 || lastTrack < firstTrack ||
                            sidesMinusOne > 1 || sectorsPerTrack == 0 || sectorsPerTrack > 20;
    // Every record must be there in full, whatever the header says.
    compressed = 0;
    size_t at = HeaderBytes;
    // The 32-bit counter lets the loop end even when lastTrack is 65535.
    for (uint32_t t = firstTrack; t <= lastTrack; ++t) {
        for (uint32_t side = 0; side <= (sidesMinusOne == 1 ? 1u : 0u); ++side) {
            // Since at never passes size, the subtraction cannot wrap.
            if (size - at < 2) return InternalError(2);
            const uint16_t length = Word(at);
            at += 2;
            if (length != TrackLength()) compressed = 1;
            if (size - at < length) return InternalError(2);
            at += length;
        }
    }
    if (outOfRange) return InternalError(2);
    return true;
}

bool ImageModel::StartTrackReading() {
    trackPos = 1;
    if (ReadFails(0, HeaderBytes)) return DosError(failCode);
    if (size < HeaderBytes) return DosError(0);
    if (ReadFails(HeaderBytes, BlockBytes)) return DosError(failCode);
    readingKnown = true;
    // Returns false without filling stop; NothingAfterHeader tells this case from a failure.
    if (size == HeaderBytes) {
        imageEof = 1;
        nothingAfterHeader = true;
        return false;
    }
    return true;
}

bool ImageModel::NextByte(uint8_t& byte) {
    const size_t data = size - HeaderBytes;
    if (taken >= data) {
        // Running out inside a partly filled block, or right after a full one.
        if (data % BlockBytes != 0) {
            end = End::Partial;
            return InternalError(5);
        }
        if (ReadFails(HeaderBytes + taken, BlockBytes)) return DosError(failCode);
        end = End::Exact;
        imageEof = 1;
        return InternalError(3);
    }
    // Crossing into a new block is where its read could fail. StartTrackReading has already
    // checked the first block.
    if (taken > 0 && taken % BlockBytes == 0 && ReadFails(HeaderBytes + taken, BlockBytes))
        return DosError(failCode);
    byte = image[HeaderBytes + taken++];
    return true;
}

void ImageModel::PutTrackByte(uint8_t byte) {
    ++put;
    track[trackPos - 1] = byte;
    // The position is 1-based and stays on the last cell, so surplus bytes overwrite it while put
    // keeps counting.
    if (trackPos < TrackBufferBytes) ++trackPos;
}

bool ImageModel::DecodeTrackSide() {
    uint8_t high, low;
    if (!NextByte(high) || !NextByte(low)) return false;
    recordLength = static_cast<uint16_t>(high * 256 + low);
    trackPos = 1;
    compressed = recordLength != TrackLength();
    if (!compressed) {
        for (uint32_t i = 0; i < recordLength; ++i) {
            uint8_t byte;
            if (!NextByte(byte)) return false;
            PutTrackByte(byte);
        }
        return true;
    }
    uint32_t produced = 0;
    uint32_t consumed = 0;
    // Output length ends the loop, not recordLength. E5 00 12 00 puts 4608 zeros, a whole
    // nine-sector side, from four consumed bytes, so its record length must be 4.
    while (produced < TrackLength()) {
        uint8_t byte;
        if (!NextByte(byte)) return false;
        ++consumed;
        if (byte != Marker) {
            PutTrackByte(byte);
            ++produced;
            continue;
        }
        uint8_t value, countHigh, countLow;
        if (!NextByte(value) || !NextByte(countHigh) || !NextByte(countLow)) return false;
        consumed += 3;
        // A run is never cut at the track length, and a count of 0 puts nothing.
        for (uint32_t n = countHigh * 256u + countLow; n > 0; --n) {
            PutTrackByte(value);
            ++produced;
        }
    }
    if (consumed != recordLength) return InternalError(7);
    return true;
}

uint16_t ImageModel::ReadPos() const {
    const size_t data = size - HeaderBytes;
    // One past the last valid byte: 20000 data bytes give 3616 + 1 = 3617.
    if (end == End::Partial) return static_cast<uint16_t>(data % BlockBytes + 1);
    if (end == End::Exact) return 1;
    if (taken == 0) return 0;
    // Subtracting first keeps a block's last byte in that block: 16384 taken gives 16384, and
    // 16385 gives 1.
    return static_cast<uint16_t>((taken - 1) % BlockBytes + 1);
}

uint16_t ImageModel::BytesRead() const {
    const size_t data = size - HeaderBytes;
    if (end == End::Exact) return 0;
    const size_t start = BlockInHand() - (image + HeaderBytes);
    // For 20000 data bytes, the block starting at 16384 has 3616 left.
    const size_t left = data - start;
    return static_cast<uint16_t>(left < BlockBytes ? left : BlockBytes);
}

const uint8_t* ImageModel::BlockInHand() const {
    const size_t data = size - HeaderBytes;
    size_t start = 0;
    if (end == End::Partial)
        start = data / BlockBytes * BlockBytes;
    else if (taken > 0)
        start = (taken - 1) / BlockBytes * BlockBytes;
    return image + HeaderBytes + start;
}
