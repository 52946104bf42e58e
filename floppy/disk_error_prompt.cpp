/*
 * Turns the status in LastError into one line of text and a question, then waits for a valid key.
 * The track writer calls it after a used-up series of attempts or a failed disk check, and acts on
 * the returned answer itself. The location shown comes from WriteRequest, so that record must
 * still describe the failed attempt. Retry and Ignore also clear its RetryCount.
 */
#include "floppy/disk_error_prompt.h"
#include "common/code_messages.h"
#include "common/console_output.h"
#include "common/shared_state.h"
#include "floppy/write_request.h"
#include "platform/bios_disk.h"
#include "platform/keys.h"
#include "platform/reason_channel.h"

namespace {

// StatusVerifyError is 0x100, beyond a BIOS status byte, so codes here need more than 8 bits.
constexpr CodeMessage StatusMessages[] = {
    {StatusBadCommand, "Bad command"},
    {StatusAddressMarkNotFound, "Address mark not found"},
    {StatusWriteProtected, "Disk write protected"},
    {StatusSectorNotFound, "Sector not found"},
    {StatusSegmentOverflow, "Segment overflow"},
    {StatusBadSector, "Bad sector"},
    {StatusBadTrack, "Bad track"},
    {StatusUnknownMedia, "Unsupported track or media not recognized"},
    {StatusBadSectorCount, "Invalid number of sectors on format"},
    {StatusDataError, "Data error (CRC error)"},
    {StatusSeekFailed, "Seek failed"},
    {StatusNotReady, "Drive not ready"},
    {StatusDriveNotReady, "Drive not ready"},
    {StatusWriteFault, "Write fault"},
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
    // Write protection concerns the whole diskette, so no track or sector is named, whatever mode
    // the caller passed.
    if (LastError == StatusWriteProtected) {
        ignoreAllowed = false;
        mode = PromptNoLocation;
    }
    // Ignore goes, but the mode stays, so the location is still shown.
    if (LastError == StatusNotReady || LastError == StatusDriveNotReady) ignoreAllowed = false;
    // A drive that has no format of a track fails every later side alike.
    if (mode == PromptFormatting && LastError == StatusBadCommand) ignoreAllowed = false;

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
        // SectorsDone counts the sectors before the failure and sectors number from 1: with 3
        // done, sector 4 is named.
        WriteNumber(WriteRequest.SectorsDone + 1);
        Write(".");
    }
    if (mode == PromptFormatting) {
        Write(" while formatting track ");
        WriteNumber(WriteRequest.TrackNumber);
        Write(".");
    }
    WriteLineEnd();
    // What the system said about this failure belongs above the question.
    DiskPromptAsks();
    WriteChoices(ignoreAllowed);

    // Answers start at 1, so 0 can mean that no valid key has come yet.
    uint8_t answer = 0;
    while (answer == 0) {
        LastKey = static_cast<char>(ReadKey());
        // A zero marks an extended key whose code follows. Reading it here keeps that code from
        // being taken for an answer on the next pass.
        ExtendedKey = LastKey == 0 ? ReadKey() : 0;
        LastKey = UpperCase(LastKey);
        if (LastKey == KeyEscape) LastKey = 'A';
        if (LastKey == 'A') {
            answer = AnswerAbort;
        } else if (LastKey == 'R') {
            answer = AnswerRetry;
            // During a disk check between attempts, this gives the write that follows a full new
            // series.
            WriteRequest.RetryCount = 0;
        } else if (LastKey == 'I' && ignoreAllowed) {
            answer = AnswerIgnore;
            WriteRequest.RetryCount = 0;
        }
    }

    // Echoes the answer as interpreted: r shows as R, Escape as A.
    WriteAnswerLetter(LastKey);
    WriteLineEnd();
    return answer;
}
