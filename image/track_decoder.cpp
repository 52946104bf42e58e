#include "image/track_decoder.h"
#include "control/fatal_errors.h"
#include "control/program_state.h"
#include "control/shared_state.h"
#include "image/image_file.h"
#include "platform/buffers.h"

uint8_t* ReadBuffer;
uint8_t* TrackBuffer;
ProgramWide uint16_t ReadPos;
ProgramWide uint8_t ImageEof;
ProgramWide uint16_t TrackPos;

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
    for (uint16_t count = ImageParams.RecordLength; count > 0; --count) PutTrackByte(NextImageByte());
}

void UnpackTrack() {
    // A run may carry "produced" past any 16-bit count, so both counts are 32-bit.
    uint32_t produced = 0;
    uint32_t consumed = 0;
    while (produced < TrackLength()) {
        const uint8_t byte = NextImageByte();
        ++consumed;
        if (byte == PackMarker) {
            consumed += RunTokenSize - 1;
            const uint8_t value = NextImageByte();
            const uint8_t high = NextImageByte();
            const uint8_t low = NextImageByte();
            for (uint16_t count = BigEndianWord(high, low); count > 0; --count) {
                PutTrackByte(value);
                ++produced;
            }
        } else {
            PutTrackByte(byte);
            ++produced;
        }
    }
    if (consumed != ImageParams.RecordLength) InternalError(ChecksumError);
}
