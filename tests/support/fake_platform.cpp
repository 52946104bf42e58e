#include "support/fake_platform.h"
#include "common/program_state.h"
#include "control/program_driver.h"
#include "floppy/track_writer.h"
#include "image/image_file.h"
#include "image/track_decoder.h"
#include "platform/buffers.h"
#include <cstring>

namespace {

// Each buffer an object of its own, exactly as large as the program is
// promised, so that under AddressSanitizer a store beyond one is a report.
uint8_t FakeReadBuffer[ReadBufferSize];
uint8_t FakeTrackBuffer[TrackBufferSize];
uint8_t FakeVerifyBuffer[TrackBufferSize];

PathRules Rules = Fake::DosPathsWithSlash;

} // namespace

const PathRules& ImagePathRules() {
    return Rules;
}

BufferPlaces PlaceBuffers() {
    return {FakeReadBuffer, FakeTrackBuffer, FakeVerifyBuffer};
}

namespace Fake {

void Reset() {
    ClearProgramState();
    ResetConsole();
    ResetKeys();
    ResetCommandLine();
    ResetFiles();
    ResetBiosDisk();
    ResetProcessEnd();
    ResetReasonChannel();
    Rules = DosPathsWithSlash;
    std::memset(FakeReadBuffer, 0, sizeof FakeReadBuffer);
    std::memset(FakeTrackBuffer, 0, sizeof FakeTrackBuffer);
    std::memset(FakeVerifyBuffer, 0, sizeof FakeVerifyBuffer);
    ReadBuffer = FakeReadBuffer;
    TrackBuffer = FakeTrackBuffer;
    VerifyBuffer = FakeVerifyBuffer;
}

void UsePathRules(const PathRules& rules) {
    Rules = rules;
}

uint8_t RunProgram(const std::string& commandTail) {
    UseCommandTail(commandTail);
    return RunToEnd([] { MainProgram(); });
}

uint8_t RunProgramWith(const std::vector<std::string>& params) {
    UseParams(params);
    return RunToEnd([] { MainProgram(); });
}

} // namespace Fake
