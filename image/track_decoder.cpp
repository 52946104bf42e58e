#include "image/track_decoder.h"
#include "common/fatal_errors.h"
#include "common/program_state.h"
#include "common/shared_state.h"
#include "image/image_file.h"
#include "platform/buffers.h"
#include <stddef.h>

uint8_t* TrackBuffer;
ProgramWide uint16_t ReadPos;
ProgramWide uint16_t TrackPos;

namespace {

// The decoder takes whole spans of the block in hand at once where that
// leaves everything as taking them byte by byte would: no span reaches past
// the block, so every refill and every end-of-data stop still happens at the
// byte that causes it, and a span put into the track buffer ends where the
// bytes put one by one would have ended.

// The same widths in both builds, so that both take the very same steps.
using MoveWord = uint32_t; // for short fills and copies
using ScanWord = uint64_t; // for looking for the marker
constexpr size_t WordSize = sizeof(MoveWord);

template <typename Word> constexpr Word Ones = static_cast<Word>(-1) / 0xFF;

template <typename Word> Word LoadWord(const uint8_t* from) {
    Word word;
    __builtin_memcpy(&word, from, sizeof word);
    return word;
}
template <typename Word> void StoreWord(uint8_t* to, Word word) {
    __builtin_memcpy(to, &word, sizeof word);
}

// Short spans, the usual ones, go in a few word moves that may overlap
// within the span; longer ones to the library.
void FillBytes(uint8_t* to, uint8_t value, size_t count) {
    if (count < WordSize || count > 4 * WordSize) {
        __builtin_memset(to, value, count);
        return;
    }
    const MoveWord word = Ones<MoveWord> * value;
    StoreWord(to, word);
    StoreWord(to + count - WordSize, word);
    if (count > 2 * WordSize) {
        StoreWord(to + WordSize, word);
        StoreWord(to + count - 2 * WordSize, word);
    }
}

void CopyBytes(uint8_t* to, const uint8_t* from, size_t count) {
    if (count < WordSize || count > 4 * WordSize) {
        __builtin_memcpy(to, from, count);
        return;
    }
    const MoveWord first = LoadWord<MoveWord>(from);
    const MoveWord final = LoadWord<MoveWord>(from + count - WordSize);
    if (count > 2 * WordSize) {
        const MoveWord second = LoadWord<MoveWord>(from + WordSize);
        const MoveWord penultimate = LoadWord<MoveWord>(from + count - 2 * WordSize);
        StoreWord(to + WordSize, second);
        StoreWord(to + count - 2 * WordSize, penultimate);
    }
    StoreWord(to, first);
    StoreWord(to + count - WordSize, final);
}

// The track buffer seen as where the next byte goes and its last position:
// PutTrackByte count times with value, or the count bytes from source.
// Whatever passes the last position lands on it, which keeps the last one.
uint8_t* FillTrackAt(uint8_t* to, uint8_t* last, uint8_t value, uint16_t count) {
    const size_t room = static_cast<size_t>(last - to);
    if (count <= room) {
        FillBytes(to, value, count);
        return to + count;
    }
    FillBytes(to, value, room + 1);
    return last;
}

uint8_t* PutTrackAt(uint8_t* to, uint8_t* last, const uint8_t* source, uint16_t count) {
    const size_t room = static_cast<size_t>(last - to);
    if (count <= room) {
        CopyBytes(to, source, count);
        return to + count;
    }
    CopyBytes(to, source, room);
    *last = source[count - 1];
    return last;
}

uint8_t* NextTrackByte() {
    return TrackBuffer + (TrackPos - 1);
}
uint8_t* LastTrackByte() {
    return TrackBuffer + (TrackBufferSize - 1);
}
void SetTrackPos(const uint8_t* next) {
    TrackPos = static_cast<uint16_t>(next - TrackBuffer + 1);
}

// Bytes of the block in hand not yet taken.
uint16_t BytesInHand() {
    return ReadPos < BytesRead ? static_cast<uint16_t>(BytesRead - ReadPos) : 0;
}

// The number of bytes before the first PackMarker among the first most bytes.
size_t LiteralSpan(const uint8_t* bytes, size_t most) {
    constexpr ScanWord Lows = Ones<ScanWord>;
    constexpr ScanWord Markers = Lows * PackMarker;
    constexpr ScanWord Highs = Lows * 0x80;
    size_t span = 0;
    while (most - span >= sizeof(ScanWord)) {
        // A zero byte where a marker stands; the test finds any zero byte.
        const ScanWord marks = LoadWord<ScanWord>(bytes + span) ^ Markers;
        if (((marks - Lows) & ~marks & Highs) != 0) break;
        span += sizeof(ScanWord);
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
        SetTrackPos(PutTrackAt(NextTrackByte(), LastTrackByte(), ReadBuffer + ReadPos, span));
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
        // The tokens that the block in hand holds whole, with cursors of our own.
        const uint8_t* in = ReadBuffer + ReadPos;
        const uint8_t* const inEnd = in + BytesInHand();
        uint8_t* out = NextTrackByte();
        uint8_t* const last = LastTrackByte();
        while (produced < length) {
            if (inEnd - in >= RunTokenSize && in[0] == PackMarker) {
                const uint16_t count = BigEndianWord(in[2], in[3]);
                out = FillTrackAt(out, last, in[1], count);
                in += RunTokenSize;
                consumed += RunTokenSize;
                produced += count;
            } else if (in < inEnd && in[0] != PackMarker) {
                size_t most = length - produced;
                if (most > static_cast<size_t>(inEnd - in)) most = static_cast<size_t>(inEnd - in);
                const uint16_t span = static_cast<uint16_t>(LiteralSpan(in, most));
                out = PutTrackAt(out, last, in, span);
                in += span;
                consumed += span;
                produced += span;
            } else {
                break;
            }
        }
        ReadPos = static_cast<uint16_t>(in - ReadBuffer);
        SetTrackPos(out);
        if (produced >= length) break;

        // A token that the block in hand does not hold whole.
        const uint8_t byte = NextImageByte();
        ++consumed;
        if (byte == PackMarker) {
            consumed += RunTokenSize - 1;
            const uint8_t value = NextImageByte();
            const uint8_t high = NextImageByte();
            const uint8_t low = NextImageByte();
            const uint16_t count = BigEndianWord(high, low);
            SetTrackPos(FillTrackAt(NextTrackByte(), LastTrackByte(), value, count));
            produced += count;
        } else {
            PutTrackByte(byte);
            ++produced;
        }
    }
    if (consumed != ImageParams.RecordLength) InternalError(ChecksumError);
}
