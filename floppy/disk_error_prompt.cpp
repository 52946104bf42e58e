#include "floppy/disk_error_prompt.h"
#include "console/console_output.h"
#include "control/code_messages.h"
#include "control/shared_state.h"
#include "floppy/track_writer.h"
#include "platform/keys.h"

namespace {

constexpr CodeMessage StatusMessages[] = {
    {0x01, "Bad command"},
    {0x02, "Address mark not found"},
    {0x03, "Disk write protected"},
    {0x04, "Sector not found"},
    {0x09, "Segment overflow"},
    {0x0A, "Bad sector"},
    {0x0B, "Bad track"},
    {0x0C, "Unsupported track or media not recognized"},
    {0x0D, "Invalid number of sectors on format"},
    {0x10, "Data error (CRC error)"},
    {0x40, "Seek failed"},
    {0x80, "Drive not ready"},
    {0xAA, "Drive not ready"},
    {0xCC, "Write fault"},
    {StatusVerifyError, "Verify error"},
};

void WriteAnswerLetter(char letter) {
    SetColour(White);
    WriteChar(letter);
    SetColour(LightGrey);
}

void WriteChoices(bool ignoreAllowed) {
    Write(ignoreAllowed ? "Abort, Retry or Ignore? (" : "Abort or Retry? (");
    WriteAnswerLetter('A');
    Write("/");
    WriteAnswerLetter('R');
    if (ignoreAllowed) {
        Write("/");
        WriteAnswerLetter('I');
    }
    Write(") ");
}

} // namespace

uint8_t DiskErrorPrompt(uint8_t promptMode) {
    WriteLineEnd();

    const char* message = FindMessage(StatusMessages, LastError);
    bool ignoreAllowed = true;
    uint8_t mode = promptMode;
    if (LastError == StatusWriteProtected) {
        ignoreAllowed = false;
        mode = PromptNoLocation;
    }
    if (LastError == 0x80 || LastError == 0xAA) ignoreAllowed = false;

    if (message) {
        Write(message);
    } else {
        Write("Unidentified error code ");
        WriteNumber(LastError);
    }
    if (mode == PromptWriting) {
        Write(" while writing track ");
        WriteNumber(WriteRequest.TrackNumber);
        Write(", sector ");
        WriteNumber(WriteRequest.SectorsDone + 1);
        Write(".");
    }
    WriteLineEnd();
    WriteChoices(ignoreAllowed);

    uint8_t answer = 0;
    while (answer == 0) {
        LastKey = static_cast<char>(ReadKey());
        ExtendedKey = LastKey == 0 ? ReadKey() : 0;
        LastKey = UpperCase(LastKey);
        if (LastKey == KeyEscape) LastKey = 'A';
        if (LastKey == 'A') {
            answer = AnswerAbort;
        } else if (LastKey == 'R') {
            answer = AnswerRetry;
            WriteRequest.RetryCount = 0;
        } else if (LastKey == 'I' && ignoreAllowed) {
            answer = AnswerIgnore;
            WriteRequest.RetryCount = 0;
        }
    }

    WriteAnswerLetter(LastKey);
    WriteLineEnd();
    return answer;
}
