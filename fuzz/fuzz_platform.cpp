/*
 * Serves the program's platform calls from file-wide state that Reset prepares for each run. File
 * calls work on the one image and check that opening, reading and closing come in a valid order. A
 * key read, a BIOS call or a request that overruns its buffer goes to Finding, which aborts so
 * that the fuzzer records the input.
 */
#include "fuzz/fuzz_platform.h"
#include "common/program_state.h"
#include "image/image_file.h"
#include "image/track_decoder.h"
#include "platform/bios_disk.h"
#include "platform/buffers.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/keys.h"
#include "platform/process_end.h"
#include <sanitizer/asan_interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr FileHandle ImageHandle = 5;
constexpr size_t ConsoleCapacity = 4096;

// Each buffer is an object of its own, exactly as large as the program is
// promised, so that a store one byte beyond it is a report.
uint8_t FuzzReadBuffer[ReadBufferSize];
uint8_t FuzzTrackBuffer[TrackBufferSize];

// Borrowed from the caller of Reset, not copied: the block must stay alive as long as the program
// reads from it.
const uint8_t* Image;
size_t ImageSize;
size_t FailOffset;
uint16_t FailCode;
size_t Position;
bool Open;
uint16_t Result;
char Console[ConsoleCapacity];
size_t ConsoleUsed;

[[noreturn]] void Finding(const char* what) {
    fprintf(stderr, "finding: %s\n", what);
    abort();
}

} // namespace

void ConsoleInit() {}
void ConsoleSetForeground(uint8_t) {}

void ConsoleWrite(const char* text, uint16_t length) {
    // Checked before the copy; text that fills the 4096 bytes exactly is still accepted.
    if (ConsoleUsed + length > ConsoleCapacity) Finding("more console text than any stop writes");
    memcpy(Console + ConsoleUsed, text, length);
    ConsoleUsed += length;
}

uint8_t ReadKey() {
    Finding("the image input path read a key");
}

uint32_t ParamCount() {
    return 0;
}
uint16_t ParamText(uint16_t, char* text, uint16_t) {
    text[0] = 0;
    return 0;
}

void RaiseDiskInterrupt(BiosRegisters&) {
    Finding("the image input path called the BIOS");
}
void SetTransferAddress(BiosRegisters&, const uint8_t*) {}

BufferPlaces PlaceBuffers() {
    return {FuzzReadBuffer, FuzzTrackBuffer};
}

[[noreturn]] void EndProgram(uint8_t status) {
    // Throwing meets the noreturn promise while letting the harness catch the status and go on to
    // another input.
    throw ProgramEnded{status};
}

FileHandle FileOpen(const char* path) {
    if (strcmp(path, FuzzPlatform::ImagePath) != 0) Finding("opened a file other than the image");
    if (Open) Finding("opened the image while it was open");
    Open = true;
    Position = 0;
    Result = 0;
    return ImageHandle;
}

const char* FileOpenedPath() {
    return FuzzPlatform::ImagePath;
}

uint16_t FileRead(FileHandle file, uint8_t* buffer, uint16_t count) {
    if (file != ImageHandle || !Open) Finding("read from a file that is not open");
    // The whole request must fit its buffer, however few bytes come.
    if (__asan_region_is_poisoned(buffer, count) != nullptr)
        Finding("read request beyond a buffer");
    if (buffer >= FuzzTrackBuffer && buffer < FuzzTrackBuffer + TrackBufferSize)
        Finding("read into the track buffer");
    // A read past the end of the image is cut short and is not an error: Result stays 0 and fewer
    // bytes come back.
    size_t end = Position + count < ImageSize ? Position + count : ImageSize;
    Result = 0;
    // With Position 100, count 50 and FailOffset 120 in a long image, end drops from 150 to 120:
    // 20 bytes are delivered together with FailCode. The next read starts at 120, delivers nothing
    // and fails again. NoFault is the largest size_t, so no end can pass it.
    if (end > FailOffset) {
        end = FailOffset > Position ? FailOffset : Position;
        Result = FailCode;
    }
    const size_t delivered = end - Position;
    memcpy(buffer, Image + Position, delivered);
    Position = end;
    return static_cast<uint16_t>(delivered);
}

void FileClose(FileHandle file) {
    if (file != ImageHandle || !Open) Finding("closed a file that is not open");
    Open = false;
    Result = 0;
}

uint16_t FileResult() {
    // Asking clears the result, so a second call returns 0 until another file call fails.
    const uint16_t result = Result;
    Result = 0;
    return result;
}

namespace FuzzPlatform {

void Reset(const uint8_t* image, size_t size, size_t failOffset, uint16_t failCode) {
    // Comes first so that it cannot undo the buffer pointers set below.
    ClearProgramState();
    memset(FuzzReadBuffer, 0, sizeof FuzzReadBuffer);
    memset(FuzzTrackBuffer, 0, sizeof FuzzTrackBuffer);
    ReadBuffer = FuzzReadBuffer;
    TrackBuffer = FuzzTrackBuffer;
    Image = image;
    ImageSize = size;
    FailOffset = failOffset;
    FailCode = failCode;
    Position = 0;
    Open = false;
    Result = 0;
    ConsoleUsed = 0;
}

const char* ConsoleText() {
    // No NUL ends the text, and characters of an earlier run may follow it, so read only
    // ConsoleLength characters.
    return Console;
}
size_t ConsoleLength() {
    return ConsoleUsed;
}
bool ImageIsOpen() {
    return Open;
}

} // namespace FuzzPlatform
