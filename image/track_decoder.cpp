#include "image/track_decoder.h"
#include "control/fatal_errors.h"
#include "control/program_state.h"
#include "control/shared_state.h"
#include "image/image_file.h"
#include "platform/buffers.h"
#include <stddef.h>

uint8_t* ReadBuffer;
uint8_t* TrackBuffer;
ProgramWide uint16_t ReadPos;
ProgramWide uint8_t ImageEof;
ProgramWide uint16_t TrackPos;

namespace {

// The decoder takes whole spans of the block in hand at once where that
// leaves everything as taking them byte by byte would: no span reaches past
// the block, so every refill and every end-of-data stop still happens at the
// byte that causes it, and a span put into the track buffer ends where the
// bytes put one by one would have ended.

// Bytes of the block in hand not yet taken.
uint16_t BytesInHand() {
    return ReadPos < BytesRead ? static_cast<uint16_t>(BytesRead - ReadPos) : 0;
}

// Positions of the track buffer before its last one, from TrackPos on.
uint16_t TrackRoom() {
    return static_cast<uint16_t>(TrackBufferSize - TrackPos);
}

// PutTrackByte for count bytes from source.
void PutTrackBytes(const uint8_t* source, uint16_t count) {
    const uint16_t room = TrackRoom();
    if (count <= room) {
        __builtin_memcpy(TrackBuffer + TrackPos - 1, source, count);
        TrackPos = static_cast<uint16_t>(TrackPos + count);
        return;
    }
    // The rest all lands on the last position, which keeps the last of them.
    __builtin_memcpy(TrackBuffer + TrackPos - 1, source, room);
    TrackBuffer[TrackBufferSize - 1] = source[count - 1];
    TrackPos = TrackBufferSize;
}

// PutTrackByte count times with value.
void FillTrack(uint8_t value, uint16_t count) {
    const uint16_t room = TrackRoom();
    if (count <= room) {
        __builtin_memset(TrackBuffer + TrackPos - 1, value, count);
        TrackPos = static_cast<uint16_t>(TrackPos + count);
        return;
    }
    __builtin_memset(TrackBuffer + TrackPos - 1, value, room + 1u);
    TrackPos = TrackBufferSize;
}

// The number of bytes before the first PackMarker among the first most bytes.
uint16_t LiteralSpan(const uint8_t* bytes, uint16_t most) {
    using Word = size_t;
    constexpr Word Ones = static_cast<Word>(-1) / 0xFF;
    constexpr Word Markers = Ones * PackMarker;
    constexpr Word Highs = Ones * 0x80;
    uint16_t span = 0;
    while (most - span >= static_cast<uint16_t>(sizeof(Word))) {
        Word word;
        __builtin_memcpy(&word, bytes + span, sizeof word);
        const Word marks = word ^ Markers; // a zero byte where a marker stands
        if (((marks - Ones) & ~marks & Highs) != 0) break;
        span = static_cast<uint16_t>(span + sizeof(Word));
    }
    while (span < most && bytes[span] != PackMarker) ++span;
    return span;
}

} // namespace

bool StartTrackReading() {
    TrackPos = 1;
    BytesRead = FileRead(ImageFile, ReadBuffer, MsaHeaderSize);
    LastError = FileResult();
    if (LastError != 0 || BytesRead < MsaHeaderSize) DosError(static_cast<uint8_t>(LastError));
    const bool more = RefillReadBuffer();
    ReadPos = 0;
    return more;
}

bool RefillReadBuffer() {
    BytesRead = FileRead(ImageFile, ReadBuffer, ReadBufferSize);
    LastError = FileResult();
    if (LastError != 0) DosError(static_cast<uint8_t>(LastError));
    if (BytesRead == 0) ImageEof = 1;
    ReadPos = 1;
    return !ImageEof;
}

void AdvanceReadPos() {
    ++ReadPos;
    if (BytesRead < ReadBufferSize && ReadPos > BytesRead) InternalError(UnexpectedEofError);
    if (ReadPos > BytesRead && !RefillReadBuffer()) InternalError(BrokenHeaderError);
}

uint8_t NextImageByte() {
    AdvanceReadPos();
    return ReadBuffer[ReadPos - 1];
}

void PutTrackByte(uint8_t byte) {
    TrackBuffer[TrackPos - 1] = byte;
    if (TrackPos < TrackBufferSize) ++TrackPos;
}

bool DecodeTrackSide() {
    const uint8_t high = NextImageByte();
    const uint8_t low = NextImageByte();
    ImageParams.RecordLength = BigEndianWord(high, low);
    TrackPos = 1;
    ImageParams.Compressed = ImageParams.RecordLength != TrackLength() ? 1 : 0;
    if (ImageParams.Compressed) {
        UnpackTrack();
    } else {
        CopyPlainTrack();
    }
    return true;
}

void CopyPlainTrack() {
    uint16_t left = ImageParams.RecordLength;
    while (left > 0) {
        uint16_t span = BytesInHand();
        if (span == 0) {
            // The block in hand is used up: the next byte refills or ends the reading.
            PutTrackByte(NextImageByte());
            --left;
            continue;
        }
        if (span > left) span = left;
        PutTrackBytes(ReadBuffer + ReadPos, span);
        ReadPos = static_cast<uint16_t>(ReadPos + span);
        left = static_cast<uint16_t>(left - span);
    }
}

void UnpackTrack() {
    // A run may carry "produced" past any 16-bit count, so both counts are 32-bit.
    const uint16_t length = TrackLength();
    uint32_t produced = 0;
    uint32_t consumed = 0;
    while (produced < length) {
        const uint16_t inHand = BytesInHand();
        const uint8_t* next = ReadBuffer + ReadPos;
        if (inHand >= RunTokenSize && next[0] == PackMarker) {
            const uint16_t count = BigEndianWord(next[2], next[3]);
            ReadPos = static_cast<uint16_t>(ReadPos + RunTokenSize);
            consumed += RunTokenSize;
            FillTrack(next[1], count);
            produced += count;
        } else if (inHand > 0 && next[0] != PackMarker) {
            uint16_t most = static_cast<uint16_t>(length - produced);
            if (most > inHand) most = inHand;
            const uint16_t span = LiteralSpan(next, most);
            PutTrackBytes(next, span);
            ReadPos = static_cast<uint16_t>(ReadPos + span);
            consumed += span;
            produced += span;
        } else {
            // A token that the block in hand does not hold whole.
            const uint8_t byte = NextImageByte();
            ++consumed;
            if (byte == PackMarker) {
                consumed += RunTokenSize - 1;
                const uint8_t value = NextImageByte();
                const uint8_t high = NextImageByte();
                const uint8_t low = NextImageByte();
                const uint16_t count = BigEndianWord(high, low);
                FillTrack(value, count);
                produced += count;
            } else {
                PutTrackByte(byte);
                ++produced;
            }
        }
    }
    if (consumed != ImageParams.RecordLength) InternalError(ChecksumError);
}
