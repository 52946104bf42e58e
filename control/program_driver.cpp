#include "control/program_driver.h"
#include "common/console_output.h"
#include "common/fatal_errors.h"
#include "common/program_state.h"
#include "common/shared_state.h"
#include "console/image_summary.h"
#include "console/progress_line.h"
#include "control/command_line.h"
#include "control/image_path.h"
#include "floppy/track_formatter.h"
#include "floppy/track_writer.h"
#include "image/image_file.h"
#include "image/msa_format.h"
#include "image/track_decoder.h"
#include "platform/bios_disk.h"
#include "platform/buffers.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/process_end.h"

ProgramWide uint8_t Success;
ProgramWide uint8_t Completed;

namespace {

// The text lands directly in the string's own array, so Length must be taken from the returned
// count.
template <uint16_t N> void TakeParam(uint16_t n, BoundedString<N>& into) {
    into.Length = ParamText(n, into.Text, sizeof into.Text);
}

} // namespace

void ShowBanner() {
    ShowVersion();
    WriteLineEnd();
}

void ShowVersion() {
    SetColour(White);
    WriteLine("Kestrin v.1.0b by R.V.");
    SetColour(LightGrey);
}

void SetDefaults() {
    ImageParams.FirstTrack = 0;
    ImageParams.LastTrack = 79;
    ImageParams.SidesMinusOne = 1;
    ImageParams.SectorsPerTrack = 9;
    ImageParams.BytesPerSector = 512;
    ImageParams.Compressed = 0;
    // With the defaults this is 512 * 9 = 4608 bytes. It is computed once and does not follow a
    // later change of SectorsPerTrack.
    ImageParams.RecordLength =
        static_cast<uint16_t>(ImageParams.BytesPerSector * ImageParams.SectorsPerTrack);
}

void ExtractImage() {
    SetDefaults();
    if (!ReadHeader()) return;
    CheckHeader();
    CheckTrackFormat();
    ShowImageSummary();
    if (!ConfirmOperation()) UserStop(StopAborted);
    OpenImage();
    if (!StartTrackReading()) return;
    WriteLineEnd();
    // Before the first diskette call, so that the BIOS's own description of
    // the diskette can match the image's for every call of the run.
    SetDisketteFormat(static_cast<uint8_t>(ImageParams.SectorsPerTrack));
    CheckDiskChange();
    CheckDiskStatus(TargetDrive);
    for (uint16_t track = ImageParams.FirstTrack; track <= ImageParams.LastTrack; ++track) {
        ShowProgress(track);
        DecodeTrackSide();
        WriteTrackSide(static_cast<uint8_t>(track), 0);
        if (ImageParams.SidesMinusOne == 1) {
            DecodeTrackSide();
            WriteTrackSide(static_cast<uint8_t>(track), 1);
        }
    }
    CloseImage();
    ShowProgress(ProgressFinal);
    Completed = 1;
}

bool RunOperation() {
    Completed = 0;
    ExtractImage();
    return Completed == 1;
}

void MainProgram() {
    const BufferPlaces buffers = PlaceBuffers();
    ReadBuffer = buffers.Read;
    TrackBuffer = buffers.Track;
    VerifyBuffer = buffers.Verify;

    ConsoleInit();
    const uint32_t count = ParamCount();
    TakeParam(1, ImageName);
    if (count <= ParamLimit && AsksForVersion()) {
        ShowVersion();
        EndProgram(ExitSuccess);
    }
    ShowBanner();
    CurrentParam.Clear();
    AbortOnError = 0;
    SkipConfirm = 0;
    VerifyWrites = 0;
    FormatTracks = 0;
    TargetDrive = 0;

    // Before any parameter is looked at: past the limit a count would wrap
    // and switches would be lost.
    if (count > ParamLimit) InternalError(TooManyParamsError);
    if (count == 0) ShowUsage();
    if (AsksForUsage()) ShowUsage();
    for (ParamIndex = 2; ParamIndex <= count; ++ParamIndex) {
        TakeParam(ParamIndex, CurrentParam);
        ParseParameter();
        if (ParamIndex == count) break; // a 16-bit index must not step past the limit
    }
    ResolveImagePath();

    Success = 0;
    Completed = 0;
    Success = RunOperation() ? 1 : 0;
    // A run in which a track side was ignored, or the diskette was changed
    // after a side was written, has not put the whole image on the diskette
    // in the drive.
    if (Success && !SideIgnored && !ChangedAfterWrite) {
        WriteLine("Operation successful.");
        EndProgram(ExitSuccess);
    }
    WriteLine("Operation failed.");
    EndProgram(ExitFailed);
}
