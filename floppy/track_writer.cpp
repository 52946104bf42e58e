#include "floppy/track_writer.h"
#include "common/fatal_errors.h"
#include "common/program_state.h"
#include "common/shared_state.h"
#include "floppy/bios_disk.h"
#include "floppy/disk_error_prompt.h"
#include "floppy/track_formatter.h"
#include "floppy/write_request.h"
#include "image/msa_format.h"
#include "image/track_decoder.h"

ProgramWide uint8_t SideIgnored;
ProgramWide uint8_t ChangedAfterWrite;
ProgramWide uint8_t* VerifyBuffer;

namespace {

// Set once WriteSectors has returned for a side: from then on a disk change
// can have taken away what is written.
ProgramWide uint8_t SideWritten;

void NoteStatus(uint16_t status) {
    if (status != StatusMediaChanged) return;
    if (SideWritten) ChangedAfterWrite = 1;
    ForgetFormatMedia();
}

// After a failure AL counts the sectors done before it. A BIOS that leaves AL
// as the request set it (DOSBox, and SeaBIOS for an absent drive) tells
// nothing, and taken as a count it would name a sector past the side's end.
uint16_t SectorsDoneOf(bool failed) {
    return failed && AL() >= WriteRequest.SectorCount ? 0 : AL();
}

// Functions 02h and 03h take the same registers.
void LoadRequest(uint8_t function, uint8_t drive, uint8_t* buffer) {
    SetAH(function);
    SetAL(static_cast<uint8_t>(WriteRequest.SectorCount));
    SetCH(static_cast<uint8_t>(WriteRequest.TrackNumber));
    SetCL(static_cast<uint8_t>(WriteRequest.StartSector));
    SetDH(static_cast<uint8_t>(WriteRequest.Head));
    SetDL(drive);
    SetTransferAddress(DiskRegisters, buffer);
}

// Reads the side just written back and compares it with TrackBuffer. The
// outcome goes into WriteStatus and SectorsDone as a write attempt's would:
// a failed read with its status and the sectors read, a difference as
// StatusVerifyError with the sectors before the first that differs.
void ReadBack(uint8_t drive) {
    const uint16_t length = static_cast<uint16_t>(WriteRequest.SectorCount * BiosSectorSize);
    // Whatever the read leaves untouched then differs from what was written,
    // so a read that claims more than it delivers cannot pass.
    for (uint16_t i = 0; i < length; ++i) VerifyBuffer[i] = static_cast<uint8_t>(~TrackBuffer[i]);
    LoadRequest(ReadDiskSectors, drive, VerifyBuffer);
    BiosDiskCall();
    if (CarrySet() && AH() != 0) {
        WriteRequest.WriteStatus = AH();
        WriteRequest.SectorsDone = SectorsDoneOf(true);
        return;
    }
    for (uint16_t i = 0; i < length; ++i) {
        if (VerifyBuffer[i] != TrackBuffer[i]) {
            WriteRequest.WriteStatus = StatusVerifyError;
            WriteRequest.SectorsDone = static_cast<uint16_t>(i / BiosSectorSize);
            return;
        }
    }
}

// Only a set carry is a failure: a clear carry is a success, whatever AH
// says. The outcome goes into WriteStatus and SectorsDone.
bool StepFailed(uint8_t step) {
    const bool failed = CarrySet() && AH() != StatusOk;
    WriteRequest.WriteStatus = failed ? AH() : 0;
    if (failed) WriteRequest.FailedStep = step;
    return failed;
}

// One attempt: the format under /F, the write, and the read-back under /V,
// each only after the one before it succeeded. A format that fails has done
// no sector.
bool Attempt(uint8_t drive) {
    if (FormatTracks == 1) {
        // The read-back buffer is free until the write is done.
        FormatTrackSide(drive, VerifyBuffer);
        if (StepFailed(StepFormat)) {
            WriteRequest.SectorsDone = 0;
            return true;
        }
    }
    LoadRequest(WriteDiskSectors, drive, TrackBuffer);
    BiosDiskCall();
    bool failed = StepFailed(StepWrite);
    WriteRequest.SectorsDone = SectorsDoneOf(CarrySet());
    // A side that does not read back as written failed like its write.
    if (!failed && VerifyWrites == 1) {
        ReadBack(drive);
        failed = WriteRequest.WriteStatus != 0;
        if (failed) WriteRequest.FailedStep = StepReadBack;
    }
    return failed;
}

bool CannotFormat() {
    return WriteRequest.FailedStep == StepFormat && WriteRequest.WriteStatus == StatusBadCommand;
}

} // namespace

void WriteTrackSide(uint8_t track, uint8_t side) {
    WriteRequest.RetryCount = 0;
    WriteRequest.TrackNumber = track;
    WriteRequest.StartSector = 1;
    WriteRequest.Head = side;
    WriteRequest.SectorCount = ImageParams.SectorsPerTrack;
    WriteSectors(TargetDrive);
}

void WriteSectors(uint8_t drive) {
    if (drive > 1) InternalError(InvalidDriveError);
    do {
        if (WriteRequest.RetryCount > 0) CheckDiskStatus(drive);

        const bool failed = Attempt(drive);
        if (failed) {
            NoteStatus(WriteRequest.WriteStatus);
            if (WriteRequest.WriteStatus == StatusMediaChanged) CheckDiskStatus(drive);
            // Neither comes right by trying again: a write-protected diskette,
            // or a drive that has no format of a track (a USB floppy drive).
            if (WriteRequest.WriteStatus == StatusWriteProtected || CannotFormat())
                WriteRequest.RetryCount = AttemptsPerSeries - 1;
        }
        LastError = WriteRequest.WriteStatus;
        if (failed) ++WriteRequest.RetryCount;

        if (WriteRequest.RetryCount >= AttemptsPerSeries) {
            if (AbortOnError == 1) UserStop(StopAborted);
            const bool formatting = WriteRequest.FailedStep == StepFormat;
            switch (DiskErrorPrompt(formatting ? PromptFormatting : PromptWriting)) {
            case AnswerRetry:
                WriteRequest.WriteStatus = 255;
                WriteRequest.RetryCount = 0;
                break;
            case AnswerIgnore:
                WriteRequest.WriteStatus = 0;
                WriteRequest.RetryCount = 0;
                SideIgnored = 1;
                break;
            default:
                UserStop(StopAborted);
            }
        }
    } while (WriteRequest.WriteStatus != 0);
    LastError = 0;
    SideWritten = 1;
}

void CheckDiskStatus(uint8_t drive) {
    uint8_t status;
    do {
        SetAH(GetDiskStatus);
        // Most BIOSes answer in AH alone and leave AL as it came: without
        // this, AL would still hold the failed write's sector count.
        SetAL(0);
        SetDL(drive);
        BiosDiskCall();
        // As for writes, only a set carry reports a pending error.
        status = CarrySet() ? AL() : 0;
        NoteStatus(status);
        if (status != 0) {
            LastError = status;
            if (AbortOnError == 1) UserStop(StopAborted);
            switch (DiskErrorPrompt(PromptNoLocation)) {
            case AnswerRetry:
                break;
            case AnswerIgnore:
                status = 0;
                break;
            default:
                UserStop(StopAborted);
            }
        }
    } while (status != 0);
}

void CheckDiskChange() {
    SetAH(GetDiskType);
    SetDL(TargetDrive);
    BiosDiskCall();
    if (CarrySet() || AH() != DiskTypeChangeLine) return;
    SetAH(DetectDiskChange);
    SetDL(TargetDrive);
    BiosDiskCall();
    if (!CarrySet() || AH() != StatusMediaChanged) return;
    CheckDiskStatus(TargetDrive);
}
