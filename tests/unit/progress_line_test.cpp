// The progress line: its exact bytes, the final call, and the percentage
// against the extended-precision computation it stands for.
#include "console/progress_line.h"
#include "image/msa_format.h"
#include "support/fake_platform.h"
#include <cfloat>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Sets only the two ends of the range, the values these tests vary; equal ends give a range of one
// track.
void PrepareRange(uint16_t first, uint16_t last) {
    Fake::Reset();
    ImageParams.FirstTrack = first;
    ImageParams.LastTrack = last;
}

// Takes the percentage as text, so the padding to two digits is left to the caller.
std::string Line(const std::string& percent, uint16_t track) {
    return "\rProcess: " + percent + "%    Track:" + std::to_string(track) + "   ";
}

struct ProgressCase {
    uint16_t First;
    uint16_t Last;
    uint16_t Track; // ProgressFinal for the last call
    std::string Written;
};

// A failing row says which case it is.
void PrintTo(const ProgressCase& row, std::ostream* out) {
    *out << "tracks " << row.First << " to " << row.Last << ", at " << row.Track;
}

// The percentage is the tracks before this one over the tracks in the range, cut off and not
// rounded: track 79 of 0 to 79 gives 79 / 80, or 98.75, and shows 98. Track 29 of 0 to 49 must
// show 58, a row that fails if the work is done in double precision.
const std::vector<ProgressCase> ProgressCases = {
    {0, 79, 0, "\rProcess: 00%    Track:0   "},
    {0, 79, 1, "\rProcess: 01%    Track:1   "},
    {0, 79, 4, "\rProcess: 05%    Track:4   "},
    {0, 79, 8, "\rProcess: 10%    Track:8   "},
    {0, 79, 79, "\rProcess: 98%    Track:79   "},
    {0, 79, ProgressFinal, "\rProcess: 100%    Track:79   "},
    {10, 19, 10, "\rProcess: 00%    Track:10   "},
    {10, 19, 11, "\rProcess: 10%    Track:11   "},
    {10, 19, 19, "\rProcess: 90%    Track:19   "},
    {10, 19, ProgressFinal, "\rProcess: 100%    Track:19   "},
    {42, 42, 42, "\rProcess: 00%    Track:42   "},
    {42, 42, ProgressFinal, "\rProcess: 100%    Track:42   "},
    {0, 0, 0, "\rProcess: 00%    Track:0   "},
    {0, 49, 29, "\rProcess: 58%    Track:29   "},
    {0, 49, 49, "\rProcess: 98%    Track:49   "},
    {78, 79, 79, "\rProcess: 50%    Track:79   "},
    {0, 2, 1, "\rProcess: 33%    Track:1   "},
    {0, 2, 2, "\rProcess: 66%    Track:2   "},
    {0, 83, 83, "\rProcess: 98%    Track:83   "},
    {0, 83, 21, "\rProcess: 25%    Track:21   "},
    {0, 83, 63, "\rProcess: 75%    Track:63   "},
    {0, 81, 41, "\rProcess: 50%    Track:41   "},
    {0, 81, 81, "\rProcess: 98%    Track:81   "},
    {0, 82, 82, "\rProcess: 98%    Track:82   "},
    {0, 80, 80, "\rProcess: 98%    Track:80   "},
    {80, 83, 83, "\rProcess: 75%    Track:83   "},
    {0, 81, ProgressFinal, "\rProcess: 100%    Track:81   "},
};

class ProgressExamples : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressExamples, ExactLine) {
    const ProgressCase& c = GetParam();
    PrepareRange(c.First, c.Last);
    ShowProgress(c.Track);
    EXPECT_EQ(c.Written, Fake::Screen());
    EXPECT_EQ(c.Written, Fake::ColouredScreen()) << "the line sets no colour";
}

INSTANTIATE_TEST_SUITE_P(ProgressLine, ProgressExamples, testing::ValuesIn(ProgressCases));

TEST(ProgressLine, EachCallRedrawsTheLineInTheColourInForce) {
    PrepareRange(0, 1);
    // Nothing is cleared between the calls, so the recorded screen shows that each line brings its
    // own carriage return.
    ShowProgress(0);
    ShowProgress(1);
    ShowProgress(ProgressFinal);
    EXPECT_EQ(Line("00", 0) + Line("50", 1) + Line("100", 1), Fake::Screen());
    EXPECT_EQ(7, Fake::CurrentColour());
}

// The percentage as the line stands for it: offset / count, then times 100,
// each rounded to the 64-bit significand, then truncated.
int ExtendedPercent(uint16_t offset, uint16_t count) {
    // The volatile variables make each step be stored on its own, so the two roundings stay apart
    // and are not merged or folded.
    volatile long double quotient = static_cast<long double>(offset) / count;
    volatile long double product = quotient * static_cast<long double>(100.0f);
    return static_cast<int16_t>(product);
}

std::string PercentText(int percent) {
    const std::string digits = std::to_string(percent);
    return digits.size() < 2 ? "0" + digits : digits;
}

TEST(ProgressLine, ReferenceNeedsExtendedPrecision) {
    // Where long double has another width the reference would prove nothing, so the test stops
    // here.
    ASSERT_EQ(64, LDBL_MANT_DIG);
    // Where double precision falls short, the reference must not.
    volatile double quotient = 29.0 / 50.0;
    // In double, 29 / 50 lies a little below 0.58, and times 100 it stays below 58, so it is cut
    // to 57.
    EXPECT_EQ(57, static_cast<int>(quotient * 100.0));
    EXPECT_EQ(58, ExtendedPercent(29, 50));
}

TEST(ProgressLine, EveryAdmittedRangeShowsTheExtendedPrecisionDigits) {
    ASSERT_EQ(64, LDBL_MANT_DIG);
    for (uint16_t first = 0; first <= HighestTrack; ++first) {
        for (uint16_t last = first; last <= HighestTrack; ++last) {
            PrepareRange(first, last);
            // Both ends belong to the range, so the count is at least 1 and the reference never
            // divides by zero.
            const uint16_t count = static_cast<uint16_t>(last - first + 1);
            for (uint16_t track = first; track <= last; ++track) {
                // Each call is compared alone, so the previous line must go; the range is set once
                // per pair and has to outlast the clearing.
                Fake::ClearScreen();
                ShowProgress(track);
                const int percent = ExtendedPercent(static_cast<uint16_t>(track - first), count);
                // ASSERT ends the test at the first wrong line, as one fault could otherwise be
                // reported for a great many ranges.
                ASSERT_EQ(Line(PercentText(percent), track), Fake::Screen())
                    << "tracks " << first << " to " << last;
            }
            Fake::ClearScreen();
            ShowProgress(ProgressFinal);
            ASSERT_EQ(Line("100", last), Fake::Screen()) << "tracks " << first << " to " << last;
        }
    }
}

} // namespace
