// The stop routines: each message with its closing lines and exit status,
// written where the cursor stands in the colour in force.
#include "common/console_output.h"
#include "common/fatal_errors.h"
#include "support/fake_platform.h"
#include "support/run_helpers.h"
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Runs::DosErrorText;
using Runs::InternalErrorText;

// Checks the routines that end the program with a message, by running each one as a stored
// function and comparing the exit status and the screen. UserStops, InternalErrors and DosErrors
// each turn one routine's codes into cases, and AllStops joins them, so most tests loop over every
// case without knowing which routine it calls. The fake platform is shared, so each pass of a loop
// resets it before the stop runs. Messages that depend on the path rules get a test of their own,
// which switches the rules after the reset.
struct StopCase {
    std::string Name;
    // Kept as a function so that building the tables ends nothing: the routine runs once a test
    // hands it to Runs::EndStatus.
    std::function<void()> Stop;
    std::string Text; // everything the stop writes
    uint8_t Status;
};

// The code picks the message only; both stops end with status 1.
std::vector<StopCase> UserStops() {
    return {
        {"UserStop 1", [] { UserStop(1); }, "Program terminated.\r\n\r\n", 1},
        {"UserStop 2", [] { UserStop(2); }, "Operation aborted.\r\n\r\n", 1},
    };
}

std::vector<StopCase> InternalErrors() {
    struct Row {
        uint8_t Code;
        const char* Message;
    };
    // Codes 1 to 11 have texts of their own, and the last four rows, around and beyond them,
    // expect the general one. The 79 and 67 in rows 8 and 9 hold under the path rules in force
    // after Fake::Reset.
    const Row rows[] = {
        {1, "Not an MSA file (header signature incorrect)"},
        {2, "Invalid MSA header"},
        {3, "MSA header is broken"},
        {4, "Invalid MSA file"},
        {5, "Unexpected End Of File"},
        {6, "Invalid drive, only A: and B: are accepted."},
        {7, "Checksum error, uncompression failed."},
        {8, "Image path too long, at most 79 characters are accepted."},
        {9, "Image directory too long, at most 67 characters are accepted."},
        {10, "Too many parameters, at most 65535 are accepted."},
        {11, "Invalid number of sectors on format"},
        {0, "Program internal error"},
        {12, "Program internal error"},
        {100, "Program internal error"},
        {255, "Program internal error"},
    };
    std::vector<StopCase> cases;
    for (const Row& row : rows) {
        // The stored function outlives this table, so it captures a copy of the code. A reference
        // to the row would dangle once the function returns.
        const uint8_t code = row.Code;
        cases.push_back({"InternalError " + std::to_string(code), [code] { InternalError(code); },
                         InternalErrorText(row.Message), 255});
    }
    return cases;
}

std::vector<StopCase> DosErrors() {
    struct Row {
        uint8_t Code;
        const char* Message;
    };
    // The exit status is the code itself, so 152 ends with 152, and the default text names the
    // code as well.
    const Row rows[] = {
        {2, "File not found"},
        {3, "Path not found"},
        {4, "Too many open files"},
        {5, "Access denied (File write protected)"},
        {8, "Insufficient memory"},
        {11, "Format invalid"},
        {15, "Invalid drive"},
        {19, "Disk write protected"},
        {21, "Drive not ready"},
        {23, "Data error (CRC error)"},
        {25, "Seek error"},
        {26, "Unknown media type"},
        {27, "Sector not found"},
        {29, "Write fault"},
        {31, "General failure"},
        {101, "Disk full"},
        {103, "Directory full"},
        {152, "No disk in drive"},
        {161, "CD-ROM drive not ready"},
        // Codes next to the table's and at its ends have only the default text.
        {1, "Unidentified error 1"},
        {6, "Unidentified error 6"},
        {7, "Unidentified error 7"},
        {9, "Unidentified error 9"},
        {10, "Unidentified error 10"},
        {102, "Unidentified error 102"},
        {150, "Unidentified error 150"},
        {154, "Unidentified error 154"},
        {255, "Unidentified error 255"},
    };
    std::vector<StopCase> cases;
    for (const Row& row : rows) {
        const uint8_t code = row.Code;
        cases.push_back({"DosError " + std::to_string(code), [code] { DosError(code); },
                         DosErrorText(row.Message), code});
    }
    // No DOS code 0 exists: it stands for a file that is not an image at all.
    cases.push_back(
        {"DosError 0", [] { DosError(0); }, InternalErrorText("Invalid MSA file"), 255});
    return cases;
}

std::vector<StopCase> AllStops() {
    std::vector<StopCase> all = UserStops();
    // The braced list lives until the loop ends, so taking its parts by reference is sound.
    for (const std::vector<StopCase>& part : {InternalErrors(), DosErrors()})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(StopRoutines, WriteTheirMessageAndClosingLinesAndEndWithTheirStatus) {
    for (const StopCase& stop : AllStops()) {
        SCOPED_TRACE(stop.Name);
        // Without this the screen would still hold the text of the stops before.
        Fake::Reset();
        // Compared as optionals, so an empty result cannot pass for any status.
        EXPECT_EQ(std::optional<uint8_t>(stop.Status), Runs::EndStatus(stop.Stop));
        // The expected text has no colour marks, so a stop that changed the colour would fail
        // here.
        EXPECT_EQ(stop.Text, Fake::ColouredScreen());
    }
}

// The refusals of a path name the limit of the system the program runs on.
TEST(StopRoutines, PathRefusalsNameTheLimitsOfTheHostsRules) {
    // Codes 8 and 9 now name 4095. Code 10 is repeated to show that its limit, 65535, does not
    // follow the path rules.
    const struct {
        uint8_t Code;
        const char* Message;
    } cases[] = {
        {8, "Image path too long, at most 4095 characters are accepted."},
        {9, "Image directory too long, at most 4095 characters are accepted."},
        {10, "Too many parameters, at most 65535 are accepted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        Fake::Reset();
        // Must follow the reset, after which codes 8 and 9 name 79 and 67.
        Fake::UsePathRules(Fake::HostPaths);
        EXPECT_EQ(std::optional<uint8_t>(255), Runs::EndStatus([&c] { InternalError(c.Code); }));
        EXPECT_EQ(InternalErrorText(c.Message), Fake::ColouredScreen());
    }
}

// A stop continues whatever line the cursor is on, and in its colour: no
// line end and no colour change come before the message.
TEST(StopRoutines, WriteAtTheCursorInTheColourInForce) {
    for (const StopCase& stop : AllStops()) {
        SCOPED_TRACE(stop.Name);
        Fake::Reset();
        Write("Process: 42%    Track:33   ");
        // Set after the text is written, so the mark [14] falls exactly between the old text and
        // the stop's message.
        SetColour(Yellow);
        EXPECT_EQ(std::optional<uint8_t>(stop.Status), Runs::EndStatus(stop.Stop));
        EXPECT_EQ("Process: 42%    Track:33   [14]" + stop.Text, Fake::ColouredScreen());
        // The stop does not put the colour back either: yellow is still in force when it has
        // ended.
        EXPECT_EQ(Yellow, Fake::CurrentColour());
    }
}

TEST(StopRoutines, TouchNoFileAndNoDrive) {
    for (const StopCase& stop : AllStops()) {
        SCOPED_TRACE(stop.Name);
        Fake::Reset();
        // The status is left unchecked here, as the first test covers it.
        Runs::EndStatus(stop.Stop);
        EXPECT_TRUE(Fake::OpenedPaths().empty());
        // Holds for the disk messages too: "Drive not ready" is only reported, and the drive is
        // not asked again.
        EXPECT_TRUE(Fake::BiosCalls().empty());
    }
}

} // namespace
