#include "bench/decode_pass.h"
#include "common/program_state.h"
#include "common/shared_state.h"
#include "control/program_driver.h"
#include "image/image_file.h"
#include "image/msa_format.h"
#include "image/track_decoder.h"
#include "platform/bios_disk.h"
#include "platform/buffers.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/keys.h"
#include "platform/process_end.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

uint8_t BenchReadBuffer[ReadBufferSize];
uint8_t BenchTrackBuffer[TrackBufferSize];
// The image as a file in memory, read through the system as the host
// program reads its image, so that the copy into the read buffer is the
// system's work and not counted as the decoder's.
int ImageFileDescriptor = -1;
uint16_t Result;

[[noreturn]] void Unexpected(const char* what) {
    fprintf(stderr, "benchmark: %s\n", what);
    abort();
}

} // namespace

// ---- the platform ----

void ConsoleInit() {}
void ConsoleSetForeground(uint8_t) {}
void ConsoleWrite(const char* text, uint16_t length) {
    fwrite(text, 1, length, stderr);
}
uint8_t ReadKey() {
    Unexpected("a key was read");
}
uint32_t ParamCount() {
    return 0;
}
uint16_t ParamText(uint16_t, char* text, uint16_t) {
    text[0] = 0;
    return 0;
}
void RaiseDiskInterrupt(BiosRegisters&) {
    Unexpected("the BIOS was called");
}
void SetTransferAddress(BiosRegisters&, const uint8_t*) {}
BufferPlaces PlaceBuffers() {
    return {BenchReadBuffer, BenchTrackBuffer};
}
void EndProgram(uint8_t status) {
    fprintf(stderr, "benchmark: the program stopped with status %u\n", status);
    abort();
}

FileHandle FileOpen(const char*) {
    if (lseek(ImageFileDescriptor, 0, SEEK_SET) != 0) Unexpected("the image cannot be opened");
    Result = 0;
    return 5;
}

const char* FileOpenedPath() {
    return "";
}

uint16_t FileRead(FileHandle, uint8_t* buffer, uint16_t count) {
    size_t delivered = 0;
    while (delivered < count) {
        const ssize_t got = read(ImageFileDescriptor, buffer + delivered, count - delivered);
        if (got < 0) Unexpected("the image cannot be read");
        if (got == 0) break;
        delivered += static_cast<size_t>(got);
    }
    Result = 0;
    return static_cast<uint16_t>(delivered);
}

void FileClose(FileHandle) {
    Result = 0;
}

uint16_t FileResult() {
    const uint16_t result = Result;
    Result = 0;
    return result;
}

// ---- the passes ----

void PrepareDecodePass(const Bytes& image) {
    ClearProgramState();
    ReadBuffer = BenchReadBuffer;
    TrackBuffer = BenchTrackBuffer;
    if (ImageFileDescriptor >= 0) close(ImageFileDescriptor);
    ImageFileDescriptor = memfd_create("bench-image", 0);
    if (ImageFileDescriptor < 0 || write(ImageFileDescriptor, image.data(), image.size()) !=
                                       static_cast<ssize_t>(image.size()))
        Unexpected("the image cannot be placed in memory");
    ImageName.Assign("BENCH");
    SetDefaults();
    if (!ReadHeader()) Unexpected("the image is shorter than its header");
    CheckHeader();
    OpenImage();
}

void RunDecodePass(TrackSink sink, void* context) {
    if (!StartTrackReading()) Unexpected("nothing follows the header");
    size_t index = 0;
    for (uint16_t track = ImageParams.FirstTrack; track <= ImageParams.LastTrack; ++track) {
        for (uint16_t side = 0; side <= ImageParams.SidesMinusOne; ++side) {
            DecodeTrackSide();
            sink(index++, TrackBuffer, context);
        }
    }
    CloseImage();
}
