// The track writer against the scripted BIOS: the series of attempts, the
// status checks between them, the prompt and the /A stop, the read-back of
// /V, the registers of every write and read, the disk-change check and the
// drive number guard.
#include "common/fatal_errors.h"
#include "common/shared_state.h"
#include "floppy/bios_disk.h"
#include "floppy/track_writer.h"
#include "floppy/write_request.h"
#include "image/msa_format.h"
#include "image/track_decoder.h"
#include "platform/buffers.h"
#include "support/case_name.h"
#include "support/fake_platform.h"
#include "support/msa_writer.h"
#include "support/side_case.h"
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The functions, short, so that a row's calls read as a line.
constexpr uint8_t W = WriteDiskSectors;
// The names stand for the BIOS function number a call carries in AH. CalledFunctions logs the same
// number, so a row's Calls can be compared with the log directly.
constexpr uint8_t S = GetDiskStatus;
constexpr uint8_t T = GetDiskType;
constexpr uint8_t C = DetectDiskChange;
constexpr uint8_t V = ReadDiskSectors; // the read-back of /V
// Under /F the format comes before the write within an attempt, so {M, F, W} is one clean attempt:
// media type, format, write.
constexpr uint8_t F = FormatDiskTrack; // the format of /F
constexpr uint8_t M = SetMediaTypeForFormat;

// The trailing space belongs to the screen text; Prompt puts the echoed key right after it.
const std::string AskAll = "Abort, Retry or Ignore? (A/R/I) ";
const std::string AskTwo = "Abort or Retry? (A/R) ";
// Ends the screen both after an A at a prompt and after an /A stop. With /A it stands alone,
// because no prompt is printed before it.
const std::string Aborted = "Operation aborted.\r\n\r\n";
// The stop for a bad drive number has a text of its own and goes with exit status 255, not the 1
// of an abort.
const std::string BadDrive =
    "Invalid drive, only A: and B: are accepted.\r\n\r\nProgram terminated abnormally\r\n";

// Ties an answer to the function it is meant for. Answers are used up per function, so their order
// counts only among those of one function: a row may queue four F answers and then three W answers
// although the calls go F, W, S, F, W, S.
struct QueuedAnswer {
    uint8_t Function;
    BiosAnswer Answer;
};
using Answers = std::vector<QueuedAnswer>;

// A BiosAnswer is carry, AH, AL. For a write, read or format the status goes in AH and the sector
// count in AL. The status check judges AL instead, so a pending error is written with the
// arguments the other way round: Failed(0, 0x80) is carry set, AH 0, AL 80h.
BiosAnswer Failed(uint8_t status, uint8_t written = 0) {
    return {true, status, written};
}
// Carry clear with both bytes 0. Besides a quiet status check, it serves as a filler that lets a
// format or read succeed, so that a failure queued behind it falls on a later call.
constexpr BiosAnswer NothingPending{false, 0, 0};

// Gives the same failure count times. Four use up one series; eight use up two, as when the user
// answers Retry and the disk still fails.
Answers FailedWrites(size_t count, uint8_t status, uint8_t written = 0) {
    return Answers(count, QueuedAnswer{W, Failed(status, written)});
}

// Strings the parts together in the order given, which keeps the order within each function.
// Needed where the failures of a series differ from one another or belong to different functions.
Answers Join(std::initializer_list<Answers> parts) {
    Answers all;
    for (const Answers& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Hands the answers to the fake in list order. The tests call it after Fake::Reset and before the
// code under test runs.
void QueueAll(const Answers& answers) {
    for (const QueuedAnswer& queued : answers)
        Fake::QueueBiosAnswer(queued.Function, queued.Answer);
}

// Reduces the log of BIOS calls to their function numbers, in call order. Registers and data are
// lost here, so tests that care about them go through Fake::BiosCalls or BiosCallsOf.
std::vector<uint8_t> CalledFunctions() {
    std::vector<uint8_t> functions;
    for (const BiosCall& call : Fake::BiosCalls()) functions.push_back(call.Function());
    return functions;
}

// The exit status when the part ended the program, nothing when it returned.
std::optional<uint8_t> RunPart(const std::function<void()>& part) {
    // Here the end of the program arrives as a ProgramEnded exception, which lets a test go on and
    // look at the screen and the calls afterwards. Any other exception passes through and fails
    // the test.
    try {
        part();
    } catch (const ProgramEnded& ended) {
        return ended.Status;
    }
    return std::nullopt;
}

// Builds the exact screen text of one answered prompt. The echo is the upper-case letter even when
// the key was typed in lower case, and a key that is not on offer leaves no trace: the keys "IiA"
// at AskTwo show just the A.
std::string Prompt(const std::string& message, const std::string& choices, char echo) {
    return "\r\n" + message + "\r\n" + choices + echo + "\r\n";
}

// The sector is the one after those the failed call reported as done: AL = 2 gives sector 3, AL =
// 8 of 9 gives sector 9. An AL equal to the full count gives sector 1.
std::string Location(const std::string& message, int track, int sector) {
    return message + " while writing track " + std::to_string(track) + ", sector " +
           std::to_string(sector) + ".";
}

// Names no sector, since a format works on the whole track. A failed format that comes back with
// AL = 3 must still print this text, without "sector 4".
std::string Formatting(const std::string& message, int track) {
    return message + " while formatting track " + std::to_string(track) + ".";
}

// Neither the track nor the side is 0, so a request that left one of them at zero would not pass
// for the right one.
constexpr uint8_t CaseTrack = 5;
constexpr uint8_t CaseSide = 1;

// ---- the attempts and prompts of one track side ----

struct AttemptCase {
    const char* Name;
    // Calls without a queued answer succeed, and status checks without one find nothing pending.
    // An empty list is therefore a run without BIOS errors.
    Answers Queued;
    // Typed ahead of the run and read by the prompts in turn. The test demands that none is left
    // over, so a row lists exactly the keys its prompts take, rejected ones included.
    std::string Keys;
    bool AbortSwitch;
    // The complete sequence of BIOS calls. One status check too many or too few fails the row even
    // if the side ends up written.
    std::vector<uint8_t> Calls;
    std::string Screen;
    std::optional<uint8_t> EndStatus; // nothing: WriteTrackSide returned
    // Zero when the side was written and also when it was ignored. After an abort it holds the
    // status that brought the stop: the last attempt's, or that of a pending error found between
    // attempts.
    uint16_t LastErrorAfter;
    // Becomes 1 when the user answers Ignore for the side; a retry that succeeds leaves it 0.
    uint8_t IgnoredAfter;
    // From here on the fields have defaults, so rows without /V or /F leave them out. Designated
    // initializers must follow the order of declaration, so a new field has to be placed where the
    // rows can name it in order.
    bool VerifySwitch = false;
    std::vector<std::vector<uint8_t>> WrongStores =
        {};                  // per successful write: sectors stored wrong
    // Differs from a wrong store: the diskette is right, but the read brings no bytes. The
    // comparison must then fail from sector 1 on.
    unsigned EmptyReads = 0; // reads that report success and deliver nothing
    bool FormatSwitch = false;
};

// A failing row says which case it is.
void PrintTo(const AttemptCase& row, std::ostream* out) {
    *out << row.Name;
}

// Damages the same sectors in a number of writes running. Wrong(3, {5}) spoils sector 5 three
// times, so the fourth attempt reads back clean and no prompt appears.
std::vector<std::vector<uint8_t>> Wrong(size_t writes, std::vector<uint8_t> sectors) {
    return std::vector<std::vector<uint8_t>>(writes, sectors);
}

// A series is four attempts with a status check between two of them, hence W, S, W, S, W, S, W and
// then the prompt. Write protection, and a format answered with 01h, prompt after one attempt. A
// disk change (06h) runs a check of its own at once, before the usual one, so a change at the
// first write gives W, S, S, W. On the fourth attempt only the first of the two checks follows, as
// no further attempt is due: the calls end in W, S.
const std::vector<AttemptCase> AttemptCases = {
    {.Name = "first attempt written",
     .Queued = {},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0},
    {.Name = "three failures then written",
     .Queued = FailedWrites(3, 0x04),
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0},
    {.Name = "four failures prompt with the last attempt's status and sectors",
     .Queued = Join({FailedWrites(1, 0x04), FailedWrites(1, 0x02, 1), FailedWrites(1, 0xCC, 3),
                     FailedWrites(1, 0x40, 2)}),
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, W},
     .Screen = Prompt(Location("Seek failed", CaseTrack, 3), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x40,
     .IgnoredAfter = 0},
    {.Name = "a failed write's AL below the count names the sector after it",
     .Queued = FailedWrites(4, 0x04, 8),
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, W},
     .Screen = Prompt(Location("Sector not found", CaseTrack, 9), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x04,
     .IgnoredAfter = 0},
    {.Name = "a failed write's AL left at the count is no count: sector 1",
     .Queued = FailedWrites(4, 0x04, 9),
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, W},
     .Screen = Prompt(Location("Sector not found", CaseTrack, 1), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x04,
     .IgnoredAfter = 0},
    {.Name = "retry starts a series of four without a status check first",
     .Queued = FailedWrites(8, 0x04),
     .Keys = "RA",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, W, W, S, W, S, W, S, W},
     .Screen = Prompt(Location("Sector not found", CaseTrack, 1), AskAll, 'R') +
               Prompt(Location("Sector not found", CaseTrack, 1), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x04,
     .IgnoredAfter = 0},
    {.Name = "retry then written",
     .Queued = FailedWrites(4, 0x04),
     .Keys = "r",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, W, W},
     .Screen = Prompt(Location("Sector not found", CaseTrack, 1), AskAll, 'R'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0},
    {.Name = "write protected prompts after one attempt, without Ignore",
     .Queued = FailedWrites(1, 0x03),
     .Keys = "IiA",
     .AbortSwitch = false,
     .Calls = {W},
     .Screen = Prompt("Disk write protected", AskTwo, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x03,
     .IgnoredAfter = 0},
    {.Name = "write protected, retry writes again",
     .Queued = FailedWrites(1, 0x03),
     .Keys = "R",
     .AbortSwitch = false,
     .Calls = {W, W},
     .Screen = Prompt("Disk write protected", AskTwo, 'R'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0},
    {.Name = "disk changed runs the recovery loop at once and is counted",
     .Queued = FailedWrites(1, 0x06),
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W, S, S, W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0},
    {.Name = "disk changed four times",
     .Queued = FailedWrites(4, 0x06),
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {W, S, S, W, S, S, W, S, S, W, S},
     .Screen = Prompt(Location("Unidentified error code 6", CaseTrack, 1), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x06,
     .IgnoredAfter = 0},
    {.Name = "a pending error answered mid-series restarts the count",
     .Queued = Join(
         {FailedWrites(6, 0x04), {{S, NothingPending}, {S, NothingPending}, {S, Failed(0, 0x80)}}}),
     .Keys = "R",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, S, W, S, W, S, W, S, W},
     .Screen = Prompt("Drive not ready", AskTwo, 'R'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0},
    {.Name = "carry set with status 0 is a success",
     .Queued = {{W, {true, 0x00, 0}}},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0},
    {.Name = "carry set with status 0 after three failures ends the series",
     .Queued = Join({FailedWrites(3, 0x04), {{W, {true, 0x00, 9}}}}),
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0},
    {.Name = "carry clear with a status is a success",
     .Queued = {{W, {false, 0x04, 0}}},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0},
    {.Name = "carry clear with a status after three failures is not counted",
     .Queued = Join({FailedWrites(3, 0x04), {{W, {false, 0x80, 0}}}}),
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0},
    {.Name = "ignore leaves the side and returns",
     .Queued = FailedWrites(4, 0x0A),
     .Keys = "I",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, W},
     .Screen = Prompt(Location("Bad sector", CaseTrack, 1), AskAll, 'I'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 1},
    {.Name = "ignore after retry",
     .Queued = FailedWrites(8, 0x0A, 4),
     .Keys = "Ri",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, W, W, S, W, S, W, S, W},
     .Screen = Prompt(Location("Bad sector", CaseTrack, 5), AskAll, 'R') +
               Prompt(Location("Bad sector", CaseTrack, 5), AskAll, 'I'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 1},
    {.Name = "/A stops a used-up series without a prompt",
     .Queued = FailedWrites(4, 0x04),
     .Keys = "",
     .AbortSwitch = true,
     .Calls = {W, S, W, S, W, S, W},
     .Screen = Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x04,
     .IgnoredAfter = 0},
    {.Name = "/A stops at once when write protected",
     .Queued = FailedWrites(1, 0x03),
     .Keys = "",
     .AbortSwitch = true,
     .Calls = {W},
     .Screen = Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x03,
     .IgnoredAfter = 0},
    {.Name = "/A lets three failures and a success pass",
     .Queued = FailedWrites(3, 0x04),
     .Keys = "",
     .AbortSwitch = true,
     .Calls = {W, S, W, S, W, S, W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0},
    {.Name = "/A stops at a pending error between attempts",
     .Queued = Join({FailedWrites(1, 0x04), {{S, Failed(0, 0x80)}}}),
     .Keys = "",
     .AbortSwitch = true,
     .Calls = {W, S},
     .Screen = Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x80,
     .IgnoredAfter = 0},
    // ---- with /V: the read-back is part of each attempt ----
    {.Name = "verify reads back a written side once",
     .Queued = {},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W, V},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .VerifySwitch = true},
    {.Name = "without /V a wrong store goes unnoticed",
     .Queued = {},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .VerifySwitch = false,
     .WrongStores = Wrong(1, {3})},
    {.Name = "verify difference on the first attempt, none on the second",
     .Queued = {},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W, V, S, W, V},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .VerifySwitch = true,
     .WrongStores = Wrong(1, {3})},
    {.Name = "verify four differences prompt with the first differing sector",
     .Queued = {},
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {W, V, S, W, V, S, W, V, S, W, V},
     .Screen = Prompt(Location("Verify error", CaseTrack, 6), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = StatusVerifyError,
     .IgnoredAfter = 0,
     .VerifySwitch = true,
     .WrongStores = {{2}, {2}, {9}, {6, 8}}},
    {.Name = "verify retry after four differences writes and reads again",
     .Queued = {},
     .Keys = "R",
     .AbortSwitch = false,
     .Calls = {W, V, S, W, V, S, W, V, S, W, V, W, V},
     .Screen = Prompt(Location("Verify error", CaseTrack, 1), AskAll, 'R'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .VerifySwitch = true,
     .WrongStores = Wrong(4, {1, 2, 3, 4, 5, 6, 7, 8, 9})},
    {.Name = "verify one failed read, then read back as written",
     .Queued = {{V, Failed(0x04, 2)}},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W, V, S, W, V},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .VerifySwitch = true},
    {.Name = "verify four failed reads prompt with the read's status and sectors",
     .Queued =
         {{V, Failed(0x04, 0)}, {V, Failed(0x02, 1)}, {V, Failed(0x40, 0)}, {V, Failed(0x04, 2)}},
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {W, V, S, W, V, S, W, V, S, W, V},
     .Screen = Prompt(Location("Sector not found", CaseTrack, 3), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x04,
     .IgnoredAfter = 0,
     .VerifySwitch = true},
    {.Name = "verify failed reads and differences count in one series",
     .Queued = {{V, Failed(0x04, 0)}, {V, NothingPending}, {V, Failed(0xCC, 0)}},
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {W, V, S, W, V, S, W, V, S, W, V},
     .Screen = Prompt(Location("Verify error", CaseTrack, 4), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = StatusVerifyError,
     .IgnoredAfter = 0,
     .VerifySwitch = true,
     .WrongStores = {{}, {5}, {}, {4}}},
    {.Name = "verify drive not ready on reading offers no ignore",
     .Queued = {{V, Failed(0x80)}, {V, Failed(0x80)}, {V, Failed(0x80)}, {V, Failed(0x80)}},
     .Keys = "IR",
     .AbortSwitch = false,
     .Calls = {W, V, S, W, V, S, W, V, S, W, V, W, V},
     .Screen = Prompt(Location("Drive not ready", CaseTrack, 1), AskTwo, 'R'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .VerifySwitch = true},
    {.Name = "verify disk changed on reading runs the recovery loop at once",
     .Queued = {{V, Failed(0x06)}},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W, V, S, S, W, V},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .VerifySwitch = true},
    {.Name = "verify ignore after a difference leaves the side ignored",
     .Queued = {},
     .Keys = "I",
     .AbortSwitch = false,
     .Calls = {W, V, S, W, V, S, W, V, S, W, V},
     .Screen = Prompt(Location("Verify error", CaseTrack, 1), AskAll, 'I'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 1,
     .VerifySwitch = true,
     .WrongStores = Wrong(4, {1})},
    {.Name = "verify /A stops at a used-up series of differences",
     .Queued = {},
     .Keys = "",
     .AbortSwitch = true,
     .Calls = {W, V, S, W, V, S, W, V, S, W, V},
     .Screen = Aborted,
     .EndStatus = 1,
     .LastErrorAfter = StatusVerifyError,
     .IgnoredAfter = 0,
     .VerifySwitch = true,
     .WrongStores = Wrong(4, {5})},
    {.Name = "verify /A lets three differences and a match pass",
     .Queued = {},
     .Keys = "",
     .AbortSwitch = true,
     .Calls = {W, V, S, W, V, S, W, V, S, W, V},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .VerifySwitch = true,
     .WrongStores = Wrong(3, {5})},
    {.Name = "verify a failed write is not read back",
     .Queued = FailedWrites(1, 0x04),
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W, S, W, V},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .VerifySwitch = true},
    {.Name = "verify a write with carry set and status 0 is read back",
     .Queued = {{W, {true, 0x00, 0}}},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W, V},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .VerifySwitch = true},
    {.Name = "verify a read with carry set and status 0 compares what it delivered",
     .Queued = {{V, {true, 0x00, 0}}},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W, V, S, W, V},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .VerifySwitch = true,
     .WrongStores = Wrong(1, {7})},
    {.Name = "verify a read that delivers nothing is a difference from sector 1",
     .Queued = {},
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {W, V, S, W, V, S, W, V, S, W, V},
     .Screen = Prompt(Location("Verify error", CaseTrack, 1), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = StatusVerifyError,
     .IgnoredAfter = 0,
     .VerifySwitch = true,
     .WrongStores = {},
     .EmptyReads = 4},
    // AL as the request set it tells nothing: a count past the side's end is no sector.
    {.Name = "verify failed reads that leave the request's count in AL prompt at sector 1",
     .Queued =
         {{V, Failed(0x10, 9)}, {V, Failed(0x10, 9)}, {V, Failed(0x10, 9)}, {V, Failed(0x10, 9)}},
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {W, V, S, W, V, S, W, V, S, W, V},
     .Screen = Prompt(Location("Data error (CRC error)", CaseTrack, 1), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x10,
     .IgnoredAfter = 0,
     .VerifySwitch = true},
    {.Name = "verify reads that fail with 01h count in the series and reach the prompt",
     .Queued =
         {{V, Failed(0x01, 0)}, {V, Failed(0x01, 0)}, {V, Failed(0x01, 0)}, {V, Failed(0x01, 0)}},
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {W, V, S, W, V, S, W, V, S, W, V},
     .Screen = Prompt(Location("Bad command", CaseTrack, 1), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x01,
     .IgnoredAfter = 0,
     .VerifySwitch = true},
    // With /F an attempt is the format, then the write (then the read-back
    // of /V); the media type goes first, once.
    {.Name = "format then write",
     .Queued = {},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {M, F, W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "format, write and read-back",
     .Queued = {},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {M, F, W, V},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .VerifySwitch = true,
     .FormatSwitch = true},
    {.Name = "four failed formats prompt while formatting, without a sector",
     .Queued = Answers(4, QueuedAnswer{F, Failed(0xCC, 3)}),
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {M, F, S, F, S, F, S, F},
     .Screen = Prompt(Formatting("Write fault", CaseTrack), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0xCC,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "failed formats then Ignore leave the side unwritten",
     .Queued = Answers(4, QueuedAnswer{F, Failed(0x04)}),
     .Keys = "i",
     .AbortSwitch = false,
     .Calls = {M, F, S, F, S, F, S, F},
     .Screen = Prompt(Formatting("Sector not found", CaseTrack), AskAll, 'I'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 1,
     .FormatSwitch = true},
    {.Name = "failed formats then Retry format again before the write",
     .Queued = Answers(4, QueuedAnswer{F, Failed(0x04)}),
     .Keys = "R",
     .AbortSwitch = false,
     .Calls = {M, F, S, F, S, F, S, F, F, W},
     .Screen = Prompt(Formatting("Sector not found", CaseTrack), AskAll, 'R'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "a write protected format prompts after one attempt, without Ignore",
     .Queued = {{F, Failed(0x03)}},
     .Keys = "IA",
     .AbortSwitch = false,
     .Calls = {M, F},
     .Screen = Prompt("Disk write protected", AskTwo, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x03,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "a drive without a track format prompts after one attempt, without Ignore",
     .Queued = {{F, Failed(0x01)}},
     .Keys = "IA",
     .AbortSwitch = false,
     .Calls = {M, F},
     .Screen = Prompt(Formatting("Bad command", CaseTrack), AskTwo, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x01,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "a write answered bad command under /F keeps its four attempts",
     .Queued = Answers(4, QueuedAnswer{W, Failed(0x01)}),
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {M, F, W, S, F, W, S, F, W, S, F, W},
     .Screen = Prompt(Location("Bad command", CaseTrack, 1), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x01,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "a drive not ready at the format offers no Ignore",
     .Queued = Answers(4, QueuedAnswer{F, Failed(0x80)}),
     .Keys = "iA",
     .AbortSwitch = false,
     .Calls = {M, F, S, F, S, F, S, F},
     .Screen = Prompt(Formatting("Drive not ready", CaseTrack), AskTwo, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x80,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "a failed write after failed formats prompts about the write",
     .Queued = Join({Answers(3, QueuedAnswer{F, Failed(0x04)}), FailedWrites(1, 0x04, 2)}),
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {M, F, S, F, S, F, S, F, W},
     .Screen = Prompt(Location("Sector not found", CaseTrack, 3), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x04,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "a failed format after failed writes prompts about the format",
     .Queued = Join({{{F, NothingPending}, {F, NothingPending}, {F, NothingPending}},
                     {{F, Failed(0x0A)}},
                     FailedWrites(3, 0x04, 2)}),
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {M, F, W, S, F, W, S, F, W, S, F},
     .Screen = Prompt(Formatting("Bad sector", CaseTrack), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x0A,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "failed read-backs and a failed format count in one series",
     .Queued = Join({{{V, Failed(0x10)}, {V, Failed(0x10)}, {V, Failed(0x10)}},
                     {{F, NothingPending}, {F, NothingPending}, {F, NothingPending}},
                     {{F, Failed(0x40)}}}),
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {M, F, W, V, S, F, W, V, S, F, W, V, S, F},
     .Screen = Prompt(Formatting("Seek failed", CaseTrack), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x40,
     .IgnoredAfter = 0,
     .VerifySwitch = true,
     .FormatSwitch = true},
    {.Name = "failed formats with the abort switch stop without asking",
     .Queued = Answers(4, QueuedAnswer{F, Failed(0xCC)}),
     .Keys = "",
     .AbortSwitch = true,
     .Calls = {M, F, S, F, S, F, S, F},
     .Screen = Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0xCC,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "a format with the carry set and status 0 succeeded",
     .Queued = {{F, {true, 0x00, 0x00}}},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {M, F, W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "a failed media type is no failed attempt and asks nothing",
     .Queued = {{M, Failed(0x80)}},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {M, F, W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "a disk change at the format tells the media type again",
     .Queued = {{F, Failed(0x06)}},
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {M, F, S, S, M, F, W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "a disk change at the write tells the media type again",
     .Queued = FailedWrites(1, 0x06),
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {M, F, W, S, S, M, F, W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "a disk change seen by the status check tells the media type again",
     .Queued = Join({FailedWrites(1, 0x04), {{S, Failed(0, 0x06)}}}),
     .Keys = "R",
     .AbortSwitch = false,
     .Calls = {M, F, W, S, S, M, F, W},
     .Screen = Prompt("Unidentified error code 6", AskAll, 'R'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
    {.Name = "other failures keep the media type told",
     .Queued = Join({FailedWrites(2, 0x04), {{F, Failed(0x80)}}}),
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {M, F, S, F, W, S, F, W, S, F, W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0,
     .IgnoredAfter = 0,
     .FormatSwitch = true},
};

class AttemptSequence : public testing::TestWithParam<AttemptCase> {};

// Runs one side under the row's switches and faults and compares everything that can be seen from
// outside: calls, screen, exit status, and the globals left behind.
TEST_P(AttemptSequence, CallsScreenAndEnd) {
    const AttemptCase& c = GetParam();
    // The settings, buffers and the fake are global and shared by the tests, and later tests set
    // only the switches they need. Reset therefore comes first, and the row's settings go on top
    // of it.
    Fake::Reset();
    // The rows count on nine sectors: it is what makes an AL of 8 point at sector 9, and an AL of
    // 9 mean "left as requested".
    ImageParams.SectorsPerTrack = 9;
    AbortOnError = c.AbortSwitch ? 1 : 0;
    VerifyWrites = c.VerifySwitch ? 1 : 0;
    FormatTracks = c.FormatSwitch ? 1 : 0;
    // 251 does not divide 512, so neighbouring sectors get different bytes. As 512 = 2 * 251 + 10,
    // sector 1 starts with 0, sector 2 with 10, sector 3 with 20, and a sector stored in the wrong
    // place would not match.
    for (size_t i = 0; i < TrackBufferSize; ++i) TrackBuffer[i] = static_cast<uint8_t>(i % 251);
    QueueAll(c.Queued);
    // One list is used up by each successful write, and an empty list means stored right. In {{},
    // {5}, {}, {4}} with reads 1 and 3 failing, attempts 2 and 4 fail by comparison, and the
    // prompt names sector 4 from the last one.
    for (const std::vector<uint8_t>& sectors : c.WrongStores) Fake::QueueWrongStore(sectors);
    for (unsigned i = 0; i < c.EmptyReads; ++i) Fake::QueueEmptyRead();
    Fake::QueueKeys(c.Keys);

    // The track and side are constants at namespace scope, so the lambda needs no capture.
    const std::optional<uint8_t> end = RunPart([] { WriteTrackSide(CaseTrack, CaseSide); });

    // The row with a pending error mid-series shows the rule best. Six writes fail and the third
    // check reports 80h; after Retry a further check is clean and the count starts over. Writes 4
    // to 6 fail and the seventh succeeds as the fourth attempt of the new count. Had the count
    // gone on, the fourth failed write would have ended the series with a prompt.
    EXPECT_EQ(c.Calls, CalledFunctions());
    // Compared whole, so an empty string also proves that failures which a later attempt makes
    // good are passed over in silence.
    EXPECT_EQ(c.Screen, Fake::Screen());
    // An optional keeps "returned" apart from "ended with status 0"; a plain number could not.
    EXPECT_EQ(c.EndStatus, end);
    EXPECT_EQ(c.LastErrorAfter, LastError);
    EXPECT_EQ(c.IgnoredAfter, SideIgnored);
    EXPECT_EQ(0u, Fake::KeysLeft()) << "every typed key is read, up to the one that answers";
}

INSTANTIATE_TEST_SUITE_P(TrackWriter, AttemptSequence, testing::ValuesIn(AttemptCases),
                         CaseName<AttemptCase>);

// The attempt count lives in the global WriteRequest, so WriteTrackSide has to clear it on entry.
// With the old 3 still in place, the first failure here would count as the fourth and bring up a
// prompt.
TEST(TrackWriter, SideStartsAFreshSeries) {
    Fake::Reset();
    ImageParams.SectorsPerTrack = 9;
    WriteRequest.RetryCount = 3; // as an earlier side may have left it
    QueueAll(FailedWrites(1, 0x04));
    WriteTrackSide(0, 0);
    // One failure, one check, one good write: the failure was counted as the first of a new
    // series.
    EXPECT_EQ((std::vector<uint8_t>{W, S, W}), CalledFunctions());
    EXPECT_EQ("", Fake::Screen());
}

// The verify buffer still holds the side read back before, which here is the
// very same: a read that claims every sector but delivers fewer must not let
// those bytes pass for the missing sectors.
TEST(TrackWriter, AReadThatDeliversLessThanItClaimsIsADifference) {
    // Each value is below the nine sectors asked for, from nothing at all up to everything but the
    // last sector.
    for (const uint8_t delivered : {0, 1, 5, 8}) {
        // Converted to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(int{delivered});
        Fake::Reset();
        ImageParams.SectorsPerTrack = 9;
        VerifyWrites = 1;
        for (size_t i = 0; i < TrackBufferSize; ++i) TrackBuffer[i] = static_cast<uint8_t>(i % 251);
        // A clean side first, so that the verify buffer is filled with exactly the bytes the next
        // side should have. This is the state in which a short read could go unnoticed.
        WriteTrackSide(CaseTrack, 0);
        // The rest of the test means nothing unless this first side went through without a prompt.
        ASSERT_EQ("", Fake::Screen());
        // All four attempts have to read short, or a later good read would end the series without
        // a prompt to look at.
        for (int attempt = 0; attempt < AttemptsPerSeries; ++attempt)
            Fake::QueueShortRead(delivered);
        Fake::QueueKeys("A");

        // Side 1 is written from the same track buffer, so the leftover bytes in the verify buffer
        // match it in full. The A at the prompt ends the program with status 1.
        EXPECT_EQ(std::optional<uint8_t>(1), RunPart([] { WriteTrackSide(CaseTrack, 1); }));
        // The sectors that did arrive match, so the first difference is the one after them: with 5
        // delivered the prompt names sector 6, with 0 it names sector 1.
        EXPECT_EQ(Prompt(Location("Verify error", CaseTrack, delivered + 1), AskAll, 'A') + Aborted,
                  Fake::Screen());
    }
}

// ---- the registers of a write ----

class WriteRegisters : public testing::TestWithParam<SideCase> {};

// Two failed writes force three attempts, and the answers change the registers in between. If a
// register were loaded only once for the series, the second or third write would show it.
TEST_P(WriteRegisters, EveryAttemptLoadsTheRequest) {
    const SideCase& c = GetParam();
    Fake::Reset();
    // i * 7 alone repeats every 256 bytes and would make all sectors alike, as 512 * 7 is a
    // multiple of 256. Adding i / 512 sets each sector off from the one before by 1, and the track
    // number shifts the whole pattern from case to case.
    for (size_t i = 0; i < TrackBufferSize; ++i)
        TrackBuffer[i] = static_cast<uint8_t>(i * 7 + i / 512 + c.Track);
    ImageParams.SectorsPerTrack = c.Sectors;
    TargetDrive = c.Drive;
    // Each attempt must load every register again after the status queries.
    Fake::ScrambleBiosRegisters();
    // The failures come back with AL at 3 and 1, so the count in AL is no longer the one requested
    // when the next write is prepared.
    QueueAll(Join({FailedWrites(1, 0x04, 3), FailedWrites(1, 0xCC, 1)}));
    // Carry set with AL = 0 is not a pending error. The first check must pass without a prompt,
    // for which no key is queued.
    Fake::QueueBiosAnswer(S, {true, 0x00, 0x00});

    WriteTrackSide(c.Track, c.Side);

    // Just the sectors of this side, not the whole buffer: 9 sectors make 4608 bytes, 18 make
    // 9216.
    const Bytes expectedData(TrackBuffer, TrackBuffer + c.Sectors * 512u);
    const std::vector<BiosCall> writes = Fake::BiosCallsOf(W);
    // Two failures and the write that succeeds. An ASSERT, because the checks in the loop would
    // prove nothing on an empty list.
    ASSERT_EQ(3u, writes.size());
    for (const BiosCall& write : writes) {
        EXPECT_EQ(W, HighByte(write.In.AX));
        // AL is the sector count on the way in and the number of sectors done on the way out, so
        // it has to be set again for every attempt.
        EXPECT_EQ(c.Sectors, LowByte(write.In.AX));
        // CH carries the track and CL the first sector. A retry starts at sector 1 again; it does
        // not go on behind the sectors that the failed write reported as done.
        EXPECT_EQ(c.Track, HighByte(write.In.CX));
        EXPECT_EQ(1, LowByte(write.In.CX));
        // DH is the side and DL the drive. The status queries use DL as well, which is why it is
        // checked for them below.
        EXPECT_EQ(c.Side, HighByte(write.In.DX));
        EXPECT_EQ(c.Drive, LowByte(write.In.DX));
        // The data seen by each write must be the same, so a retry sends the whole side and not
        // just the remainder.
        EXPECT_EQ(expectedData, write.Data);
    }
    for (const BiosCall& query : Fake::BiosCallsOf(S)) {
        EXPECT_EQ(c.Drive, LowByte(query.In.DX));
        EXPECT_EQ(0, LowByte(query.In.AX)) << "a status query goes in with AL = 0";
    }
    // One check between each two of the three writes, and none after the last.
    EXPECT_EQ(2u, Fake::BiosCallsOf(S).size());

    // The request itself still describes the whole side after the retries: the AL values of the
    // failed attempts must not have found their way into it.
    EXPECT_EQ(c.Sectors, WriteRequest.SectorCount);
    EXPECT_EQ(c.Track, WriteRequest.TrackNumber);
    EXPECT_EQ(1, WriteRequest.StartSector);
    EXPECT_EQ(c.Side, WriteRequest.Head);
    // The success at the end clears the status that the failed attempts left.
    EXPECT_EQ(0, LastError);
}

// The values apply to every TEST_P of WriteRegisters, including the read-back test below. Between
// them they cover both drives, both sides, the first track and counts from 9 up to the largest a
// track may have.
INSTANTIATE_TEST_SUITE_P(
    TrackWriter, WriteRegisters,
    testing::Values(SideCase{.Drive = 0, .Track = 0, .Side = 0, .Sectors = 9},
                    SideCase{.Drive = 1, .Track = 79, .Side = 1, .Sectors = 10},
                    SideCase{.Drive = 0, .Track = 40, .Side = 1, .Sectors = 11},
                    SideCase{.Drive = 1, .Track = 83, .Side = 0, .Sectors = 18},
                    SideCase{.Drive = 0, .Track = 1, .Side = 1, .Sectors = MostSectorsPerTrack}));

// With /V every read goes to the verify buffer with the registers of the
// write before it, and the comparison covers every sector of the side.
TEST_P(WriteRegisters, EveryReadBackLoadsTheRequestIntoTheVerifyBuffer) {
    const SideCase& c = GetParam();
    Fake::Reset();
    // The same pattern as in the test above; the differing sectors matter even more here, since
    // the read-back is compared sector by sector.
    for (size_t i = 0; i < TrackBufferSize; ++i)
        TrackBuffer[i] = static_cast<uint8_t>(i * 7 + i / 512 + c.Track);
    ImageParams.SectorsPerTrack = c.Sectors;
    TargetDrive = c.Drive;
    // Turns each attempt into a write and a read, so one request has to serve two calls with
    // different buffers.
    VerifyWrites = 1;
    Fake::ScrambleBiosRegisters();
    // The last sector of the side differs, then a read fails, then all is well.
    Fake::QueueWrongStore({static_cast<uint8_t>(c.Sectors)});
    // Lets the first read succeed, so that attempt 1 fails by comparison and not by a BIOS error.
    // Without this filler the failure queued next would hit the first read, and the damaged last
    // sector would never be compared.
    Fake::QueueBiosAnswer(V, NothingPending);
    // Falls on the second read. Its AL of 1 must not show up in the count that the third write and
    // read ask for.
    Fake::QueueBiosAnswer(V, Failed(0x04, 1));

    WriteTrackSide(c.Track, c.Side);

    // Attempt 1 finds the difference in the last sector, attempt 2 fails on reading, attempt 3
    // matches. Had the comparison stopped short of the last sector, the list would end after the
    // first V.
    EXPECT_EQ((std::vector<uint8_t>{W, V, S, W, V, S, W, V}), CalledFunctions());
    const std::vector<BiosCall> calls = Fake::BiosCalls();
    for (const BiosCall& call : calls) {
        // A status query names just the drive and goes in with AL = 0, so the checks for count,
        // track and side do not fit it.
        if (call.Function() == S) continue;
        EXPECT_EQ(c.Sectors, LowByte(call.In.AX));
        EXPECT_EQ(c.Track, HighByte(call.In.CX));
        EXPECT_EQ(1, LowByte(call.In.CX));
        EXPECT_EQ(c.Side, HighByte(call.In.DX));
        EXPECT_EQ(c.Drive, LowByte(call.In.DX));
        // The write takes its data from the track buffer and the read-back must go elsewhere, or
        // it would overwrite the data a retry still needs.
        EXPECT_EQ(call.Function() == V ? VerifyBuffer : TrackBuffer, call.Transfer);
    }
    // If the two were one buffer, the check above would hold all the same while the comparison set
    // the data against itself.
    EXPECT_NE(VerifyBuffer, TrackBuffer);
    for (uint8_t sector = 1; sector <= c.Sectors; ++sector) {
        // Sector numbers start at 1 and offsets at 0: sector 1 is at 0, sector 9 at 4096.
        const size_t at = (sector - 1) * 512u;
        // Looks at the diskette itself. The sector spoiled by the first attempt must have been put
        // right by the later ones.
        EXPECT_EQ(Bytes(TrackBuffer + at, TrackBuffer + at + 512),
                  Fake::DisketteSector(c.Drive, c.Track, static_cast<uint8_t>(c.Side), sector));
    }
    EXPECT_EQ(0, LastError);
}

// ---- the drive number guard ----

class InvalidDrive : public testing::TestWithParam<uint8_t> {};

// The guard has to act before the drive number reaches the BIOS, since a number outside A: and B:
// could select another device.
TEST_P(InvalidDrive, StopsBeforeAnyBiosCall) {
    const uint8_t drive = GetParam();
    // Once straight through WriteSectors and once through WriteTrackSide, as the guard must hold
    // on both ways in.
    for (bool throughSide : {false, true}) {
        SCOPED_TRACE(throughSide ? "WriteTrackSide" : "WriteSectors");
        Fake::Reset();
        ImageParams.SectorsPerTrack = 9;
        // WriteTrackSide takes the drive from this global, while WriteSectors is handed it as an
        // argument; both get the same bad number.
        TargetDrive = drive;
        const std::optional<uint8_t> end = RunPart([&] {
            if (throughSide) {
                WriteTrackSide(0, 0);
            } else {
                WriteSectors(drive);
            }
        });
        // 255 marks an abnormal end and sets it apart from status 1, which an abort by the user or
        // by /A gives.
        EXPECT_EQ(std::optional<uint8_t>(255), end);
        EXPECT_EQ(BadDrive, Fake::Screen());
        // Not even a status query may go out to such a drive.
        EXPECT_TRUE(Fake::BiosCalls().empty());
    }
}

// Drives 0 and 1 are A: and B:, so 2 is the first number to refuse. 128 is 80h, the number of the
// first hard disk in the BIOS, and 255 is the largest a byte can hold.
INSTANTIATE_TEST_SUITE_P(TrackWriter, InvalidDrive, testing::Values(2, 3, 128, 255));

// ---- the status check ----

struct StatusCase {
    const char* Name;
    uint8_t Drive;
    // Answers to the status queries, in order, with the status in AL. Once they run out, a query
    // finds nothing pending, which is how the loop ends after a Retry.
    std::vector<BiosAnswer> Queries;
    std::string Keys;
    bool AbortSwitch;
    // One query plus one for each Retry: the keys "rR" make three. Ignore and abort add none.
    size_t QueryCount;
    std::string Screen;
    std::optional<uint8_t> EndStatus;
    // Unlike after a written side, an error stays on record here even when the query after a Retry
    // comes back clean: 04h, then R, then nothing pending still leaves 04h.
    uint16_t LastErrorAfter;
};

// A failing row says which case it is.
void PrintTo(const StatusCase& row, std::ostream* out) {
    *out << row.Name;
}

// An error is pending only with carry set and AL other than 0; AH does not count, so {true, 0x80,
// 0} passes as clean. Retry queries the drive again, Ignore ends the check, and with /A the first
// pending error stops the program unasked. The prompts carry no track or sector, because the check
// is not tied to a place on the disk.
const std::vector<StatusCase> StatusCases = {
    {.Name = "nothing pending",
     .Drive = 0,
     .Queries = {},
     .Keys = "",
     .AbortSwitch = false,
     .QueryCount = 1,
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0},
    {.Name = "carry clear with a status is no error",
     .Drive = 1,
     .Queries = {{false, 0, 0x04}},
     .Keys = "",
     .AbortSwitch = false,
     .QueryCount = 1,
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0},
    {.Name = "carry set with status 0 is no error",
     .Drive = 0,
     .Queries = {{true, 0x80, 0}},
     .Keys = "",
     .AbortSwitch = false,
     .QueryCount = 1,
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0},
    {.Name = "pending error, retry asks again",
     .Drive = 0,
     .Queries = {Failed(0, 0x04)},
     .Keys = "R",
     .AbortSwitch = false,
     .QueryCount = 2,
     .Screen = Prompt("Sector not found", AskAll, 'R'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0x04},
    {.Name = "retry twice",
     .Drive = 1,
     .Queries = {Failed(0, 0x04), Failed(0, 0xCC)},
     .Keys = "rR",
     .AbortSwitch = false,
     .QueryCount = 3,
     .Screen = Prompt("Sector not found", AskAll, 'R') + Prompt("Write fault", AskAll, 'R'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0xCC},
    {.Name = "ignore ends the check",
     .Drive = 0,
     .Queries = {Failed(0, 0x02)},
     .Keys = "I",
     .AbortSwitch = false,
     .QueryCount = 1,
     .Screen = Prompt("Address mark not found", AskAll, 'I'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0x02},
    {.Name = "abort stops",
     .Drive = 1,
     .Queries = {Failed(0, 0x40)},
     .Keys = "A",
     .AbortSwitch = false,
     .QueryCount = 1,
     .Screen = Prompt("Seek failed", AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x40},
    {.Name = "drive not ready offers no ignore",
     .Drive = 0,
     .Queries = {Failed(0, 0x80)},
     .Keys = "IR",
     .AbortSwitch = false,
     .QueryCount = 2,
     .Screen = Prompt("Drive not ready", AskTwo, 'R'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0x80},
    {.Name = "disk changed has no text of its own",
     .Drive = 0,
     .Queries = {Failed(0, 0x06)},
     .Keys = "I",
     .AbortSwitch = false,
     .QueryCount = 1,
     .Screen = Prompt("Unidentified error code 6", AskAll, 'I'),
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0x06},
    {.Name = "/A stops at a pending error",
     .Drive = 1,
     .Queries = {Failed(0, 0x04)},
     .Keys = "",
     .AbortSwitch = true,
     .QueryCount = 1,
     .Screen = Aborted,
     .EndStatus = 1,
     .LastErrorAfter = 0x04},
    {.Name = "/A with nothing pending",
     .Drive = 0,
     .Queries = {},
     .Keys = "",
     .AbortSwitch = true,
     .QueryCount = 1,
     .Screen = "",
     .EndStatus = std::nullopt,
     .LastErrorAfter = 0},
};

class StatusCheck : public testing::TestWithParam<StatusCase> {};

// Calls CheckDiskStatus by itself, without a write around it, so the calls logged are its queries
// and nothing else.
TEST_P(StatusCheck, QueriesPromptAndEnd) {
    const StatusCase& c = GetParam();
    Fake::Reset();
    AbortOnError = c.AbortSwitch ? 1 : 0;
    Fake::ScrambleBiosRegisters();
    DiskRegisters.AX = 0x0309; // as a failed write of 9 sectors may leave it
    // Queued for the status function alone, in the order in which the loop will ask.
    for (const BiosAnswer& answer : c.Queries) Fake::QueueBiosAnswer(S, answer);
    Fake::QueueKeys(c.Keys);

    const std::optional<uint8_t> end = RunPart([&] { CheckDiskStatus(c.Drive); });

    // Round brackets on purpose: this is QueryCount copies of S, where braces would make a list of
    // two bytes. It also proves that no other BIOS function was called.
    EXPECT_EQ(std::vector<uint8_t>(c.QueryCount, S), CalledFunctions());
    for (const BiosCall& query : Fake::BiosCalls()) {
        EXPECT_EQ(c.Drive, LowByte(query.In.DX));
        // With the 9 from AX above still in AL, a BIOS that leaves AL untouched would seem to
        // report a pending error. The query must set it to 0 each time.
        EXPECT_EQ(0, LowByte(query.In.AX));
    }
    EXPECT_EQ(c.Screen, Fake::Screen());
    EXPECT_EQ(c.EndStatus, end);
    // The value differs from row to row by what was pending last: after 04h and then CCh it is
    // CCh.
    EXPECT_EQ(c.LastErrorAfter, LastError);
    EXPECT_EQ(0u, Fake::KeysLeft());
}

INSTANTIATE_TEST_SUITE_P(TrackWriter, StatusCheck, testing::ValuesIn(StatusCases),
                         CaseName<StatusCase>);

// ---- a BIOS that answers the status query in AH alone ----

// As DOSBox does for an absent drive, the failed writes leave AL at the
// sector count; 01h reports in AH and leaves AL as it came. The query then
// finds nothing pending, and the series ends on the write's own status. An AL
// left at the count is no count of sectors written: the place is sector 1.
struct AHOnlyCase {
    const char* Name;
    // Given to every failed write of the row, in AH. 80h brings the prompt without Ignore; FFh has
    // no text of its own and is shown as code 255.
    uint8_t WriteStatus;
    // Four use up the series and lead to a prompt or an /A stop; with three the fourth attempt
    // succeeds and the screen stays empty.
    size_t Failures;
    std::string Keys;
    bool AbortSwitch;
    std::vector<uint8_t> Calls;
    std::string Screen;
    std::optional<uint8_t> EndStatus;
    uint8_t IgnoredAfter;
};

// A failing row says which case it is.
void PrintTo(const AHOnlyCase& row, std::ostream* out) {
    *out << row.Name;
}

// Each row shows the plain rhythm of W, S, W, S, W, S, W. A check that took AH or a leftover AL
// for a pending error would prompt after the first write, and these rows would fail on both the
// calls and the screen.
const std::vector<AHOnlyCase> AHOnlyCases = {
    {.Name = "four attempts then the write's status and place",
     .WriteStatus = 0xFF,
     .Failures = 4,
     .Keys = "A",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, W},
     .Screen = Prompt(Location("Unidentified error code 255", CaseTrack, 1), AskAll, 'A') + Aborted,
     .EndStatus = 1,
     .IgnoredAfter = 0},
    {.Name = "ignore moves on",
     .WriteStatus = 0xFF,
     .Failures = 4,
     .Keys = "I",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, W},
     .Screen = Prompt(Location("Unidentified error code 255", CaseTrack, 1), AskAll, 'I'),
     .EndStatus = std::nullopt,
     .IgnoredAfter = 1},
    {.Name = "retry writes again at once",
     .WriteStatus = 0x80,
     .Failures = 4,
     .Keys = "R",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, W, W},
     .Screen = Prompt(Location("Drive not ready", CaseTrack, 1), AskTwo, 'R'),
     .EndStatus = std::nullopt,
     .IgnoredAfter = 0},
    {.Name = "three failures then written",
     .WriteStatus = 0x04,
     .Failures = 3,
     .Keys = "",
     .AbortSwitch = false,
     .Calls = {W, S, W, S, W, S, W},
     .Screen = "",
     .EndStatus = std::nullopt,
     .IgnoredAfter = 0},
    {.Name = "/A stops after the fourth attempt",
     .WriteStatus = 0xFF,
     .Failures = 4,
     .Keys = "",
     .AbortSwitch = true,
     .Calls = {W, S, W, S, W, S, W},
     .Screen = Aborted,
     .EndStatus = 1,
     .IgnoredAfter = 0},
};

class StatusInAHOnly : public testing::TestWithParam<AHOnlyCase> {};

TEST_P(StatusInAHOnly, SeriesRunsItsFourAttempts) {
    const AHOnlyCase& c = GetParam();
    Fake::Reset();
    ImageParams.SectorsPerTrack = 9;
    AbortOnError = c.AbortSwitch ? 1 : 0;
    // From here on a status query reports through AH and leaves AL as it was passed in.
    Fake::AnswerStatusInAHOnly();
    // The count of 9 equals SectorsPerTrack, so the place in the prompt is sector 1 and not a
    // tenth sector that the track does not have.
    QueueAll(FailedWrites(c.Failures, c.WriteStatus, 9));
    Fake::QueueKeys(c.Keys);

    const std::optional<uint8_t> end = RunPart([] { WriteTrackSide(CaseTrack, CaseSide); });

    EXPECT_EQ(c.Calls, CalledFunctions());
    // Guards the premise of the test: AL went in as 0, and the failure really was there to be seen
    // in AH, yet no status prompt came up.
    for (const BiosCall& query : Fake::BiosCallsOf(S)) {
        EXPECT_EQ(0, LowByte(query.In.AX));
        EXPECT_EQ(c.WriteStatus, HighByte(query.Out.AX)) << "the BIOS did report the failure";
    }
    // The expected text has the track and sector in it, which shows that the prompt came from the
    // used-up write series; a prompt from the status check would lack them.
    EXPECT_EQ(c.Screen, Fake::Screen());
    EXPECT_EQ(c.EndStatus, end);
    EXPECT_EQ(c.IgnoredAfter, SideIgnored);
    EXPECT_EQ(0u, Fake::KeysLeft());
}

INSTANTIATE_TEST_SUITE_P(TrackWriter, StatusInAHOnly, testing::ValuesIn(AHOnlyCases),
                         CaseName<AHOnlyCase>);

// ---- the disk-change check ----

struct ChangeCase {
    const char* Name;
    uint8_t Drive;
    // AH is the drive type here and not an error: 2 means a drive with a change line. With carry
    // set the call itself failed and the 2 counts for nothing.
    BiosAnswer DiskType;
    // The first rows queue a reported change although it should never be asked for. Were the
    // function called all the same, the change would lead on to a status query and the row would
    // fail.
    BiosAnswer DiskChange;
    // Used when a change was seen and the status check follows; its prompts and retries are the
    // same as in the status cases.
    std::vector<BiosAnswer> Queries;
    std::string Keys;
    std::vector<uint8_t> Calls;
    std::string Screen;
};

// A failing row says which case it is.
void PrintTo(const ChangeCase& row, std::ostream* out) {
    *out << row.Name;
}

// Each step depends on the one before. The change line is asked only when the type call has carry
// clear and AH = 2, and the status check runs only when the answer has carry set and AH = 06h. A
// 06h with carry clear, or carry with 80h, ends the check in silence.
const std::vector<ChangeCase> ChangeCases = {
    {.Name = "disk type fails",
     .Drive = 0,
     .DiskType = {true, 0x02, 0},
     .DiskChange = {true, 0x06, 0},
     .Queries = {},
     .Keys = "",
     .Calls = {T},
     .Screen = ""},
    {.Name = "drive without change line",
     .Drive = 1,
     .DiskType = {false, 0x01, 0},
     .DiskChange = {true, 0x06, 0},
     .Queries = {},
     .Keys = "",
     .Calls = {T},
     .Screen = ""},
    {.Name = "no drive",
     .Drive = 0,
     .DiskType = {false, 0x00, 0},
     .DiskChange = {true, 0x06, 0},
     .Queries = {},
     .Keys = "",
     .Calls = {T},
     .Screen = ""},
    {.Name = "change line, carry clear",
     .Drive = 1,
     .DiskType = {false, 0x02, 0},
     .DiskChange = {false, 0x06, 0},
     .Queries = {},
     .Keys = "",
     .Calls = {T, C},
     .Screen = ""},
    {.Name = "change line, another status",
     .Drive = 0,
     .DiskType = {false, 0x02, 0},
     .DiskChange = {true, 0x80, 0},
     .Queries = {},
     .Keys = "",
     .Calls = {T, C},
     .Screen = ""},
    {.Name = "change seen, nothing pending",
     .Drive = 1,
     .DiskType = {false, 0x02, 0},
     .DiskChange = {true, 0x06, 0},
     .Queries = {},
     .Keys = "",
     .Calls = {T, C, S},
     .Screen = ""},
    {.Name = "change seen, pending error put to the user",
     .Drive = 0,
     .DiskType = {false, 0x02, 0},
     .DiskChange = {true, 0x06, 0},
     .Queries = {Failed(0, 0x80)},
     .Keys = "R",
     .Calls = {T, C, S, S},
     .Screen = Prompt("Drive not ready", AskTwo, 'R')},
};

class DiskChange : public testing::TestWithParam<ChangeCase> {};

TEST_P(DiskChange, CallsOnTheTargetDrive) {
    const ChangeCase& c = GetParam();
    Fake::Reset();
    TargetDrive = c.Drive;
    Fake::ScrambleBiosRegisters(); // so each call has to name its drive again
    Fake::QueueBiosAnswer(T, c.DiskType);
    Fake::QueueBiosAnswer(C, c.DiskChange);
    for (const BiosAnswer& answer : c.Queries) Fake::QueueBiosAnswer(S, answer);
    Fake::QueueKeys(c.Keys);

    // Called without RunPart, as no row is meant to end the program; if it did, the exception
    // would fail the test.
    CheckDiskChange();

    // The last row ends in S, S: the first query finds 80h, R is typed, and the second finds
    // nothing.
    EXPECT_EQ(c.Calls, CalledFunctions());
    for (const BiosCall& call : Fake::BiosCalls()) EXPECT_EQ(c.Drive, LowByte(call.In.DX));
    EXPECT_EQ(c.Screen, Fake::Screen());
    EXPECT_EQ(0u, Fake::KeysLeft());
}

INSTANTIATE_TEST_SUITE_P(TrackWriter, DiskChange, testing::ValuesIn(ChangeCases),
                         CaseName<ChangeCase>);

// ---- a whole run with an ignored side ----

TEST(TrackWriter, IgnoredSideFailsTheRunAndTheRestIsWritten) {
    Fake::Reset();
    // Nine sectors, two sides and tracks 0 to 1, which makes four sides to write. The second
    // number is the count of sides less one.
    const MsaGeometry geometry{9, 1, 0, 1, MsaId};
    Fake::AddFile("DISK1.MSA", BuildImage(geometry, false));
    // Exactly enough to use up the series of the first side; the three sides after it meet no
    // fault.
    QueueAll(FailedWrites(4, 0x04));
    Fake::QueueKeys("I");

    // Status 2 is a run that went to its end with something left undone, as opposed to 0 for
    // success and 1 for an abort.
    EXPECT_EQ(2, Fake::RunProgram("disk1 /C"));

    // Track 0 side 0 was tried four times, then every other side once.
    const std::vector<BiosCall> writes = Fake::BiosCallsOf(W);
    // Four attempts on the first side plus one for each of the other three.
    ASSERT_EQ(7u, writes.size());
    const Bytes expected = ExpectedTracks(geometry);
    const size_t side = 9 * 512;
    Bytes rest;
    // Skips the four attempts on the ignored side and joins the data of the rest, to be compared
    // with the image from its second side on.
    for (size_t i = 4; i < writes.size(); ++i)
        rest.insert(rest.end(), writes[i].Data.begin(), writes[i].Data.end());
    EXPECT_EQ(Bytes(expected.begin() + side, expected.end()), rest);
    for (size_t i = 4; i < writes.size(); ++i) {
        // Turns the index into the number of the side on the disk: write 4 is place 1, track 0
        // side 1; write 5 is place 2, track 1 side 0; write 6 is place 3, track 1 side 1.
        const uint16_t place = static_cast<uint16_t>(i - 3);
        EXPECT_EQ(place / 2, HighByte(writes[i].In.CX));
        EXPECT_EQ(place % 2, HighByte(writes[i].In.DX));
    }

    // The progress line starts with a carriage return so that it overwrites itself; after the
    // prompt it simply goes on with the next track. The verdict at the end is "failed" although
    // every later side was written.
    const std::string tail =
        "\rProcess: 00%    Track:0   " + Prompt(Location("Sector not found", 0, 1), AskAll, 'I') +
        "\rProcess: 50%    Track:1   \rProcess: 100%    Track:1   Operation failed.\r\n";
    const std::string screen = Fake::Screen();
    // Keeps the subtraction below from wrapping around when the screen is shorter than expected.
    ASSERT_GE(screen.size(), tail.size());
    EXPECT_EQ(tail, screen.substr(screen.size() - tail.size()));
}

// ---- whole runs with /V ----

using VerifyRunFaults = std::function<void()>;

// What is left after a whole run, gathered in one place so that the tests can compare the diskette
// with the image as well as the screen and the status.
struct VerifiedRun {
    MsaGeometry Geometry;
    uint8_t Status;
    // Read from the fake diskette and not from the logged write data, so damage done while storing
    // shows up here.
    Bytes Written; // every side of the diskette, in image order
    std::string Screen;
};

// Runs the whole program on a packed image and then reads the diskette back. The tests differ in
// the command tail, the faults and the keys.
VerifiedRun RunVerified(const MsaGeometry& geometry, const std::string& tail,
                        const std::function<void()>& faults, const std::string& keys) {
    Fake::Reset();
    Fake::AddFile("DISK1.MSA", BuildImage(geometry, true));
    // The faults come as a function because they must be queued after the Reset above; if the
    // caller queued them beforehand, they would be set up ahead of that Reset.
    faults();
    Fake::QueueKeys(keys);
    // The members of a braced list are evaluated from left to right, so the program has run before
    // the screen is taken. Moving Status behind Screen in the struct would break this.
    VerifiedRun run{geometry, Fake::RunProgram(tail), {}, Fake::Screen()};
    // Track, then side, then sector gives the order of the image, so the result can be compared
    // byte for byte with ExpectedTracks.
    for (uint16_t track = geometry.FirstTrack; track <= geometry.LastTrack; ++track)
        for (uint16_t side = 0; side <= geometry.SidesMinusOne; ++side)
            for (uint8_t sector = 1; sector <= geometry.SectorsPerTrack; ++sector) {
                // Drive 0 is fixed here, so these runs must not be given a tail that selects the
                // other drive.
                const Bytes stored = Fake::DisketteSector(0, static_cast<uint8_t>(track),
                                                          static_cast<uint8_t>(side), sector);
                run.Written.insert(run.Written.end(), stored.begin(), stored.end());
            }
    return run;
}

// A screen shorter than the length asked for comes back whole. The comparison then fails with both
// texts shown, and the start of substr cannot wrap around.
std::string ScreenTail(const std::string& screen, size_t length) {
    return screen.size() < length ? screen : screen.substr(screen.size() - length);
}

TEST(TrackWriter, VerifiedRunWritesAndReadsBackEverySide) {
    // Tracks 0 to 82 with two sides of ten sectors: 83 * 2 = 166 sides, 1660 sectors.
    const MsaGeometry geometry{10, 1, 0, 82, MsaId};
    const VerifiedRun run = RunVerified(
        geometry, "disk1 /V /C", [] {}, "");
    EXPECT_EQ(0, run.Status);
    EXPECT_EQ(ExpectedTracks(geometry), run.Written);
    // As many reads as writes, and one of each per side, so no side needed a second attempt and
    // none was left unread.
    EXPECT_EQ(83u * 2, Fake::BiosCallsOf(W).size());
    EXPECT_EQ(83u * 2, Fake::BiosCallsOf(V).size());
    // The blank line after "Verify" is part of the search text, so it must be the last of the
    // settings, right behind the compression.
    EXPECT_NE(std::string::npos, run.Screen.find("Compression:      Yes\r\n"
                                                 "Verify:           Yes\r\n\r\n"));
    // The percentage is the number of tracks finished before this one, rounded down: 82 of 83 is
    // 98. The 100% line comes after the last track and repeats its number.
    const std::string tail = "\rProcess: 98%    Track:82   \rProcess: 100%    Track:82   "
                             "Operation successful.\r\n";
    EXPECT_EQ(tail, ScreenTail(run.Screen, tail.size()));
}

TEST(TrackWriter, WithoutVerifyAWrongStoreEndsAsSuccessfulAsBefore) {
    const MsaGeometry geometry{9, 1, 0, 1, MsaId};
    // Sector 4 of the first side written goes wrong; the BIOS still reports success.
    const VerifyRunFaults faults = [] { Fake::QueueWrongStore({4}); };
    const VerifiedRun run = RunVerified(geometry, "disk1 /C", faults, "");
    // The counterpart to the verified runs: with the same kind of fault but no /V, the program has
    // no way to notice and ends with 0.
    EXPECT_EQ(0, run.Status);
    EXPECT_NE(ExpectedTracks(geometry), run.Written)
        << "the diskette is wrong, and nothing says so";
    EXPECT_TRUE(Fake::BiosCallsOf(V).empty());
    // Without the switch the word is missing altogether, from the settings as well as from any
    // error text.
    EXPECT_EQ(std::string::npos, run.Screen.find("Verify"));
}

TEST(TrackWriter, VerifiedRunRetriedAfterWrongStoresWritesTheImage) {
    const MsaGeometry geometry{9, 1, 0, 1, MsaId};
    // Wrong stores are used up one per successful write. The first list is empty to let track 0
    // side 0 pass, and the next four spoil every attempt of side 1.
    const VerifyRunFaults faults = [] {
        Fake::QueueWrongStore({});                                 // track 0 side 0 is written well
        for (int i = 0; i < 4; ++i) Fake::QueueWrongStore({2, 5}); // track 0 side 1
    };
    // The switches are given in lower case here and must work just the same. The R starts a second
    // series, whose first write has no fault left to meet.
    const VerifiedRun run = RunVerified(geometry, "disk1 /v /c", faults, "R");
    EXPECT_EQ(0, run.Status);
    // The retry wrote the side in full, so both spoiled sectors are right in the end and no trace
    // of the four failed attempts remains.
    EXPECT_EQ(ExpectedTracks(geometry), run.Written);
    // Sectors 2 and 5 differ and the prompt names the first of them.
    const std::string tail =
        "\rProcess: 00%    Track:0   " + Prompt(Location("Verify error", 0, 2), AskAll, 'R') +
        "\rProcess: 50%    Track:1   \rProcess: 100%    Track:1   Operation successful.\r\n";
    EXPECT_EQ(tail, ScreenTail(run.Screen, tail.size()));
}

TEST(TrackWriter, VerifiedRunWithAnIgnoredDifferenceFails) {
    const MsaGeometry geometry{9, 1, 0, 1, MsaId};
    // No empty list goes first this time, so the four faults hit track 0 side 0. Sector 9 is its
    // last, which the comparison has to reach.
    const VerifyRunFaults faults = [] {
        for (int i = 0; i < 4; ++i) Fake::QueueWrongStore({9});
    };
    const VerifiedRun run = RunVerified(geometry, "disk1 /C /V", faults, "I");
    // The BIOS reported every write as good; it is the ignored difference alone that makes the run
    // fail.
    EXPECT_EQ(2, run.Status);
    const std::string tail =
        "\rProcess: 00%    Track:0   " + Prompt(Location("Verify error", 0, 9), AskAll, 'I') +
        "\rProcess: 50%    Track:1   \rProcess: 100%    Track:1   Operation failed.\r\n";
    EXPECT_EQ(tail, ScreenTail(run.Screen, tail.size()));
    // The ignored side stays as its last attempt left it; the rest is right.
    const Bytes expected = ExpectedTracks(geometry);
    // 9 * 512 = 4608 bytes, the stretch of the ignored side; everything from there on has to match
    // the image.
    const size_t side = 9 * 512;
    EXPECT_NE(Bytes(expected.begin(), expected.begin() + side),
              Bytes(run.Written.begin(), run.Written.begin() + side));
    EXPECT_EQ(Bytes(expected.begin() + side, expected.end()),
              Bytes(run.Written.begin() + side, run.Written.end()));
}

TEST(TrackWriter, VerifiedRunWithAbortSwitchStopsAtAUsedUpSeries) {
    // One side per track, tracks 0 to 3, so each successful write finishes a track and the faults
    // below can be counted in tracks.
    const MsaGeometry geometry{9, 0, 0, 3, MsaId};
    // Tracks 0 and 1 are stored right, and the four attempts on track 2 all spoil sector 1.
    const VerifyRunFaults faults = [] {
        for (int i = 0; i < 2; ++i) Fake::QueueWrongStore({});
        for (int i = 0; i < 4; ++i) Fake::QueueWrongStore({1});
    };
    const VerifiedRun run = RunVerified(geometry, "disk1 /C /A /V", faults, "");
    EXPECT_EQ(1, run.Status);
    // Two good tracks with one write each and four attempts on the third; track 3 is never begun.
    EXPECT_EQ(2u + 4u, Fake::BiosCallsOf(W).size());
    // Two of four tracks done is 50%. The abort text follows on the same line, with no prompt
    // between them and no 100% line.
    const std::string tail = "\rProcess: 25%    Track:1   \rProcess: 50%    Track:2   " + Aborted;
    EXPECT_EQ(tail, ScreenTail(run.Screen, tail.size()));
}

} // namespace

// ---- a diskette changed during the run ----

// Once a side is written, a disk change means the diskette in the drive need
// not hold it: the run cannot end as successful, whatever is written after.
// A change before the first side is written takes nothing away. (Where a
// case queues status answers, the first is the check before the first track.)
struct ChangedRunCase {
    const char* Name;
    const char* Tail;
    // A {W, {false, 0, 9}} is a write that succeeds; it stands in front of a failure to move that
    // failure to a later side.
    Answers Queued;
    std::string Keys;
    // 2 when an earlier side may be lost, otherwise 0. No row here ends early, so 1 does not
    // occur.
    uint8_t Status;
    const char* Verdict;
};

// A failing row says which case it is.
void PrintTo(const ChangedRunCase& row, std::ostream* out) {
    *out << row.Name;
}

// The rows come in pairs: the same change once at the first side, where nothing is lost yet, and
// once after a written side. It may be noticed by the write, the read-back or the status check,
// and the verdict has to be the same each time. The last row is the control: 80h at the same place
// as the change before it still ends in success.
const std::vector<ChangedRunCase> ChangedRunCases = {
    {.Name = "write answers a change at the first side",
     .Tail = "disk1 /C",
     .Queued = {{W, Failed(0x06)}},
     .Keys = "",
     .Status = 0,
     .Verdict = "Operation successful.\r\n"},
    {.Name = "write answers a change after a written side",
     .Tail = "disk1 /C",
     .Queued = {{W, {false, 0, 9}}, {W, Failed(0x06)}},
     .Keys = "",
     .Status = 2,
     .Verdict = "Operation failed.\r\n"},
    {.Name = "write answers a change at the last side",
     .Tail = "disk1 /C",
     .Queued = {{W, {false, 0, 9}}, {W, {false, 0, 9}}, {W, {false, 0, 9}}, {W, Failed(0x06)}},
     .Keys = "",
     .Status = 2,
     .Verdict = "Operation failed.\r\n"},
    {.Name = "read-back answers a change at the first side",
     .Tail = "disk1 /V /C",
     .Queued = {{V, Failed(0x06)}},
     .Keys = "",
     .Status = 0,
     .Verdict = "Operation successful.\r\n"},
    {.Name = "read-back answers a change after a written side",
     .Tail = "disk1 /V /C",
     .Queued = {{V, {false, 0, 9}}, {V, Failed(0x06)}},
     .Keys = "",
     .Status = 2,
     .Verdict = "Operation failed.\r\n"},
    {.Name = "status check finds a change at the first side",
     .Tail = "disk1 /C",
     .Queued = {{S, NothingPending}, {W, Failed(0x04)}, {S, Failed(0, 0x06)}},
     .Keys = "R",
     .Status = 0,
     .Verdict = "Operation successful.\r\n"},
    {.Name = "status check finds a change after a written side",
     .Tail = "disk1 /C",
     .Queued = {{S, NothingPending}, {W, {false, 0, 9}}, {W, Failed(0x04)}, {S, Failed(0, 0x06)}},
     .Keys = "R",
     .Status = 2,
     .Verdict = "Operation failed.\r\n"},
    {.Name = "a failure other than a change after a written side",
     .Tail = "disk1 /C",
     .Queued = {{S, NothingPending}, {W, {false, 0, 9}}, {W, Failed(0x04)}, {S, Failed(0, 0x80)}},
     .Keys = "R",
     .Status = 0,
     .Verdict = "Operation successful.\r\n"},
};

class ChangedRun : public testing::TestWithParam<ChangedRunCase> {};

TEST_P(ChangedRun, VerdictSaysWhetherTheDiskHoldsTheImage) {
    const ChangedRunCase& c = GetParam();
    Fake::Reset();
    // Four sides to write, so a row with three good writes in front puts the change on the very
    // last one.
    const MsaGeometry geometry{9, 1, 0, 1, MsaId};
    Fake::AddFile("DISK1.MSA", BuildImage(geometry, false));
    QueueAll(c.Queued);
    Fake::QueueKeys(c.Keys);
    // The whole program runs, since the verdict depends on what is remembered from one side to the
    // next.
    EXPECT_EQ(c.Status, Fake::RunProgram(c.Tail));
    // Every side is still written (again after the change), in order.
    const std::vector<BiosCall> writes = Fake::BiosCallsOf(W);
    // Must be an ASSERT, as back() on an empty list is undefined.
    ASSERT_FALSE(writes.empty());
    // The last write goes to track 1 side 1, the end of the image, even when an earlier change has
    // already settled that the run fails.
    EXPECT_EQ(1, HighByte(writes.back().In.CX));
    EXPECT_EQ(1, HighByte(writes.back().In.DX));
    // The verdict follows the 100% line straight away, with no further message between them to
    // explain a failure.
    const std::string verdict = "\rProcess: 100%    Track:1   " + std::string(c.Verdict);
    EXPECT_EQ(verdict, ScreenTail(Fake::Screen(), verdict.size()));
    // The R of the status rows must have been used, which shows that the queued error did reach a
    // prompt.
    EXPECT_EQ(0u, Fake::KeysLeft());
}

INSTANTIATE_TEST_SUITE_P(TrackWriter, ChangedRun, testing::ValuesIn(ChangedRunCases),
                         CaseName<ChangedRunCase>);
