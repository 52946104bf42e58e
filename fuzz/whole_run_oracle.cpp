#include "fuzz/whole_run_oracle.h"
#include "floppy/write_request.h"
#include "fuzz/image_model.h"
#include "image/track_decoder.h"
#include "platform/bios_disk.h"
#include "platform/buffers.h"
#include "support/fake_platform.h"
#include <new>
#include <sanitizer/asan_interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

constexpr size_t ConsoleCapacity = 1 << 16;
constexpr size_t MostWords = 256;
constexpr uint16_t SectorBytes = 512;
constexpr uint8_t MostSectors = TrackBufferSize / SectorBytes;
constexpr uint8_t KeyEscape = 27;
constexpr uint8_t KeyBreak = 3; // Ctrl-C: the console ends the program
// With every answer taken from the input used up, each BIOS call succeeds and
// each key is ESC, which ends any prompt: a sound program then needs at most
// a few calls per side and a few keys more.
constexpr size_t SpareBiosCalls = 4 * 160 + 64;
constexpr size_t SpareKeyReads = 8;
constexpr size_t SpareFileCalls = 4096;

WholeRunInput In;

#ifdef KESTRIN_DOS_PATHS
constexpr bool HostRules = false;
#else
constexpr bool HostRules = true;
#endif
// The first word as the program takes it.
std::string FirstWord;
#ifndef KESTRIN_DOS_PATHS
constexpr size_t HostLongestPath = HostPathLimit;
#else
constexpr size_t HostLongestPath = 0;
#endif
constexpr char VersionLine[] = "Kestrin v.1.0b by R.V.\r\n";
constexpr char HostHelpEnd[] = "More   : kestrin --version, man kestrin\r\n";

size_t WordStart[MostWords];
size_t WordLength[MostWords];
uint16_t WordCount;
bool SkipConfirmGiven;
bool AbortGiven;
bool VerifyGiven;
bool FormatGiven;
size_t ParamTextCalls;

bool Ended;

size_t KeyReads;
size_t ConsoleAtLastKey;

size_t BiosCalls;
int DriveUsed;
// The function of the call in hand, between the watchers before and after it.
uint8_t CallFunction;
uint8_t CallCount;

uint32_t FileCalls;
unsigned Opens;
unsigned Closes;
bool FaultFired;
bool FaultInFirstPass;
// Room for the longest path the host takes, and what the program adds to it.
char OpenedPath[4096 + 64];

// The image as it should come out: the same bytes, decoded by the model.
alignas(ImageModel) unsigned char ModelSpace[sizeof(ImageModel)];
ImageModel* Model;
bool ModelFirstPassOk;
bool ModelSecondPassOk;
bool ModelCompressed; // as the pre-scan finds it
// With /F, an image whose sectors a PC controller cannot lay on a track is
// refused once the pre-scan has passed.
bool FormatRefused;

// The side in hand: its number in the order of writing, from 0.
int32_t SideIndex;
int32_t TotalSides;
int32_t SidesSucceeded;
bool CurrentSucceeded;
bool CurrentIgnored;
bool AnyIgnored;
bool ReadSinceSuccess;
// With /V a side is done once it reads back as written, not at its write.
bool AwaitingReadBack;
// The last failed attempt was a read-back that differed, first in this sector.
bool ReadBackDiffered;
uint16_t DifferingSector;
// A disk change answered once a side was done with: the diskette in the drive
// need not hold that side, so the run cannot be a success.
bool ChangedAfterSide;

// The attempt series in hand.
uint8_t SeriesFailures;
// A failure with disk changed is counted only after the status check that
// follows it at once, and after any prompt that check raises.
bool DeferredFailure;
bool StatusSinceFailure;
bool MustPromptOrEnd;
bool MustEnd;
bool StatusFailed;
uint8_t WriteFailStatus; // of the last failed write
uint8_t PendingStatus;   // of the last status check that found an error
uint8_t LastFunction;
bool Confirmed;

// /F: the media type is told (18h, then a second 18h or a 17h as the BIOS
// answers) before the first format of a diskette and after every disk change;
// each attempt formats its side, then writes it at once.
bool MediaTold;
enum class Media { Idle, AfterFirst, NeedsStandard, NeedsDiskType, Complete };
Media MediaStep;
bool FormatDone;     // the last call was a format that succeeded
uint8_t FormatTrack; // of the last format
uint8_t FormatHead;
bool LastFailureFormat; // the last failed attempt failed at its format

enum class Prompt { None, Confirm, AskIgnore, AskNoIgnore };
enum class Next { Any, SameSide, NextSide, StatusAgain };
Next NextCall;
// What a disk error prompt asks about.
enum class Ask { Write, Status, Other };
Ask Origin;

struct Expectation {
    bool Pending;
    size_t EchoAt;
    size_t KeyEnd;
    const char* Echo;
};
Expectation Expected;

void CountFailure() {
    ++SeriesFailures;
    StatusSinceFailure = false;
    if (SeriesFailures >= 4) MustPromptOrEnd = true;
}

void CountDeferredFailure() {
    if (!DeferredFailure) return;
    DeferredFailure = false;
    CountFailure();
}

char Upper(uint8_t key) {
    return key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : static_cast<char>(key);
}

const std::string& Screen() {
    return Fake::Screen();
}

bool EndsWith(const char* text) {
    const size_t length = strlen(text);
    const std::string& screen = Screen();
    return screen.size() >= length &&
           memcmp(screen.data() + screen.size() - length, text, length) == 0;
}

// The keys the program has read so far.
size_t KeyPos() {
    return Fake::KeysTaken();
}

uint8_t KeyAt(size_t position) {
    return position < In.KeyCount ? In.Keys[position] : KeyEscape;
}

void SplitWords() {
    WordCount = 0;
    size_t at = 0;
    while (at < In.TailSize && WordCount < MostWords) {
        while (at < In.TailSize && In.Tail[at] <= ' ') ++at;
        if (at == In.TailSize) break;
        WordStart[WordCount] = at;
        while (at < In.TailSize && In.Tail[at] > ' ') ++at;
        WordLength[WordCount] = at - WordStart[WordCount];
        ++WordCount;
    }
    for (uint16_t n = 1; n < WordCount; ++n) {
        const uint8_t* word = In.Tail + WordStart[n];
        if (WordLength[n] < 2 || (word[0] != '/' && word[0] != '-')) continue;
        if (Upper(word[1]) == 'C') SkipConfirmGiven = true;
        if (Upper(word[1]) == 'A') AbortGiven = true;
        if (Upper(word[1]) == 'V') VerifyGiven = true;
        if (Upper(word[1]) == 'F') FormatGiven = true;
    }
}

bool WordIs(uint16_t n, const char* text) {
    return n < WordCount && WordLength[n] == strlen(text) &&
           memcmp(In.Tail + WordStart[n], text, WordLength[n]) == 0;
}

// The drive the second word names, or the other one when the image's path
// begins with that drive's letter.
uint8_t ExpectedDrive() {
    const uint8_t asked = WordIs(1, "B:") ? 1 : 0;
    const bool imageThere = OpenedPath[0] != 0 && OpenedPath[1] == ':' &&
                            Upper(static_cast<uint8_t>(OpenedPath[0])) == 'A' + asked;
    return imageThere ? 1 - asked : asked;
}

bool FirstPassFailed() {
    return FaultInFirstPass || (Opens > 0 && !ModelFirstPassOk);
}

uint16_t SidesPerTrack() {
    return Model->SidesMinusOne() == 1 ? 2 : 1;
}

bool IsSide(int32_t index, uint8_t track, uint8_t head) {
    return index >= 0 && index < TotalSides &&
           track == Model->FirstTrack() + index / SidesPerTrack() &&
           head == index % SidesPerTrack();
}

// The keys that answer the prompt now shown, and what the program then writes.
void ExpectAnswer(Prompt prompt) {
    size_t at = KeyPos();
    const char* echo = nullptr;
    while (echo == nullptr) {
        uint8_t key = KeyAt(at++);
        if (key == 0) key = KeyAt(at++) == KeyBreak ? KeyBreak : 0;
        if (key == KeyBreak) {
            echo = "^C\r\n";
            MustEnd = true;
            break;
        }
        const char letter = Upper(key);
        if (prompt == Prompt::Confirm) {
            if (letter == KeyEscape) {
                echo = "Program terminated.\r\n\r\n";
                MustEnd = true;
            } else if (letter == 'N') {
                echo = "N\r\nOperation aborted.\r\n\r\n";
                MustEnd = true;
            } else if (letter == 'Y') {
                echo = "Y\r\n";
                Confirmed = true;
            }
            continue;
        }
        const bool fromWrite = Origin == Ask::Write;
        const bool fromStatus = Origin == Ask::Status;
        if (letter == KeyEscape || letter == 'A') {
            echo = "A\r\nOperation aborted.\r\n\r\n";
            MustEnd = true;
        } else if (letter == 'R') {
            echo = "R\r\n";
            NextCall = fromWrite ? Next::SameSide : fromStatus ? Next::StatusAgain : Next::Any;
        } else if (letter == 'I' && prompt == Prompt::AskIgnore) {
            echo = "I\r\n";
            if (fromStatus) CountDeferredFailure();
            if (fromWrite) {
                NextCall = Next::NextSide;
                CurrentIgnored = true;
                AnyIgnored = true;
            }
        }
    }
    Expected = {true, Screen().size(), at, echo};
}

// The answer of the last prompt: exactly its keys taken, and its echo shown.
void SettlePrompt() {
    if (!Expected.Pending) return;
    Expected.Pending = false;
    if (KeyPos() != Expected.KeyEnd)
        WholeRun::Finding("a prompt did not take the key that answers it");
    const size_t length = strlen(Expected.Echo);
    if (Screen().size() - Expected.EchoAt < length ||
        memcmp(Screen().data() + Expected.EchoAt, Expected.Echo, length) != 0)
        WholeRun::Finding("the answer to a prompt was not echoed or acted on");
}

// The summary ends just before the confirmation, or with /C one line end
// before the first BIOS call; its figures are the header's, its drive the
// one that will be written.
void CheckSummary(const char* after) {
    char expected[8192];
    // The host names the file by the path it opened; DOS by its name alone.
    const std::string file =
        HostRules ? "File:             " + std::string(OpenedPath) + "\r\n" : "";
    snprintf(expected, sizeof expected,
             "%s------------------------------\r\nSides:            %u\r\nSectors per track:%u\r\n"
             "First Track:      %u\r\nLast Track:       %u\r\nCompression:      %s\r\n%s%s\r\n"
             "Extract to drive  %c:\r\n%s",
             file.c_str(), Model->SidesMinusOne() + 1u, Model->SectorsPerTrack(),
             Model->FirstTrack(), Model->LastTrack(), ModelCompressed ? "Yes" : "No",
             VerifyGiven ? "Verify:           Yes\r\n" : "",
             FormatGiven ? "Format:           Yes\r\n" : "", 'A' + ExpectedDrive(), after);
    if (!EndsWith(expected)) WholeRun::Finding("the image summary does not show the image");
}

// A side that read back otherwise than written is named with the first
// sector that differs.
void CheckVerifyMessage(Prompt prompt) {
    char expected[160];
    snprintf(expected, sizeof expected, "\r\nVerify error while writing track %u, sector %u.\r\n%s",
             unsigned(Model->FirstTrack() + SideIndex / SidesPerTrack()), unsigned{DifferingSector},
             prompt == Prompt::AskIgnore ? "Abort, Retry or Ignore? (A/R/I) "
                                         : "Abort or Retry? (A/R) ");
    if (!EndsWith(expected))
        WholeRun::Finding("a side that read back otherwise than written is not named as such");
}

Prompt PromptShown() {
    if (EndsWith("Confirm operation: (Y/N/[ESC]) ")) return Prompt::Confirm;
    if (EndsWith("Abort, Retry or Ignore? (A/R/I) ")) return Prompt::AskIgnore;
    if (EndsWith("Abort or Retry? (A/R) ")) return Prompt::AskNoIgnore;
    return Prompt::None;
}

// A disk error prompt after a used-up series names the step that failed:
// "... while formatting track T." or "... while writing track T, sector S.".
void CheckPromptLocation(Prompt prompt) {
    if (WriteFailStatus == StatusWriteProtected) return;
    const size_t choices = strlen(prompt == Prompt::AskIgnore ? "Abort, Retry or Ignore? (A/R/I) "
                                                              : "Abort or Retry? (A/R) ");
    const std::string& screen = Screen();
    const size_t end = screen.size() - choices;
    const size_t found = screen.rfind("\r\n", end >= 3 ? end - 3 : 0);
    const size_t start = found == std::string::npos ? 0 : found;
    const std::string line = screen.substr(start, end - start);
    const unsigned track = Model->FirstTrack() + static_cast<unsigned>(SideIndex) / SidesPerTrack();
    char location[64];
    if (LastFailureFormat)
        snprintf(location, sizeof location, " while formatting track %u.\r\n", track);
    else
        snprintf(location, sizeof location, " while writing track %u, sector ", track);
    if (line.find(location) == std::string::npos)
        WholeRun::Finding("the disk error prompt names another step or track than failed");
}

void StartPrompt() {
    SettlePrompt();
    const Prompt prompt = PromptShown();
    if (prompt == Prompt::None) WholeRun::Finding("read a key with no prompt on the screen");
    if (prompt == Prompt::Confirm) {
        if (SkipConfirmGiven) WholeRun::Finding("a confirmation despite /C");
        if (Confirmed) WholeRun::Finding("a second confirmation");
        if (!ModelFirstPassOk || FaultInFirstPass)
            WholeRun::Finding("a confirmation though the first pass failed");
        CheckSummary("Confirm operation: (Y/N/[ESC]) ");
    }
    if (prompt != Prompt::Confirm) {
        if (AbortGiven) WholeRun::Finding("a disk error prompt despite /A");
        // A pending error found by a status check is put at once; a used-up
        // series of writes may have a status check after its last attempt
        // (disk changed) that found nothing. A read is some other check's.
        if (LastFunction == GetDiskStatus && StatusFailed)
            Origin = Ask::Status;
        else if (MustPromptOrEnd)
            Origin = Ask::Write;
        else if (LastFunction == ReadDiskSectors)
            Origin = Ask::Other;
        else
            WholeRun::Finding(
                "a disk error prompt with neither a used-up series nor a pending error");
        if (Origin == Ask::Write && ReadBackDiffered) CheckVerifyMessage(prompt);
        if (Origin == Ask::Write && !ReadBackDiffered) CheckPromptLocation(prompt);
        const uint8_t status = Origin == Ask::Status ? PendingStatus : WriteFailStatus;
        const bool cannotFormat =
            Origin == Ask::Write && LastFailureFormat && status == StatusBadCommand;
        const bool ignoreBarred = status == StatusWriteProtected || status == StatusNotReady ||
                                  status == StatusDriveNotReady || cannotFormat;
        if (Origin != Ask::Other && (prompt == Prompt::AskIgnore) == ignoreBarred)
            WholeRun::Finding("Ignore offered or withheld against the status");
        SeriesFailures = 0;
        MustPromptOrEnd = false;
    }
    ExpectAnswer(prompt);
}

// A read or write request must lie inside the image's geometry and inside
// memory the program owns; a write must come from the track buffer.
void CheckTransfer(const BiosRegisters& registers, bool write) {
    const uint8_t* const Transfer = Fake::TransferAddress();
    if (registers.ES != Fake::TransferSegment || registers.BX != Fake::TransferTag() ||
        Transfer == nullptr)
        WholeRun::Finding("a transfer without its address set");
    const uint8_t count = LowByte(registers.AX);
    const uint8_t track = HighByte(registers.CX);
    const uint8_t sector = LowByte(registers.CX);
    const uint8_t head = HighByte(registers.DX);
    if (count == 0 || count > MostSectors)
        WholeRun::Finding("a transfer of no or too many sectors");
    if (sector == 0 || sector + count - 1 > Model->SectorsPerTrack())
        WholeRun::Finding("a transfer names a sector outside the image's tracks");
    if (track < Model->FirstTrack() || track > Model->LastTrack())
        WholeRun::Finding("a transfer names a track outside the image");
    if (head > Model->SidesMinusOne())
        WholeRun::Finding("a transfer names a side outside the image");
    const size_t bytes = size_t{count} * SectorBytes;
    if (__asan_region_is_poisoned(const_cast<uint8_t*>(Transfer), bytes) != nullptr)
        WholeRun::Finding("a transfer beyond its buffer");
    if (write && (Transfer < TrackBuffer || Transfer + bytes > TrackBuffer + TrackBufferSize))
        WholeRun::Finding("a write not from the track buffer, or more sectors than it holds");
}

// The first call of an attempt: the format under /F, else the write. It
// names the side in hand again, or the next one.
void BeginAttempt(uint8_t track, uint8_t head) {
    if (MustPromptOrEnd)
        WholeRun::Finding("a further attempt after a used-up series, without asking");
    if (NextCall == Next::NextSide && !IsSide(SideIndex + 1, track, head))
        WholeRun::Finding("an ignored side written again");
    if (NextCall == Next::SameSide && !IsSide(SideIndex, track, head))
        WholeRun::Finding("Retry did not write the side again");
    NextCall = Next::Any;
    if (IsSide(SideIndex, track, head)) {
        if (CurrentSucceeded && !ReadSinceSuccess)
            WholeRun::Finding("a written side written again");
        if (SeriesFailures > 0 && !StatusSinceFailure)
            WholeRun::Finding("a further attempt without a status check first");
    } else if (IsSide(SideIndex + 1, track, head)) {
        if (SideIndex >= 0 && !CurrentSucceeded && !CurrentIgnored)
            WholeRun::Finding("left a side that was neither written nor ignored");
        ++SideIndex;
        if (!Model->DecodeTrackSide())
            WholeRun::Finding("wrote a side that the image does not hold");
        CurrentSucceeded = false;
        CurrentIgnored = false;
        SeriesFailures = 0;
        StatusSinceFailure = true;
    } else {
        WholeRun::Finding("a side written out of order");
    }
}

// Under /F a write follows at once the format of its side that succeeded.
void BeforeWrite(const BiosRegisters& registers, bool formatJustDone) {
    const uint8_t track = HighByte(registers.CX);
    const uint8_t head = HighByte(registers.DX);
    if (!FormatGiven)
        BeginAttempt(track, head);
    else if (!formatJustDone || track != FormatTrack || head != FormatHead)
        WholeRun::Finding("a write under /F that does not follow the format of its side");
    const size_t bytes = size_t{LowByte(registers.AX)} * SectorBytes;
    if (memcmp(Fake::TransferAddress(), Model->TrackBuffer(), bytes) != 0)
        WholeRun::Finding("wrote other bytes than the image holds for the side");
}

// A failed write, or a failed read-back of a written side, is one failed
// attempt of the side's series.
void NoteDiskChange(uint8_t status) {
    if (status != 6) return;
    // Side 0 is done once any later side is in hand.
    if (SideIndex >= 1) ChangedAfterSide = true;
    // The diskette may be another one: its media type is told again.
    MediaTold = false;
}

void AttemptFailed(uint8_t status, bool atFormat = false) {
    LastFailureFormat = atFormat;
    ReadBackDiffered = false;
    AwaitingReadBack = false;
    WriteFailStatus = status;
    NoteDiskChange(status);
    if (status == 6) {
        DeferredFailure = true;
        return;
    }
    CountFailure();
    // Write protect, and a drive that has no format of a track, are asked
    // about after one attempt.
    if (status == 3 || (atFormat && status == StatusBadCommand)) MustPromptOrEnd = true;
}

void SideDone() {
    if (!CurrentSucceeded) ++SidesSucceeded;
    CurrentSucceeded = true;
    AwaitingReadBack = false;
    SeriesFailures = 0;
}

// A write that succeeds is stored on the stand-in's diskette, where the
// read-back finds it.
void AfterWrite(const BiosRegisters& registers) {
    const bool carry = (registers.Flags & CarryFlag) != 0;
    const uint8_t status = HighByte(registers.AX);
    if (!carry || status == 0) {
        ReadSinceSuccess = false;
        // With /V the series goes on until the side also reads back.
        if (VerifyGiven) {
            AwaitingReadBack = true;
            return;
        }
        SideDone();
        return;
    }
    AttemptFailed(status);
}

// A read that succeeds must have brought back the side as the image holds
// it, or the attempt failed: whatever the stand-in delivered is compared here.
void AfterRead(const BiosRegisters& registers) {
    ReadSinceSuccess = true;
    if (!AwaitingReadBack) WholeRun::Finding("a read with no side written to read back");
    const bool carry = (registers.Flags & CarryFlag) != 0;
    if (carry && HighByte(registers.AX) != 0) {
        AttemptFailed(HighByte(registers.AX));
        return;
    }
    const size_t bytes = size_t{CallCount} * SectorBytes;
    const uint8_t* back = Fake::TransferAddress();
    for (size_t i = 0; i < bytes; ++i) {
        if (back[i] == Model->TrackBuffer()[i]) continue;
        AttemptFailed(0);
        ReadBackDiffered = true;
        DifferingSector = static_cast<uint16_t>(i / SectorBytes + 1);
        return;
    }
    SideDone();
}

// The read-back faults that strike the call in hand go into the stand-in's
// queues before it answers.
void StrikeReadBack(uint8_t function) {
    for (size_t i = 0; i < In.ReadBackFaultCount; ++i) {
        const uint8_t* fault = In.ReadBackFaults + i * ReadBackFaultSize;
        if (fault[0] != BiosCalls) continue;
        const uint8_t value = fault[2];
        switch (static_cast<ReadBackFault>(fault[1])) {
        case ReadBackFault::WrongStore:
            if (function == WriteDiskSectors) Fake::QueueWrongStore({value});
            break;
        case ReadBackFault::ShortRead:
            if (function == ReadDiskSectors) Fake::QueueShortRead(value);
            break;
        case ReadBackFault::EmptyRead:
            if (function == ReadDiskSectors) Fake::QueueEmptyRead();
            break;
        case ReadBackFault::FailedRead:
            // Answers in order come first: this one would strike a later read.
            if (function == ReadDiskSectors && BiosCalls > In.AnswerCount)
                Fake::QueueBiosAnswer(ReadDiskSectors, {true, value, 0});
            break;
        }
    }
}

// ---- /F: the media type and the format ----

bool HighDensity() {
    return Model->SectorsPerTrack() >= 12;
}

// A PC controller's track: a header of 146 bytes, and per sector 62 bytes
// of fields, a gap 3 of at least 22h and 512 data bytes, within 6,250 bytes
// at double density (up to 10 sectors) and 12,500 at high density.
bool FormatFits(uint16_t sectors) {
    const uint32_t needed = 146 + uint32_t{sectors} * (62 + 0x22 + 512);
    return sectors >= 1 && sectors <= 20 && needed <= (sectors >= 12 ? 12500u : 6250u);
}

// 18h: CH and CL's top two bits the last track, CL's low six the sectors; a
// diskette has 80 tracks at least. 17h: AL the disk type.
void BeforeMediaCall(const BiosRegisters& registers) {
    if (MustPromptOrEnd)
        WholeRun::Finding("a further attempt after a used-up series, without asking");
    const uint8_t function = HighByte(registers.AX);
    if (function == SetDiskTypeForFormat) {
        if (MediaStep != Media::NeedsDiskType)
            WholeRun::Finding("a disk type call that no refused media type asked for");
        if (LowByte(registers.AX) != DiskTypeDoubleDensity)
            WholeRun::Finding("a disk type other than double density");
        return;
    }
    const uint8_t cl = LowByte(registers.CX);
    const unsigned last = HighByte(registers.CX) | (unsigned{cl} & 0xC0) << 2;
    const unsigned expectedLast = Model->LastTrack() > 79 ? Model->LastTrack() : 79;
    if (last != expectedLast) WholeRun::Finding("a media type with another last track");
    if (MediaStep == Media::Idle) {
        if (MediaTold) WholeRun::Finding("the media type told again without a disk change");
        if ((cl & 0x3F) != Model->SectorsPerTrack())
            WholeRun::Finding("a media type with other sectors than the image's");
        MediaStep = Media::AfterFirst;
    } else if (MediaStep == Media::NeedsStandard) {
        if ((cl & 0x3F) != (HighDensity() ? 18 : 9))
            WholeRun::Finding("a second media type other than the density's standard");
    } else {
        WholeRun::Finding("a media type call out of its order");
    }
}

void AfterMediaCall(const BiosRegisters& registers) {
    const bool carry = (registers.Flags & CarryFlag) != 0;
    const uint8_t status = HighByte(registers.AX);
    const uint8_t standard = HighDensity() ? 18 : 9;
    if (MediaStep != Media::AfterFirst || !carry || status == 0)
        MediaStep = Media::Complete;
    else if (status == StatusUnknownMedia && Model->SectorsPerTrack() != standard)
        MediaStep = Media::NeedsStandard;
    else if ((status == StatusBadCommand || status == StatusSenseFailed) && !HighDensity())
        MediaStep = Media::NeedsDiskType;
    else
        MediaStep = Media::Complete;
}

// A format of the image's sectors, on a side of the image, with the ID field
// of every sector (C, H, R from 1, N = 2) where ES:BX points, in memory of
// the program's own that is not the track buffer with the side to write.
void BeforeFormat(const BiosRegisters& registers) {
    if (!MediaTold && MediaStep != Media::Complete)
        WholeRun::Finding("a format before the media type was told in full");
    MediaTold = true;
    MediaStep = Media::Idle;
    const uint8_t* const ids = Fake::TransferAddress();
    if (registers.ES != Fake::TransferSegment || registers.BX != Fake::TransferTag() ||
        ids == nullptr)
        WholeRun::Finding("a format without its ID fields' address set");
    const uint8_t count = LowByte(registers.AX);
    const uint8_t track = HighByte(registers.CX);
    const uint8_t head = HighByte(registers.DX);
    if (count != Model->SectorsPerTrack())
        WholeRun::Finding("a format of other sectors than the image's");
    if (track < Model->FirstTrack() || track > Model->LastTrack() || head > Model->SidesMinusOne())
        WholeRun::Finding("a format of a side outside the image");
    const size_t bytes = size_t{count} * 4;
    if (__asan_region_is_poisoned(const_cast<uint8_t*>(ids), bytes) != nullptr)
        WholeRun::Finding("ID fields beyond their buffer");
    if (ids < TrackBuffer + TrackBufferSize && ids + bytes > TrackBuffer)
        WholeRun::Finding("ID fields laid over the side to be written");
    for (uint8_t sector = 1; sector <= count; ++sector) {
        const uint8_t* id = ids + (sector - 1) * 4;
        if (id[0] != track || id[1] != head || id[2] != sector || id[3] != 2)
            WholeRun::Finding("ID fields that do not name the side's sectors");
    }
    BeginAttempt(track, head);
    FormatTrack = track;
    FormatHead = head;
}

void AfterFormat(const BiosRegisters& registers) {
    const bool carry = (registers.Flags & CarryFlag) != 0;
    if (!carry || HighByte(registers.AX) == 0) {
        FormatDone = true;
        return;
    }
    AttemptFailed(HighByte(registers.AX), true);
}

void CountFileCall() {
    if (Ended) WholeRun::Finding("a file call after the process ended");
    if (++FileCalls > SpareFileCalls + In.ImageSize / 512)
        WholeRun::Finding("file calls without end: an unbounded loop");
}

bool FaultDue() {
    return In.FaultCall != 0 && FileCalls == In.FaultCall;
}

void MarkFault() {
    FaultFired = true;
    if (Closes == 0) FaultInFirstPass = true;
}

// ---- the watchers, one for each service of the stand-in ----

void OnConsoleWrite(const char*, uint16_t length) {
    if (Ended) WholeRun::Finding("wrote to the screen after the process ended");
    if (Screen().size() + length > ConsoleCapacity)
        WholeRun::Finding("more screen text than the run's events explain");
}

void OnKeyRead() {
    if (Ended) WholeRun::Finding("read a key after the process ended");
    if (++KeyReads > In.KeyCount + SpareKeyReads)
        WholeRun::Finding("kept reading keys after the queue ran out: an unbounded loop");
    if (!Expected.Pending || Screen().size() != ConsoleAtLastKey) {
        StartPrompt();
    } else if (KeyPos() >= Expected.KeyEnd) {
        WholeRun::Finding("read on past the key that answers the prompt");
    }
    // Nothing is written between here and the key's return but the ^C of a break.
    ConsoleAtLastKey = Screen().size();
}

void OnParamText(uint16_t) {
    if (++ParamTextCalls > size_t{WordCount} + 2)
        WholeRun::Finding("the parameter loop ran on past the words");
}

void BeforeBiosCall(const BiosRegisters& registers) {
    if (Ended) WholeRun::Finding("a BIOS call after the process ended");
    SettlePrompt();
    if (MustEnd) WholeRun::Finding("a BIOS call after an answer that ends the program");
    if (FirstPassFailed()) WholeRun::Finding("a BIOS call though the first pass failed");
    if (!ModelFirstPassOk || !ModelSecondPassOk)
        WholeRun::Finding("a BIOS call though the image stops the run first");
    if (!Confirmed && !SkipConfirmGiven) WholeRun::Finding("a BIOS call before the confirmation");
    if (BiosCalls == 0 && SkipConfirmGiven) CheckSummary("\r\n");
    // The service learns the image's sectors per track once, before the first call.
    if (BiosCalls == 0 && (Fake::DisketteFormatsSet().size() != 1 ||
                           Fake::DisketteFormatsSet()[0] != Model->SectorsPerTrack()))
        WholeRun::Finding("the diskette's sectors per track not told once before the first call");
    if (++BiosCalls > In.AnswerCount + SpareBiosCalls)
        WholeRun::Finding("BIOS calls without end: an unbounded loop");

    const uint8_t function = HighByte(registers.AX);
    const uint8_t drive = LowByte(registers.DX);
    CallFunction = function;
    CallCount = LowByte(registers.AX);
    StrikeReadBack(function);
    if (drive > 1) WholeRun::Finding("a BIOS call for a drive other than A: or B:");
    if (DriveUsed >= 0 && drive != DriveUsed) WholeRun::Finding("BIOS calls for two drives");
    DriveUsed = drive;
    if (OpenedPath[0] != 0 && OpenedPath[1] == ':' && Upper(OpenedPath[0]) == 'A' + drive)
        WholeRun::Finding("a BIOS call for the drive the image lies on");
    if (drive != ExpectedDrive()) WholeRun::Finding("a BIOS call for another drive than asked");
    if (NextCall == Next::StatusAgain) {
        if (function != GetDiskStatus)
            WholeRun::Finding("Retry at a pending error did not ask again");
        NextCall = Next::Any;
    }
    const bool formatJustDone = FormatDone;
    FormatDone = false;
    const bool formatCall = function == FormatDiskTrack || function == SetMediaTypeForFormat ||
                            function == SetDiskTypeForFormat;
    if (formatCall && !FormatGiven) WholeRun::Finding("a format call without /F");
    if (formatJustDone && function != WriteDiskSectors)
        WholeRun::Finding("a formatted side not written at once");
    if (function == SetMediaTypeForFormat || function == SetDiskTypeForFormat)
        BeforeMediaCall(registers);
    else if (MediaStep != Media::Idle && function != FormatDiskTrack)
        WholeRun::Finding("another call between the media type and the format");
    if (function == FormatDiskTrack) BeforeFormat(registers);
    if (function == ReadDiskSectors || function == WriteDiskSectors)
        CheckTransfer(registers, function == WriteDiskSectors);
    if (function == WriteDiskSectors) BeforeWrite(registers, formatJustDone);
}

// The answer came from the input, in the order of the calls (each call
// succeeds once the input's answers are used up).
void AfterBiosCall(const BiosRegisters& registers) {
    const uint8_t function = CallFunction;
    if (function == WriteDiskSectors) AfterWrite(registers);
    if (function == ReadDiskSectors) AfterRead(registers);
    if (function == FormatDiskTrack) AfterFormat(registers);
    if (function == SetMediaTypeForFormat || function == SetDiskTypeForFormat)
        AfterMediaCall(registers);
    if (function == GetDiskStatus) {
        const bool carry = (registers.Flags & CarryFlag) != 0;
        const uint8_t al = LowByte(registers.AX);
        StatusSinceFailure = true;
        StatusFailed = carry && al != 0;
        if (StatusFailed) PendingStatus = al;
        if (StatusFailed) NoteDiskChange(al);
        if (!StatusFailed) CountDeferredFailure();
    }
    LastFunction = function;
}

void OnEnd(uint8_t) {
    if (Ended) WholeRun::Finding("the process ended twice");
    Ended = true;
}

// The image is whatever the first opening names; the fault the input names
// strikes its file call.
void OnFileCall(const Fake::FileCall& call) {
    CountFileCall();
    switch (call.Kind) {
    case Fake::FileCallKind::Open:
        if (OpenedPath[0] == 0) {
            if (strlen(call.Path) >= sizeof OpenedPath)
                WholeRun::Finding("an image path longer than any word");
            strcpy(OpenedPath, call.Path);
            Fake::AddFile(call.Path, Bytes(In.Image, In.Image + In.ImageSize));
        } else if (strcmp(call.Path, OpenedPath) != 0) {
            WholeRun::Finding("opened another file than the first time");
        }
        if (FaultDue() && In.FaultCode != 0) {
            MarkFault();
            Fake::FailThisCall(In.FaultCode);
            return;
        }
        // Error code 0 at a later opening: the file has shrunk since the last one.
        if (FaultDue() && Opens > 0) {
            const uint32_t end = static_cast<uint32_t>(size_t{call.Size} * In.FaultShare / 255);
            if (end < call.Size) FaultFired = true;
            Fake::CutFile(call.Path, end);
        }
        ++Opens;
        return;
    case Fake::FileCallKind::Read:
        if (FaultDue()) {
            const size_t left = call.Size > call.Position ? call.Size - call.Position : 0;
            const size_t wanted = size_t{call.Count} * In.FaultShare / 255;
            // Error code 0: a short read with no error, where the file now ends.
            if (In.FaultCode != 0 || wanted < (call.Count < left ? call.Count : left)) MarkFault();
            Fake::FailThisCall(In.FaultCode, In.FaultShare);
        }
        return;
    case Fake::FileCallKind::Close:
        if (FaultDue() && In.FaultCode != 0) {
            MarkFault();
            Fake::FailThisCall(In.FaultCode);
        }
        ++Closes;
        return;
    }
}

// What the first word asks for: the usage text for no word or a switch (on
// the host a word from the root with a further slash is a path), the options
// text with the host's lines for -h and --help, the version line alone for
// --version, both on the host only.
void CheckFirstWord(bool usage, bool help, bool version) {
    if (!HostRules)
        FirstWord.assign(In.Tail + (WordCount > 0 ? WordStart[0] : 0),
                         In.Tail + (WordCount > 0 ? WordStart[0] + WordLength[0] : 0));
    const char* first = FirstWord.c_str();
    bool rooted = false;
    for (size_t i = 1; i < FirstWord.size(); ++i) rooted = rooted || first[i] == '/';
    const bool asksVersion = HostRules && WordIs(0, "--version");
    const bool asksHelp = HostRules && (WordIs(0, "-h") || WordIs(0, "--help"));
    // On the host a first word longer than any path is no switch.
    const bool longest = HostRules && FirstWord.size() > HostLongestPath;
    const bool asksUsage =
        WordCount == 0 || (first[0] == '/' && !(HostRules && (rooted || longest))) || asksHelp;
    if (asksVersion != version)
        WholeRun::Finding("--version answered otherwise than by the version line alone");
    if (asksUsage != usage)
        WholeRun::Finding("the usage text shown or withheld against the first word");
    if (asksHelp && !help) WholeRun::Finding("-h or --help without the host's lines");
    // A path longer than the host takes is refused whole, before any file is
    // opened: as too long, or for a bad word after it, which is looked at first.
    const bool tooLong =
        HostRules && !asksUsage && !asksVersion && FirstWord.size() > HostLongestPath;
    const bool refused =
        EndsWith(" characters are accepted.\r\n\r\nProgram terminated abnormally\r\n");
    if (tooLong && (!EndsWith("\r\n\r\nProgram terminated abnormally\r\n") || Opens > 0))
        WholeRun::Finding("a path longer than the host takes not refused before it is opened");
    if (HostRules && !tooLong && refused && WordCount < 65535)
        WholeRun::Finding("a path the host takes refused as too long");
}

// How many of the words after the first the program's rules pass over: any
// that is no switch, unless it is the drive as the second word, and every
// switch whose letter is none of the program's. Parsing stops at a bad drive.
size_t IgnoredWords() {
    size_t ignored = 0;
    for (uint16_t n = 1; n < WordCount; ++n) {
        const uint8_t* word = In.Tail + WordStart[n];
        const size_t length = WordLength[n];
        if (word[0] != '/' && word[0] != '-') {
            if (n == 1 && length == 2 && word[1] == ':') {
                if (word[0] != 'A' && word[0] != 'B') return ignored;
                continue;
            }
            ++ignored;
            continue;
        }
        const uint8_t letter = length < 2 ? 0 : Upper(word[1]);
        if (letter != 'A' && letter != 'C' && letter != 'V' && letter != 'F') ++ignored;
    }
    return ignored;
}

// Once the image was opened every word was parsed: the reason channel's first
// lines are one for each word passed over, and none after them is one.
void CheckIgnoredWords() {
    if (Opens == 0 || WordCount == MostWords) return;
    const size_t ignored = IgnoredWords();
    const std::vector<std::string>& lines = Fake::ReasonLines();
    for (size_t at = 0; at < lines.size(); ++at) {
        const bool said = lines[at].find("\" ignored: ") != std::string::npos;
        if (said != (at < ignored))
            WholeRun::Finding("the words passed over not said once each, before all else");
    }
    if (lines.size() < ignored) WholeRun::Finding("a word passed over and not said");
}

} // namespace

namespace WholeRun {

void Finding(const char* what) {
    fprintf(stderr, "finding: %s\n", what);
    fwrite(Screen().data(), 1, Screen().size(), stderr);
    fprintf(stderr, "\n");
    abort();
}

void Start(const WholeRunInput& input) {
    In = input;
    Fake::Reset();
    SkipConfirmGiven = false;
    AbortGiven = false;
    VerifyGiven = false;
    FormatGiven = false;
    SplitWords();
#ifdef KESTRIN_DOS_PATHS
    // The command tail is split as DOS splits it, and the paths follow DOS's rules.
    Fake::UseCommandTail(std::string(input.Tail, input.Tail + input.TailSize));
    Fake::UsePathRules(Fake::DosPaths);
#else
    // The words are the parameters as a shell hands them over, and the paths
    // follow the host's rules.
    std::vector<std::string> params;
    for (uint16_t n = 0; n < WordCount; ++n)
        params.emplace_back(In.Tail + WordStart[n], In.Tail + WordStart[n] + WordLength[n]);
    // In the first word DEL stands for 255 more of the byte before it, so
    // that a tail of 255 bytes can hold a path longer than the host takes.
    if (WordCount > 0) {
        std::string first;
        for (const char byte : params[0])
            first.append(byte == '\x7F' ? 255 : 1,
                         byte == '\x7F' ? (first.empty() ? 'd' : first.back()) : byte);
        params[0] = first;
    }
    FirstWord = WordCount > 0 ? params[0] : "";
    Fake::UseParams(params);
    Fake::UsePathRules(Fake::HostPaths);
#endif
    for (size_t i = 0; i < input.KeyCount; ++i) {
        if (input.Keys[i] == KeyBreak)
            Fake::QueueBreak();
        else
            Fake::QueueKey(input.Keys[i]);
    }
    // With the input's keys used up each key is ESC, which ends any prompt.
    Fake::WhenKeysRunOut(KeyEscape);
    for (size_t i = 0; i < input.AnswerCount; ++i) {
        const uint8_t* answer = input.Answers + i * BiosAnswerSize;
        Fake::QueueBiosAnswerInOrder({(answer[0] & 1) != 0, answer[1], answer[2]});
    }
    Fake::RecordBiosCalls(false);
    Fake::WatchConsole(OnConsoleWrite);
    Fake::WatchKeys(OnKeyRead);
    Fake::WatchParams(OnParamText);
    Fake::WatchBios(BeforeBiosCall, AfterBiosCall);
    Fake::WatchFiles(OnFileCall);
    Fake::WatchEnd(OnEnd);

    ParamTextCalls = 0;
    Ended = false;
    KeyReads = 0;
    ConsoleAtLastKey = 0;
    BiosCalls = 0;
    DriveUsed = -1;
    FileCalls = 0;
    Opens = 0;
    Closes = 0;
    FaultFired = false;
    FaultInFirstPass = false;
    OpenedPath[0] = 0;

    Model = new (ModelSpace) ImageModel(input.Image, input.ImageSize);
    ModelFirstPassOk = Model->ReadHeader() && Model->CheckHeader();
    ModelCompressed = Model->Compressed() != 0;
    FormatRefused = ModelFirstPassOk && FormatGiven && !FormatFits(Model->SectorsPerTrack());
    if (FormatRefused) ModelFirstPassOk = false;
    ModelSecondPassOk = ModelFirstPassOk && Model->StartTrackReading();
    TotalSides =
        ModelFirstPassOk ? (Model->LastTrack() - Model->FirstTrack() + 1) * SidesPerTrack() : 0;
    SideIndex = -1;
    SidesSucceeded = 0;
    CurrentSucceeded = false;
    CurrentIgnored = false;
    AnyIgnored = false;
    ReadSinceSuccess = false;
    AwaitingReadBack = false;
    ReadBackDiffered = false;
    DifferingSector = 0;
    ChangedAfterSide = false;

    SeriesFailures = 0;
    DeferredFailure = false;
    StatusSinceFailure = true;
    MustPromptOrEnd = false;
    MustEnd = false;
    StatusFailed = false;
    WriteFailStatus = 0;
    PendingStatus = 0;
    LastFunction = 0;
    Confirmed = false;
    MediaTold = false;
    MediaStep = Media::Idle;
    FormatDone = false;
    FormatTrack = 0;
    FormatHead = 0;
    LastFailureFormat = false;
    NextCall = Next::Any;
    Origin = Ask::Other;
    Expected = {};
}

void Finish(uint8_t status) {
    // WHOLE_RUN_SHOW=1 shows each run's screen and status, for reading a seed.
    static const bool show = getenv("WHOLE_RUN_SHOW") != nullptr;
    if (show) {
        fwrite(Screen().data(), 1, Screen().size(), stderr);
        fprintf(stderr, "\n[status %u, %zu BIOS calls, %zu key reads]\n", status, BiosCalls,
                KeyReads);
    }
    SettlePrompt();
    const bool successful = EndsWith("Operation successful.\r\n");
    const bool failed = EndsWith("Operation failed.\r\n");
    const bool help = HostRules && EndsWith(HostHelpEnd);
    const bool usage =
        EndsWith(" for more details") || EndsWith("Default floppy drive = A:\r\n") || help;
    const bool version = Screen() == VersionLine;
    const bool stopped =
        EndsWith("Program terminated.\r\n\r\n") || EndsWith("Operation aborted.\r\n\r\n");
    const bool dosError = EndsWith("\r\n\r\nProgram terminated abnormally.\r\n");
    const bool internalError = EndsWith("\r\n\r\nProgram terminated abnormally\r\n");

    const bool inTable =
        (status == 0 && (successful || usage || version)) || (status == 1 && stopped) ||
        (status == 2 && failed) || (dosError && FaultFired && status == In.FaultCode) ||
        (status == 255 && (internalError || (Fake::BreakTaken() && EndsWith("^C\r\n"))));
    if (!inTable) Finding("the exit status and the last text do not match the program's table");

    if (status == 0 && !successful && (Opens > 0 || BiosCalls > 0))
        Finding("the usage text after the image was touched");
    CheckFirstWord(usage, help, version);
    CheckIgnoredWords();
    if (successful) {
        if (SideIndex != TotalSides - 1 || SidesSucceeded != TotalSides || !CurrentSucceeded)
            Finding("\"Operation successful.\" though a side was not written");
        if (AnyIgnored) Finding("\"Operation successful.\" though a side was ignored");
        if (Fake::FileIsOpen()) Finding("\"Operation successful.\" with the image still open");
        if (ChangedAfterSide)
            Finding("\"Operation successful.\" though the diskette was changed after a side");
    }
    // Every side written, none ignored, no change after one: nothing fails the run.
    if (failed && TotalSides > 0 && SideIndex == TotalSides - 1 && SidesSucceeded == TotalSides &&
        !AnyIgnored && !ChangedAfterSide)
        Finding("\"Operation failed.\" though every side was written to one diskette");

    // A first pass that stops ends the run before anything is asked.
    if (Fake::DisketteFormatsSet().size() > 1)
        Finding("the diskette's sectors per track told more than once");
    if (Opens > 0 && !FaultFired && FormatRefused) {
        if (status != 255 || !EndsWith("\r\nInvalid number of sectors on format\r\n\r\n"
                                       "Program terminated abnormally\r\n"))
            Finding("an image whose sectors fit no track not refused under /F");
        if (Fake::ReasonLines().size() != IgnoredWords() + 1)
            Finding("the refusal of a format that fits no track without its one reason line");
    } else if (Opens > 0 && !FaultFired && !ModelFirstPassOk) {
        if (!Model->ReadHeader()) {
            if (status != 2 || !failed)
                Finding("a short image did not end in \"Operation failed.\"");
        } else if (status != Model->Stopped().Status || !EndsWith(Model->Stopped().Text)) {
            Finding("the first pass stopped otherwise than the model");
        }
    }
}

} // namespace WholeRun
