/*
 * Tells the user what a run will do and waits for consent. ShowImageSummary prints the image
 * parameters, so they must already be read from the header and checked, and then the target drive.
 * ConfirmOperation returns true for Y and false for N, while ESC ends the program from inside the
 * prompt.
 */
#include "console/image_summary.h"
#include "common/console_output.h"
#include "common/fatal_errors.h"
#include "common/shared_state.h"
#include "image/msa_format.h"
#include "platform/file.h"
#include "platform/keys.h"
#include "platform/path_rules.h"

namespace {

// The labels passed in are padded to 18 characters, so that the values line up.
void WriteLabelled(const char* label, uint16_t value) {
    Write(label);
    WriteNumber(value);
    WriteLineEnd();
}

void WritePiece(const char* text, uint8_t colour) {
    SetColour(colour);
    Write(text);
}

} // namespace

void ShowImageSummary() {
    Write("File:             ");
    // Where a name may be long and the directory anything, the path the image
    // was opened by, as the system spells it, tells the user which file will
    // be written.
    if (ImagePathRules().ShowDirectory) {
        WriteLine(FileOpenedPath());
    } else {
        Write(ImageName);
        WriteLine(ImageExtension);
    }
    WriteLine("------------------------------");
    // The field holds one less than the count: 1 is shown as 2.
    WriteLabelled("Sides:            ", static_cast<uint16_t>(ImageParams.SidesMinusOne + 1));
    WriteLabelled("Sectors per track:", ImageParams.SectorsPerTrack);
    WriteLabelled("First Track:      ", ImageParams.FirstTrack);
    WriteLabelled("Last Track:       ", ImageParams.LastTrack);
    Write("Compression:      ");
    WriteLine(ImageParams.Compressed ? "Yes" : "No");
    if (VerifyWrites) WriteLine("Verify:           Yes");
    if (FormatTracks) WriteLine("Format:           Yes");
    WriteLineEnd();
    Write("Extract to drive  ");
    WriteChar(static_cast<char>('A' + TargetDrive));
    WriteLine(":");
}

bool ConfirmOperation() {
    // LastKey and ExtendedKey keep their former values here.
    if (SkipConfirm) return true;
    WritePiece("Confirm operation:", Yellow);
    WritePiece(" (", LightGrey);
    WritePiece("Y", White);
    WritePiece("/", LightGrey);
    WritePiece("N", White);
    WritePiece("/", LightGrey);
    WritePiece("[ESC]", White);
    WritePiece(") ", LightGrey);

    LastKey = 0;
    ExtendedKey = 0;
    while (LastKey != 'Y' && LastKey != 'N') {
        const uint8_t key = ReadKey();
        // A 0 announces an extended key, whose scan code is the next read; LastKey stays 0, so the
        // prompt keeps waiting.
        if (key == 0) {
            ExtendedKey = ReadKey();
            LastKey = 0;
            continue;
        }
        ExtendedKey = 0;
        LastKey = UpperCase(static_cast<char>(key));
        if (LastKey == KeyEscape) UserStop(StopTerminated);
    }

    SetColour(White);
    WriteChar(LastKey);
    WriteLineEnd();
    // The colour lasts until it is set again, so later text would otherwise be white.
    SetColour(LightGrey);
    return LastKey == 'Y';
}
