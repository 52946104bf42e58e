// The command line: the usage, hint and options texts, the switches and
// the drive argument, one parameter at a time and in whole runs.
#include "common/console_output.h"
#include "common/shared_state.h"
#include "control/command_line.h"
#include "control/program_driver.h"
#include "support/fake_platform.h"
#include "support/msa_writer.h"
#include "support/run_helpers.h"
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Runs::AfterBanner;
using Runs::DosErrorText;
using Runs::InternalErrorText;

const std::string UsageLines =
    "Usage  : KESTRIN [filename] ([drive:]) ([/option .. /option])\r\n\r\n";
// The hint has no line end: the program ends with the cursor behind it.
const std::string Hint = "Type[15] KESTRIN /H[7] for more details";
const std::string Options = "Options: /A Abort immediately if an error occurred\r\n"
                            "         /C Skip confirmation\r\n"
                            "         /V Verify each track after writing it\r\n"
                            "         /F Format each track before writing it\r\n"
                            "\r\n"
                            "Default floppy drive = A:\r\n";
const std::string InvalidDrive = InternalErrorText("Invalid drive, only A: and B: are accepted.");

// ---- usage, hint and options ----

TEST(Usage, ShowsTheHintOrTheOptionsAndEndsBeforeAnyFileOrDrive) {
    struct Case {
        const char* Tail;
        const std::string& Ending;
    };
    const Case cases[] = {
        {"", Hint},
        {" \t ", Hint}, // only separators: still no parameter
        {"/", Hint},
        {"/A", Hint},
        {"/a", Hint},
        {"/?", Hint},
        {"/x", Hint},
        {"/C GAME", Hint},
        {"//h", Hint}, // only the second character counts
        {"/h", Options},
        {"/H", Options},
        {"/Help", Options},
        {"/hx", Options},
        // The rest of the line is never looked at, not even a bad drive.
        {"/h x b:", Options},
        {"/x GAME C:", Hint},
        {"/H GAME C: /A", Options},
        // A host path from the root begins with a slash too.
        {"/home/me/disks/game.msa", Options},
        {"/tmp/game.msa", Hint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("tail \"") + c.Tail + "\"");
        Fake::Reset();
        EXPECT_EQ(0, Fake::RunProgram(c.Tail));
        EXPECT_EQ(UsageLines + c.Ending, AfterBanner());
        EXPECT_EQ(LightGrey, Fake::CurrentColour());
        EXPECT_TRUE(Fake::OpenedPaths().empty());
        EXPECT_TRUE(Fake::BiosCalls().empty());
        EXPECT_EQ(0, TargetDrive);
        EXPECT_EQ(0, AbortOnError);
        EXPECT_EQ(0, SkipConfirm);
    }
}

TEST(Usage, FirstParameterWithAMinusSignIsAnImagePath) {
    struct Case {
        const char* Tail;
        const char* Opened;
    };
    const Case cases[] = {
        {"-x", "-X.MSA"},
        {"-h", "-H.MSA"},
        {"-a B:", "-A.MSA"},
        {"-", "-.MSA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Tail);
        Fake::Reset();
        EXPECT_EQ(2, Fake::RunProgram(c.Tail));
        EXPECT_EQ(DosErrorText("File not found"), AfterBanner());
        EXPECT_EQ(std::vector<std::string>{c.Opened}, Fake::OpenedPaths());
        EXPECT_EQ(0, AbortOnError); // the image path is never a switch
    }
}

// ---- the host's command line ----

// On the host a first parameter with a further slash is a path from the
// root; every other one that begins with a slash is a switch, and shows
// exactly what it shows on DOS.
TEST(HostUsage, SwitchesShowWhatTheyShowOnDosAndRootedPathsAreImages) {
    const char* switches[] = {"/H", "/h", "/?", "/x", "/", "/A", "/Help", "/C", "/h\\x"};
    for (const char* typed : switches) {
        SCOPED_TRACE(typed);
        Fake::Reset();
        EXPECT_EQ(0, Fake::RunProgramWith({typed, "GAME"}));
        const std::string onDos = Fake::ColouredScreen();
        Fake::Reset();
        Fake::UsePathRules(Fake::HostPaths);
        EXPECT_EQ(0, Fake::RunProgramWith({typed, "GAME"}));
        EXPECT_EQ(onDos, Fake::ColouredScreen());
        EXPECT_TRUE(Fake::OpenedPaths().empty());
    }
    struct Case {
        const char* Typed;
        const char* Opened;
    };
    const Case paths[] = {
        {"/home/me/disks/game.msa", "/home/me/disks/GAME.MSA"},
        {"/tmp/game", "/tmp/GAME.MSA"},
        {"/H/game", "/H/GAME.MSA"},
        {"//", "//UNTITLED.MSA"},
        {"/x/", "/x/UNTITLED.MSA"},
    };
    for (const Case& c : paths) {
        SCOPED_TRACE(c.Typed);
        Fake::Reset();
        Fake::UsePathRules(Fake::HostPaths);
        EXPECT_EQ(2, Fake::RunProgramWith({c.Typed, "/A"}));
        EXPECT_EQ(DosErrorText("File not found"), AfterBanner());
        EXPECT_EQ(std::vector<std::string>{c.Opened}, Fake::OpenedPaths());
        EXPECT_EQ(1, AbortOnError);
    }
}

// -h and --help show the options as /H does and then where the host's drives
// are, --version the banner line alone; only on the host, where DOS takes them
// as image names.
TEST(HostUsage, LongOptionsOnTheHostAndImageNamesOnDos) {
    const std::string banner = "[15]Kestrin v.1.0b by R.V.\r\n";
    const std::string help = Runs::ColouredBanner + UsageLines + Options +
                             "\r\n"
                             "Drives : A: is $KESTRIN_DRIVE_A, default /dev/fd0\r\n"
                             "         B: is $KESTRIN_DRIVE_B, default /dev/fd1\r\n"
                             "More   : kestrin --version, man kestrin\r\n";
    struct Case {
        std::vector<std::string> Params;
        std::string HostScreen;
        const char* DosOpened;
    };
    const Case cases[] = {
        {{"-h"}, help, "-H.MSA"},
        {{"--help"}, help, "--HELP.MSA"},
        {{"--help", "C:"}, help, nullptr},
        {{"--version"}, banner, "--VERSIO.MSA"},
        {{"--version", "GAME", "/C"}, banner, "--VERSIO.MSA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Params[0] + " and " + std::to_string(c.Params.size() - 1) + " more");
        Fake::Reset();
        Fake::UsePathRules(Fake::HostPaths);
        EXPECT_EQ(0, Fake::RunProgramWith(c.Params));
        EXPECT_EQ(c.HostScreen, Fake::ColouredScreen());
        EXPECT_EQ(LightGrey, Fake::CurrentColour());
        EXPECT_TRUE(Fake::OpenedPaths().empty());
        if (c.DosOpened == nullptr) continue;
        Fake::Reset();
        EXPECT_EQ(2, Fake::RunProgramWith(c.Params));
        EXPECT_EQ(std::vector<std::string>{c.DosOpened}, Fake::OpenedPaths());
    }
    // Anything else that begins with a minus sign is an image path there too.
    for (const char* typed : {"-H", "-help", "--HELP", "--versions", "-x"}) {
        SCOPED_TRACE(typed);
        Fake::Reset();
        Fake::UsePathRules(Fake::HostPaths);
        EXPECT_EQ(2, Fake::RunProgramWith({typed}));
        EXPECT_EQ(1u, Fake::OpenedPaths().size());
    }
}

// ---- one parameter at a time ----

struct OptionSet {
    uint8_t Drive;
    uint8_t Abort;
    uint8_t Skip;
    uint8_t Verify = 0;
    uint8_t Format = 0;
    bool operator==(const OptionSet&) const = default;
};

std::ostream& operator<<(std::ostream& out, const OptionSet& o) {
    return out << "{drive " << int{o.Drive} << ", abort " << int{o.Abort} << ", skip "
               << int{o.Skip} << ", verify " << int{o.Verify} << ", format " << int{o.Format}
               << "}";
}

OptionSet CurrentOptions() {
    return {TargetDrive, AbortOnError, SkipConfirm, VerifyWrites, FormatTracks};
}

struct ParameterCase {
    uint16_t Index;
    const char* Text;
    OptionSet Before;
    OptionSet After;
    bool EndsWithInvalidDrive;
};

constexpr OptionSet Clear{0, 0, 0};
constexpr OptionSet OnB{1, 0, 0};
constexpr OptionSet Abort{0, 1, 0};
constexpr OptionSet Skip{0, 0, 1};
constexpr OptionSet Check{0, 0, 0, 1};
constexpr OptionSet Shape{0, 0, 0, 0, 1};
constexpr OptionSet All{1, 1, 1, 1, 1};

const ParameterCase ParameterCases[] = {
    // The drive, in second position only, exactly two characters, upper case.
    {2, "A:", OnB, Clear, false},
    {2, "B:", Clear, OnB, false},
    {2, "A:", Clear, Clear, false},
    {2, "b:", Clear, Clear, true},
    {2, "a:", OnB, OnB, true},
    {2, "C:", Clear, Clear, true},
    {2, "Z:", Clear, Clear, true},
    {2, "1:", Clear, Clear, true},
    {2, "::", Clear, Clear, true},
    {3, "B:", Clear, Clear, false},
    {3, "C:", Clear, Clear, false},
    {3, "b:", Clear, Clear, false},
    {4, "B:", Clear, Clear, false},
    {1, "B:", Clear, Clear, false},
    {2, "A:\\", OnB, OnB, false},
    {2, "B:\\", Clear, Clear, false},
    {2, "C:\\", Clear, Clear, false},
    {2, "A", OnB, OnB, false},
    {2, "B", Clear, Clear, false},
    {2, "BB", Clear, Clear, false},
    {2, "B;", Clear, Clear, false},
    {2, "GAME", Clear, Clear, false},
    // Switches: the sign, then only the first letter after it counts.
    {2, "/A", Clear, Abort, false},
    {2, "/a", Clear, Abort, false},
    {2, "-a", Clear, Abort, false},
    {2, "/Abort", Clear, Abort, false},
    {2, "/AC", Clear, Abort, false},
    {3, "-A", Clear, Abort, false},
    {2, "/A", Abort, Abort, false},
    {2, "/C", Clear, Skip, false},
    {2, "-c", Clear, Skip, false},
    {2, "/CONFIRM", Clear, Skip, false},
    {2, "/confirm", Clear, Skip, false},
    {2, "/CA", Clear, Skip, false},
    {5, "/c", Clear, Skip, false},
    {2, "/V", Clear, Check, false},
    {2, "-v", Clear, Check, false},
    {2, "/Verify", Clear, Check, false},
    {2, "/VA", Clear, Check, false},
    {2, "/AV", Clear, Abort, false},
    {4, "-V", Clear, Check, false},
    {2, "-V:", Clear, Check, false},
    {2, "/F", Clear, Shape, false},
    {2, "-f", Clear, Shape, false},
    {2, "/Format", Clear, Shape, false},
    {2, "/FV", Clear, Shape, false},
    {2, "/VF", Clear, Check, false},
    {3, "-F", Clear, Shape, false},
    // Anything else after a sign, and a lone sign, does nothing.
    {2, "/X", Clear, Clear, false},
    {2, "/H", Clear, Clear, false},
    {2, "/?", Clear, Clear, false},
    {2, "/B:", Clear, Clear, false},
    {2, "-C:", Clear, Skip, false},
    {2, "/", Clear, Clear, false},
    {2, "-", Clear, Clear, false},
    {2, "//A", Clear, Clear, false},
    {2, "-/C", Clear, Clear, false},
    // A switch only turns its option on.
    {2, "/X", All, All, false},
    {3, "/A", All, All, false},
    {2, "/C", {1, 1, 0, 1, 1}, All, false},
    {3, "/v", All, All, false},
    {2, "/V", {1, 1, 1, 0, 1}, All, false},
    {3, "-f", All, All, false},
    {2, "/F", {1, 1, 1, 1, 0}, All, false},
};

TEST(ParseParameter, SetsTheDriveAndTheSwitchesFromOneParameter) {
    for (const ParameterCase& c : ParameterCases) {
        SCOPED_TRACE("parameter " + std::to_string(c.Index) + " \"" + c.Text + "\"");
        Fake::Reset();
        TargetDrive = c.Before.Drive;
        AbortOnError = c.Before.Abort;
        SkipConfirm = c.Before.Skip;
        VerifyWrites = c.Before.Verify;
        FormatTracks = c.Before.Format;
        ParamIndex = c.Index;
        CurrentParam.Assign(c.Text);

        const std::optional<uint8_t> ended = Runs::EndStatus([] { ParseParameter(); });

        if (c.EndsWithInvalidDrive) {
            EXPECT_EQ(std::optional<uint8_t>(255), ended);
            EXPECT_EQ(InvalidDrive, Fake::ColouredScreen());
        } else {
            EXPECT_EQ(std::nullopt, ended);
            EXPECT_EQ("", Fake::ColouredScreen());
        }
        EXPECT_EQ(c.After, CurrentOptions());
    }
}

// ---- what is passed over ----

const std::string DriveRule = "the drive is A: or B:, as the second parameter";
const std::string SwitchRule = "the switches are /A, /C, /V and /F";
const std::string HelpRule = "/H shows the options only as the first parameter";

// A parameter that changes nothing is said to be ignored beside the screen,
// quoted as typed, with the rule it missed; one that acts is not mentioned,
// nor is the screen changed.
TEST(ParseParameter, SaysWhatItPassesOverAndWhy) {
    struct Case {
        uint16_t Index;
        std::string Text;
        std::string Rule; // empty: nothing said
    };
    const Case cases[] = {
        // The drive, and what is no drive.
        {2, "A:", ""},
        {2, "B:", ""},
        {3, "B:", DriveRule},
        {4, "A:", DriveRule},
        {2, "B", DriveRule},
        {2, "disk2", DriveRule},
        {2, "A:\\", DriveRule},
        {2, "", DriveRule},
        // Known switches, however spelt.
        {2, "/A", ""},
        {3, "-c", ""},
        {2, "/Verify", ""},
        {2, "/AC", ""},
        {2, "/F", ""},
        {3, "-format", ""},
        // Unknown letters and lone signs.
        {2, "/X", SwitchRule},
        {2, "-x", SwitchRule},
        {2, "/xYz", SwitchRule},
        {2, "/", SwitchRule},
        {3, "-", SwitchRule},
        {2, "//A", SwitchRule},
        {2, "/?", SwitchRule},
        {2, "/B:", SwitchRule},
        // Help, past the first parameter.
        {2, "/H", HelpRule},
        {3, "-h", HelpRule},
        {2, "/help", HelpRule},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("parameter " + std::to_string(c.Index) + " \"" + c.Text + "\"");
        Fake::Reset();
        ParamIndex = c.Index;
        CurrentParam.Assign(c.Text.c_str());
        EXPECT_EQ(std::nullopt, Runs::EndStatus([] { ParseParameter(); }));
        const std::vector<std::string> said =
            c.Rule.empty() ? std::vector<std::string>{}
                           : std::vector<std::string>{"\"" + c.Text + "\" ignored: " + c.Rule};
        EXPECT_EQ(said, Fake::ReasonLines());
        EXPECT_EQ("", Fake::ColouredScreen());
    }
    // A bad drive ends the program, and its message says it all.
    Fake::Reset();
    ParamIndex = 2;
    CurrentParam.Assign("b:");
    EXPECT_EQ(std::optional<uint8_t>(255), Runs::EndStatus([] { ParseParameter(); }));
    EXPECT_TRUE(Fake::ReasonLines().empty());
}

// The program's own rules stay: each of these writes drive A: as before, the
// screen as it was, and the lines beside it say what was passed over.
TEST(CommandLine, IgnoredParametersAreSaidAndTheRunIsAsBefore) {
    struct Case {
        std::vector<std::string> Params;
        std::vector<std::string> Said;
    };
    const Case cases[] = {
        {{"GAME", "B", "/C"}, {"\"B\" ignored: " + DriveRule}},
        {{"GAME", "/C", "B:"}, {"\"B:\" ignored: " + DriveRule}},
        {{"GAME", "disk2", "/C"}, {"\"disk2\" ignored: " + DriveRule}},
        {{"GAME", "/C", "/Q", "/H"},
         {"\"/Q\" ignored: " + SwitchRule, "\"/H\" ignored: " + HelpRule}},
    };
    const std::vector<uint8_t> image = BuildImage(MsaGeometry{9, 1, 0, 1}, false);
    Fake::Reset();
    Fake::AddFile("GAME.MSA", image);
    EXPECT_EQ(0, Fake::RunProgramWith({"GAME", "/C"}));
    const std::string screen = Fake::ColouredScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Params[1] + " " + c.Params[2]);
        Fake::Reset();
        Fake::AddFile("GAME.MSA", image);
        EXPECT_EQ(0, Fake::RunProgramWith(c.Params));
        EXPECT_EQ(screen, Fake::ColouredScreen());
        EXPECT_EQ(c.Said, Fake::ReasonLines());
        ASSERT_FALSE(Fake::BiosCalls().empty());
        for (const auto& call : Fake::BiosCalls()) EXPECT_EQ(0, LowByte(call.In.DX)) << "drive A:";
    }
}

// ---- more parameters than the program counts ----

std::vector<std::string> ManyParams(size_t count, const std::string& last) {
    std::vector<std::string> params(count, "/X");
    params.front() = "GAME";
    params.back() = last;
    return params;
}

// Past 65,535 parameters the program refuses the command line before it
// looks at any parameter: a 16-bit count would wrap, and switches be lost.
TEST(CommandLine, MoreParametersThanTheProgramCountsAreRefused) {
    const std::string refused =
        InternalErrorText("Too many parameters, at most 65535 are accepted.");
    for (size_t count : {65536u, 65537u, 70000u, 131073u}) {
        for (const PathRules& rules : {Fake::DosPaths, Fake::HostPaths}) {
            SCOPED_TRACE(std::to_string(count) + " parameters");
            Fake::Reset();
            Fake::UsePathRules(rules);
            EXPECT_EQ(255, Fake::RunProgramWith(ManyParams(count, "/C")));
            EXPECT_EQ(refused, AfterBanner());
            EXPECT_TRUE(Fake::OpenedPaths().empty());
            EXPECT_EQ(Clear, CurrentOptions());
        }
    }
    // Not even a first parameter that asks for the usage or the version is taken.
    for (const char* first : {"/H", "--version"}) {
        Fake::Reset();
        Fake::UsePathRules(Fake::HostPaths);
        std::vector<std::string> params = ManyParams(70000, "/C");
        params.front() = first;
        EXPECT_EQ(255, Fake::RunProgramWith(params));
        EXPECT_EQ(refused, AfterBanner());
    }
}

// Up to the limit every parameter is parsed, the last one too, and the loop
// ends there: the switch in position 65,535 skips the confirmation, so no
// key is asked for.
TEST(CommandLine, EveryParameterUpToTheLimitIsParsed) {
    for (size_t count : {65534u, 65535u}) {
        SCOPED_TRACE(std::to_string(count) + " parameters");
        Fake::Reset();
        Fake::AddFile("GAME.MSA", BuildImage(MsaGeometry{9, 1, 0, 1}, false));
        EXPECT_EQ(0, Fake::RunProgramWith(ManyParams(count, "/C")));
        EXPECT_EQ(1, SkipConfirm);
        EXPECT_EQ(0, Fake::KeysLeft());
    }
}

// ---- whole runs ----

// Every run names an image that does not exist, so after the parameters the
// program stops at the first opening; the options stay as parsed.
TEST(CommandLine, WholeRunsParseTheParametersInOrder) {
    const std::string notFound = DosErrorText("File not found");
    struct Case {
        const char* Tail;
        OptionSet After;
        bool EndsWithInvalidDrive;
        const char* Opened;
    };
    const Case cases[] = {
        {"game", Clear, false, "GAME.MSA"},
        {"game A:", Clear, false, "GAME.MSA"},
        {"game B:", OnB, false, "GAME.MSA"},
        {"game b:", Clear, true, nullptr},
        {"game a:", Clear, true, nullptr},
        {"game C:", Clear, true, nullptr},
        {"game /A B:", Abort, false, "GAME.MSA"},
        {"game /A C:", Abort, false, "GAME.MSA"},
        {"game C: /A", Clear, true, nullptr},
        {"game C: /A /C", Clear, true, nullptr},
        {"game A:\\", Clear, false, "GAME.MSA"},
        {"game A", Clear, false, "GAME.MSA"},
        {"game -c", Skip, false, "GAME.MSA"},
        {"game /CONFIRM", Skip, false, "GAME.MSA"},
        {"game /X", Clear, false, "GAME.MSA"},
        {"game /H", Clear, false, "GAME.MSA"},
        {"game /A /A", Abort, false, "GAME.MSA"},
        {"game /V", Check, false, "GAME.MSA"},
        {"game -v B:", Check, false, "GAME.MSA"},
        {"game B: /v /a -C", {1, 1, 1, 1}, false, "GAME.MSA"},
        {"game B: /v /f /a -C", All, false, "GAME.MSA"},
        {"game /F", Shape, false, "GAME.MSA"},
        {"game -format A:", Shape, false, "GAME.MSA"},
        {"game C: /F", Clear, true, nullptr},
        {"game C: /V", Clear, true, nullptr},
        {"game B: /c /a", {1, 1, 1}, false, "GAME.MSA"},
        {"game /a -C B:", {0, 1, 1}, false, "GAME.MSA"},
        {"game \t B: \t /a", {1, 1, 0}, false, "GAME.MSA"},
        {"game / - extra words", Clear, false, "GAME.MSA"},
        // The first parameter is the path even when it looks like a drive.
        {"B: game", Clear, false, "B:UNTITLED.MSA"},
        {"B: A:", Clear, false, "B:UNTITLED.MSA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("tail \"") + c.Tail + "\"");
        Fake::Reset();
        const uint8_t status = Fake::RunProgram(c.Tail);
        if (c.EndsWithInvalidDrive) {
            EXPECT_EQ(255, status);
            EXPECT_EQ(InvalidDrive, AfterBanner());
            EXPECT_TRUE(Fake::OpenedPaths().empty());
        } else {
            EXPECT_EQ(2, status);
            EXPECT_EQ(notFound, AfterBanner());
            EXPECT_EQ(std::vector<std::string>{c.Opened}, Fake::OpenedPaths());
        }
        EXPECT_TRUE(Fake::BiosCalls().empty());
        EXPECT_EQ(c.After, CurrentOptions());
    }
}

// The options are cleared at start-up, whatever the program-wide state held.
TEST(CommandLine, OptionsStartClearedBeforeAnyParameter) {
    Fake::Reset();
    TargetDrive = 1;
    AbortOnError = 1;
    SkipConfirm = 1;
    VerifyWrites = 1;
    FormatTracks = 1;
    CurrentParam.Assign("/A");
    EXPECT_EQ(2, Fake::RunProgram("game"));
    EXPECT_EQ(Clear, CurrentOptions());
    EXPECT_EQ(0, CurrentParam.Length);
}

} // namespace
