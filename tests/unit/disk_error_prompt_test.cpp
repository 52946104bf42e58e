// The disk error prompt: its message for every status, the location text,
// which answers it offers, its colours, and how it reads keys.
#include "common/shared_state.h"
#include "floppy/disk_error_prompt.h"
#include "floppy/write_request.h"
#include "support/case_name.h"
#include "support/fake_platform.h"
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Runs DiskErrorPrompt against the fake platform, row by row, from three tables: texts, colours
// and keys. Each test first calls Prepare, which resets the fake and then sets the globals the
// prompt works from (LastError and WriteRequest) and the keys waiting to be read. The prompt then
// runs to its answer, and the test compares the fake screen and, depending on the table, the
// answer, the keys left over and the globals. A last test, outside the tables, breaks off the wait
// for a key and expects the program to end instead of an answer.
const std::string AskAll = "Abort, Retry or Ignore? (A/R/I) ";
const std::string AskTwo = "Abort or Retry? (A/R) ";

void Prepare(uint16_t status, uint16_t track, uint16_t sectorsDone, const std::string& keys) {
    Fake::Reset();
    LastError = status;
    WriteRequest.TrackNumber = track;
    WriteRequest.SectorsDone = sectorsDone;
    // Any value but 0 would do: the key rows tell a count set to 0 (Retry and Ignore) from one
    // left alone (Abort).
    WriteRequest.RetryCount = 3;
    Fake::QueueKeys(keys);
}

// ---- the texts ----

struct TextCase {
    // Wider than a byte because StatusVerifyError is 256. The row one above it expects code 257 in
    // the text; cut to its low byte, 1, it would read "Bad command".
    uint16_t Status;
    uint8_t Mode;
    uint16_t Track;
    // The message names the sector after these, so 2 done gives sector 3 and 17 done gives sector
    // 18. In formatting mode the count must leave no trace: the row with 9 done shows the track
    // alone.
    uint16_t SectorsDone;
    std::string Shown; // everything up to the echo
    // Also decides which question, echo, answer and number of unread keys the test expects. It is
    // false for 3, 128 and 170 in every mode, and for 1 only while formatting.
    bool IgnoreOffered;
};

// A failing row says which case it is.
void PrintTo(const TextCase& row, std::ostream* out) {
    *out << "status " << row.Status
         << (row.Mode == PromptWriting      ? ", writing track "
             : row.Mode == PromptFormatting ? ", formatting track "
                                            : ", track ")
         << row.Track << ", " << row.SectorsDone << " sectors done";
}

constexpr uint8_t Writing = PromptWriting;
constexpr uint8_t Plain = PromptNoLocation;
constexpr uint8_t Formatting = PromptFormatting;

// Status 3 shows no location in any mode, while the other statuses add one unless the mode is
// Plain. A new row must end its text with AskAll or AskTwo to match its last field, since the test
// works out the question's position from that field.
const std::vector<TextCase> TextCases = {
    // Every listed status in writing mode.
    {1, Writing, 5, 2, "\r\nBad command while writing track 5, sector 3.\r\n" + AskAll, true},
    {2, Writing, 5, 2, "\r\nAddress mark not found while writing track 5, sector 3.\r\n" + AskAll,
     true},
    {3, Writing, 5, 2, "\r\nDisk write protected\r\n" + AskTwo, false},
    {4, Writing, 5, 2, "\r\nSector not found while writing track 5, sector 3.\r\n" + AskAll, true},
    {9, Writing, 5, 2, "\r\nSegment overflow while writing track 5, sector 3.\r\n" + AskAll, true},
    {10, Writing, 5, 2, "\r\nBad sector while writing track 5, sector 3.\r\n" + AskAll, true},
    {11, Writing, 5, 2, "\r\nBad track while writing track 5, sector 3.\r\n" + AskAll, true},
    {12, Writing, 5, 2,
     "\r\nUnsupported track or media not recognized while writing track 5, sector 3.\r\n" + AskAll,
     true},
    {13, Writing, 5, 2,
     "\r\nInvalid number of sectors on format while writing track 5, sector 3.\r\n" + AskAll, true},
    // A data error, which a read-back (/V) can meet.
    {16, Writing, 5, 2, "\r\nData error (CRC error) while writing track 5, sector 3.\r\n" + AskAll,
     true},
    {64, Writing, 5, 2, "\r\nSeek failed while writing track 5, sector 3.\r\n" + AskAll, true},
    {128, Writing, 5, 2, "\r\nDrive not ready while writing track 5, sector 3.\r\n" + AskTwo,
     false},
    {170, Writing, 5, 2, "\r\nDrive not ready while writing track 5, sector 3.\r\n" + AskTwo,
     false},
    {204, Writing, 5, 2, "\r\nWrite fault while writing track 5, sector 3.\r\n" + AskAll, true},
    // A side that read back other than written (/V).
    {StatusVerifyError, Writing, 5, 2,
     "\r\nVerify error while writing track 5, sector 3.\r\n" + AskAll, true},
    {StatusVerifyError, Writing, 83, 0,
     "\r\nVerify error while writing track 83, sector 1.\r\n" + AskAll, true},
    // Only the whole code names it: its low byte is no such error.
    {StatusVerifyError + 1, Writing, 5, 2,
     "\r\nUnidentified error code 257 while writing track 5, sector 3.\r\n" + AskAll, true},
    // Statuses without a text of their own.
    {0, Writing, 5, 2,
     "\r\nUnidentified error code 0 while writing track 5, sector 3.\r\n" + AskAll, true},
    {5, Writing, 5, 2,
     "\r\nUnidentified error code 5 while writing track 5, sector 3.\r\n" + AskAll, true},
    {6, Writing, 5, 2,
     "\r\nUnidentified error code 6 while writing track 5, sector 3.\r\n" + AskAll, true},
    {32, Writing, 5, 2,
     "\r\nUnidentified error code 32 while writing track 5, sector 3.\r\n" + AskAll, true},
    {129, Writing, 5, 2,
     "\r\nUnidentified error code 129 while writing track 5, sector 3.\r\n" + AskAll, true},
    {255, Writing, 5, 2,
     "\r\nUnidentified error code 255 while writing track 5, sector 3.\r\n" + AskAll, true},
    // The location: the track as numbered, the sector after those written.
    {4, Writing, 0, 0, "\r\nSector not found while writing track 0, sector 1.\r\n" + AskAll, true},
    {4, Writing, 79, 9, "\r\nSector not found while writing track 79, sector 10.\r\n" + AskAll,
     true},
    {204, Writing, 83, 17, "\r\nWrite fault while writing track 83, sector 18.\r\n" + AskAll, true},
    {3, Writing, 79, 9, "\r\nDisk write protected\r\n" + AskTwo, false},
    {170, Writing, 12, 0, "\r\nDrive not ready while writing track 12, sector 1.\r\n" + AskTwo,
     false},
    // Without location.
    {1, Plain, 5, 2, "\r\nBad command\r\n" + AskAll, true},
    {3, Plain, 5, 2, "\r\nDisk write protected\r\n" + AskTwo, false},
    {4, Plain, 5, 2, "\r\nSector not found\r\n" + AskAll, true},
    {6, Plain, 5, 2, "\r\nUnidentified error code 6\r\n" + AskAll, true},
    {128, Plain, 5, 2, "\r\nDrive not ready\r\n" + AskTwo, false},
    {170, Plain, 5, 2, "\r\nDrive not ready\r\n" + AskTwo, false},
    {204, Plain, 5, 2, "\r\nWrite fault\r\n" + AskAll, true},
    {85, Plain, 5, 2, "\r\nUnidentified error code 85\r\n" + AskAll, true},
    {StatusVerifyError, Plain, 5, 2, "\r\nVerify error\r\n" + AskAll, true},
    // While formatting (/F): the track alone, the same texts and Ignore rules,
    // but for a drive that has no format of a track at all.
    {1, Formatting, 5, 2, "\r\nBad command while formatting track 5.\r\n" + AskTwo, false},
    {3, Formatting, 5, 0, "\r\nDisk write protected\r\n" + AskTwo, false},
    {4, Formatting, 0, 0, "\r\nSector not found while formatting track 0.\r\n" + AskAll, true},
    {6, Formatting, 5, 0, "\r\nUnidentified error code 6 while formatting track 5.\r\n" + AskAll,
     true},
    {12, Formatting, 83, 0,
     "\r\nUnsupported track or media not recognized while formatting track 83.\r\n" + AskAll, true},
    {13, Formatting, 5, 0,
     "\r\nInvalid number of sectors on format while formatting track 5.\r\n" + AskAll, true},
    {128, Formatting, 79, 0, "\r\nDrive not ready while formatting track 79.\r\n" + AskTwo, false},
    {170, Formatting, 12, 0, "\r\nDrive not ready while formatting track 12.\r\n" + AskTwo, false},
    {204, Formatting, 40, 9, "\r\nWrite fault while formatting track 40.\r\n" + AskAll, true},
};

class PromptText : public testing::TestWithParam<TextCase> {};

// "I" then "A": where Ignore is offered the I answers, else it is passed over.
TEST_P(PromptText, MessageLocationAndChoices) {
    const TextCase& c = GetParam();
    Prepare(c.Status, c.Track, c.SectorsDone, "IA");

    const uint8_t answer = DiskErrorPrompt(c.Mode);

    const char echo = c.IgnoreOffered ? 'I' : 'A';
    EXPECT_EQ(c.Shown + echo + "\r\n", Fake::Screen());
    // The platform is told once, where the message line has ended and the
    // question is still to come.
    const std::string& ask = c.IgnoreOffered ? AskAll : AskTwo;
    // Counts back from the end of the text by the length of the question. For status 3 the message
    // line with its line ends takes 24 characters, so the one expected entry is 24. A second call
    // would add an entry and fail the comparison too.
    EXPECT_EQ(std::vector<size_t>{c.Shown.size() - ask.size()}, Fake::DiskPromptsAskedAt());
    EXPECT_EQ(c.IgnoreOffered ? AnswerIgnore : AnswerAbort, answer);
    EXPECT_EQ(c.IgnoreOffered ? 1u : 0u, Fake::KeysLeft());
    EXPECT_EQ(c.Status, LastError) << "the prompt only reads the status";
}

// No name generator is given, so googletest numbers the rows. The PrintTo above is what ties a
// failing number to its status and mode.
INSTANTIATE_TEST_SUITE_P(DiskErrorPrompt, PromptText, testing::ValuesIn(TextCases));

// ---- the colours ----

struct ColourCase {
    uint16_t Status;
    std::string Keys;
    // The whole screen, with each colour change written as its number in brackets: [15] before a
    // letter and [7] after it.
    std::string Coloured;
};

// Googletest finds this through the namespace of ColourCase, so the two must stay together.
// Otherwise a failing row is printed as raw bytes.
void PrintTo(const ColourCase& row, std::ostream* out) {
    *out << "status " << row.Status << ", keys \"" << row.Keys << '"';
}

// Between them the rows cover both questions, keys in either case, and Escape, which is echoed as
// a white A like a typed one.
const std::vector<ColourCase> ColourCases = {
    {4, "r",
     "\r\nSector not found while writing track 7, sector 1.\r\n"
     "Abort, Retry or Ignore? ([15]A[7]/[15]R[7]/[15]I[7]) [15]R[7]\r\n"},
    {4, "i",
     "\r\nSector not found while writing track 7, sector 1.\r\n"
     "Abort, Retry or Ignore? ([15]A[7]/[15]R[7]/[15]I[7]) [15]I[7]\r\n"},
    {3, "\x1b",
     "\r\nDisk write protected\r\n"
     "Abort or Retry? ([15]A[7]/[15]R[7]) [15]A[7]\r\n"},
    {128, "R",
     "\r\nDrive not ready while writing track 7, sector 1.\r\n"
     "Abort or Retry? ([15]A[7]/[15]R[7]) [15]R[7]\r\n"},
};

class PromptColours : public testing::TestWithParam<ColourCase> {};

TEST_P(PromptColours, LettersAndEchoInWhite) {
    const ColourCase& c = GetParam();
    Prepare(c.Status, 7, 0, c.Keys);
    DiskErrorPrompt(PromptWriting);
    EXPECT_EQ(c.Coloured, Fake::ColouredScreen());
    // The echo's white must not leak into later output: the colour in force at the end is 7 again.
    EXPECT_EQ(7, Fake::CurrentColour());
}

INSTANTIATE_TEST_SUITE_P(DiskErrorPrompt, PromptColours, testing::ValuesIn(ColourCases));

// ---- the keys ----

struct KeyCase {
    const char* Name;
    uint16_t Status;
    // An extended key takes two characters here, a zero and then its scan code. Such rows need the
    // s suffix, because a plain literal would be cut at the zero when converted to a string.
    std::string Keys;
    uint8_t Answer;
    // Always the upper-case letter of the answer. It is also what LastKey must hold afterwards, so
    // Escape leaves 'A' there and not its own code.
    char Echo;
    size_t KeysLeft;
    uint8_t RetryCountAfter; // 3 before the prompt
};

void PrintTo(const KeyCase& row, std::ostream* out) {
    *out << row.Name;
}

const std::vector<KeyCase> KeyCases = {
    {"upper-case R", 4, "R", AnswerRetry, 'R', 0, 0},
    {"lower-case r", 4, "r", AnswerRetry, 'R', 0, 0},
    {"lower-case a", 4, "a", AnswerAbort, 'A', 0, 3},
    {"escape is abort", 4, "\x1b", AnswerAbort, 'A', 0, 3},
    {"lower-case i", 4, "i", AnswerIgnore, 'I', 0, 0},
    {"ignore refused when write protected", 3, "IiR", AnswerRetry, 'R', 0, 0},
    {"ignore refused when not ready", 128, "iIA", AnswerAbort, 'A', 0, 3},
    {"ignore refused when not ready (AAh)", 170, "Ir", AnswerRetry, 'R', 0, 0},
    {"other keys passed over", 4, "\r \x08xyZ1?\x7fR", AnswerRetry, 'R', 0, 0},
    {"F1 passed over", 4, "\0;R"s, AnswerRetry, 'R', 0, 0},
    {"PgUp, whose scan code is I, passed over", 4, "\0IR"s, AnswerRetry, 'R', 0, 0},
    {"Ins, whose scan code is R, passed over", 4, "\0RA"s, AnswerAbort, 'A', 0, 3},
    {"F7, whose scan code is A, passed over", 4, "\0Ai"s, AnswerIgnore, 'I', 0, 0},
    {"an extended key with scan code ESC passed over", 4, "\0\x1bR"s, AnswerRetry, 'R', 0, 0},
    {"typed-ahead keys: the first acceptable one answers", 4, "xRAI", AnswerRetry, 'R', 2, 0},
    {"typed-ahead after a refused I", 3, "IAR", AnswerAbort, 'A', 1, 3},
};

// What the keys cases show before the echo, in the mode without location.
std::string PlainHead(uint16_t status) {
    // Covers just the statuses the key rows use. A row with another status needs its head added
    // here.
    switch (status) {
    case 3:
        return "\r\nDisk write protected\r\n" + AskTwo;
    case 4:
        return "\r\nSector not found\r\n" + AskAll;
    case 128:
    case 170:
        return "\r\nDrive not ready\r\n" + AskTwo;
    }
    // ADD_FAILURE marks the test as failed but lets it run on, so a value must still be returned.
    ADD_FAILURE() << "no head for status " << status;
    return "";
}

class PromptKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(PromptKeys, AnswerEchoAndState) {
    const KeyCase& c = GetParam();
    // Track 1 and sector 1 must not show up on the screen, as this test asks for the mode without
    // location.
    Prepare(c.Status, 1, 0, c.Keys);

    const uint8_t answer = DiskErrorPrompt(PromptNoLocation);

    EXPECT_EQ(c.Answer, answer);
    EXPECT_EQ(PlainHead(c.Status) + c.Echo + "\r\n", Fake::Screen());
    EXPECT_EQ(c.KeysLeft, Fake::KeysLeft());
    EXPECT_EQ(c.RetryCountAfter, WriteRequest.RetryCount);
    EXPECT_EQ(c.Echo, LastKey);
    // Holds as well where an extended key was passed over just before: the letter that answers
    // must leave no sign of it.
    EXPECT_EQ(0, ExtendedKey);
}

INSTANTIATE_TEST_SUITE_P(DiskErrorPrompt, PromptKeys, testing::ValuesIn(KeyCases),
                         CaseName<KeyCase>);

TEST(DiskErrorPrompt, CtrlBreakWhileWaitingEndsTheProgram) {
    // The x is no answer, so the prompt is already past one refused key and waiting again when the
    // break comes.
    Prepare(4, 1, 0, "x");
    Fake::QueueBreak();
    // Queued behind the break to catch a prompt that misses it: the R would then answer and the
    // call would return normally.
    Fake::QueueKeys("R");
    // Stays 0 if no ProgramEnded is thrown, so the check for 255 below also fails when the prompt
    // merely returns.
    uint8_t status = 0;
    try {
        DiskErrorPrompt(PromptWriting);
    } catch (const ProgramEnded& ended) {
        status = ended.Status;
    }
    EXPECT_EQ(255, status);
    // The ^C comes straight after the question: neither the x nor the R has been echoed.
    EXPECT_EQ("\r\nSector not found while writing track 1, sector 1.\r\n" + AskAll + "^C\r\n",
              Fake::Screen());
}

} // namespace
