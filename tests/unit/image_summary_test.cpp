// The summary block and the confirmation prompt: exact text, colours and
// the handling of every kind of key.
#include "common/shared_state.h"
#include "console/image_summary.h"
#include "image/msa_format.h"
#include "support/fake_platform.h"
#include "support/msa_writer.h"
#include <gtest/gtest.h>
#include <string>

using namespace std::string_literals;

namespace {

// Checks the exact screen text of the image summary and the confirmation prompt at two levels.
// Some tests set the shared globals and call ShowImageSummary or ConfirmOperation directly; others
// run the whole program on an image placed in the fake file service. Each case calls Fake::Reset
// first, then sets up its state, files and keys, acts, and compares what the fake recorded. The
// whole-run tests also check the exit status, and some of them how often the image was opened and
// whether the BIOS was called.
const std::string Banner = "Kestrin v.1.0b by R.V.\r\n\r\n";
const std::string Prompt = "Confirm operation: (Y/N/[ESC]) ";
// A number in brackets marks a change of colour, while [ESC] is text of the prompt. With the marks
// taken out this is exactly Prompt, so the two must be changed together.
const std::string ColouredPrompt = "[14]Confirm operation:[7] ([15]Y[7]/[15]N[7]/[15][ESC][7]) ";

// Each value starts at column 19: "Sectors per track:" is 18 characters long and leaves no space,
// and the other labels are padded to that width. Both the direct test and a whole run compare with
// this block.
const std::string Disk1Summary = "File:             DISK1.MSA\r\n"
                                 "------------------------------\r\n"
                                 "Sides:            2\r\n"
                                 "Sectors per track:9\r\n"
                                 "First Track:      0\r\n"
                                 "Last Track:       79\r\n"
                                 "Compression:      No\r\n"
                                 "\r\n"
                                 "Extract to drive  A:\r\n";

// Works on the globals alone, with no image file and no keys. The nine lines count the dashes and
// the blank line; Verify and Format add one each, so the longest block here has eleven.
TEST(ImageSummary, ShowsTheNineLinesExactly) {
    struct Case {
        const char* Name;
        // Sides are held less one, so 1 is shown as "Sides: 2" and 0 as 1. The 16-bit width lets a
        // row carry 65535 sectors.
        uint16_t SidesMinusOne, Sectors, First, Last;
        // Drive 0 is shown as A: and 1 as B:.
        uint8_t Compressed, Drive;
        std::string Expected;
        // Verify and Format stand last and default to 0, so a row without these lines can end at
        // its expected text.
        uint8_t Verify = 0;
        uint8_t Format = 0;
    };
    const Case cases[] = {
        {"DISK1", 1, 9, 0, 79, 0, 0, Disk1Summary},
        // /V adds one line to the block.
        {"DISK1", 1, 9, 0, 79, 0, 0,
         "File:             DISK1.MSA\r\n"
         "------------------------------\r\n"
         "Sides:            2\r\n"
         "Sectors per track:9\r\n"
         "First Track:      0\r\n"
         "Last Track:       79\r\n"
         "Compression:      No\r\n"
         "Verify:           Yes\r\n"
         "\r\n"
         "Extract to drive  A:\r\n",
         1},
        {"EXTENDED", 1, 11, 0, 83, 1, 1,
         "File:             EXTENDED.MSA\r\n"
         "------------------------------\r\n"
         "Sides:            2\r\n"
         "Sectors per track:11\r\n"
         "First Track:      0\r\n"
         "Last Track:       83\r\n"
         "Compression:      Yes\r\n"
         "Verify:           Yes\r\n"
         "\r\n"
         "Extract to drive  B:\r\n",
         1},
        // /F adds one line after the Verify line, and alone after Compression.
        {"SHAPED", 1, 10, 0, 81, 1, 0,
         "File:             SHAPED.MSA\r\n"
         "------------------------------\r\n"
         "Sides:            2\r\n"
         "Sectors per track:10\r\n"
         "First Track:      0\r\n"
         "Last Track:       81\r\n"
         "Compression:      Yes\r\n"
         "Verify:           Yes\r\n"
         "Format:           Yes\r\n"
         "\r\n"
         "Extract to drive  A:\r\n",
         1, 1},
        {"SHAPED", 0, 9, 0, 79, 0, 1,
         "File:             SHAPED.MSA\r\n"
         "------------------------------\r\n"
         "Sides:            1\r\n"
         "Sectors per track:9\r\n"
         "First Track:      0\r\n"
         "Last Track:       79\r\n"
         "Compression:      No\r\n"
         "Format:           Yes\r\n"
         "\r\n"
         "Extract to drive  B:\r\n",
         0, 1},
        {"GAME", 0, 18, 10, 12, 1, 1,
         "File:             GAME.MSA\r\n"
         "------------------------------\r\n"
         "Sides:            1\r\n"
         "Sectors per track:18\r\n"
         "First Track:      10\r\n"
         "Last Track:       12\r\n"
         "Compression:      Yes\r\n"
         "\r\n"
         "Extract to drive  B:\r\n"},
        {"UNTITLED", 1, 20, 79, 79, 1, 0,
         "File:             UNTITLED.MSA\r\n"
         "------------------------------\r\n"
         "Sides:            2\r\n"
         "Sectors per track:20\r\n"
         "First Track:      79\r\n"
         "Last Track:       79\r\n"
         "Compression:      Yes\r\n"
         "\r\n"
         "Extract to drive  A:\r\n"},
        // Numbers are unsigned 16-bit words.
        {"X", 0, 65535, 0, 0, 0, 1,
         "File:             X.MSA\r\n"
         "------------------------------\r\n"
         "Sides:            1\r\n"
         "Sectors per track:65535\r\n"
         "First Track:      0\r\n"
         "Last Track:       0\r\n"
         "Compression:      No\r\n"
         "\r\n"
         "Extract to drive  B:\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Expected is compared with the whole screen, so nothing of the previous row may remain on
        // it.
        Fake::Reset();
        // The name is given without an extension; the ".MSA" in the expected line comes from the
        // code under test.
        ImageName.Assign(c.Name);
        ImageParams.SidesMinusOne = c.SidesMinusOne;
        ImageParams.SectorsPerTrack = c.Sectors;
        ImageParams.BytesPerSector = 512;
        ImageParams.FirstTrack = c.First;
        ImageParams.LastTrack = c.Last;
        ImageParams.Compressed = c.Compressed;
        TargetDrive = c.Drive;
        VerifyWrites = c.Verify;
        FormatTracks = c.Format;
        ShowImageSummary();
        EXPECT_EQ(c.Expected, Fake::Screen());
        // The block sets no colour of its own.
        EXPECT_EQ(c.Expected, Fake::ColouredScreen());
        // 7 is also the colour the prompt returns to after each highlighted key.
        EXPECT_EQ(7, Fake::CurrentColour());
    }
}

// On DOS the line shows the name alone; on the host, where the directory
// may be anything and the name long, the path the image was opened by, as
// the file service spells it.
TEST(ImageSummary, TheFileLineShowsThePathOpenedOnTheHost) {
    struct Case {
        const PathRules& Rules;
        std::vector<std::string> Params;
        // Where the image must lie for the run to find it: the directory as typed, the name in
        // capitals and the extension replaced, so "disks\game.dat" becomes "disks\GAME.MSA".
        std::string Opened;
        std::string Spelled; // the file service's spelling, when it has its own
        std::string FileLine;
    };
    // The first two rows pass the same parameter and differ in rules. The DOS row also has a
    // spelling set, which shows that the spelling does not reach the line there.
    const Case cases[] = {
        {Fake::DosPaths,
         {"disks\\game.dat"},
         "disks\\GAME.MSA",
         "disks/game.msa",
         "File:             GAME.MSA\r\n"},
        {Fake::HostPaths,
         {"disks\\game.dat"},
         "disks\\GAME.MSA",
         "",
         "File:             disks\\GAME.MSA\r\n"},
        {Fake::HostPaths,
         {"/home/me/old disks/spacegame_disk1.msa"},
         "/home/me/old disks/SPACEGAME_DISK1.MSA",
         "/home/me/old disks/spacegame_disk1.msa",
         "File:             /home/me/old disks/spacegame_disk1.msa\r\n"},
        {Fake::HostPaths,
         {"my game"},
         "MY GAME.MSA",
         "my game.msa",
         "File:             my game.msa\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Params[0]);
        Fake::Reset();
        Fake::UsePathRules(c.Rules);
        Fake::AddFile(c.Opened, BuildImage(MsaGeometry{9, 1, 0, 1}, false));
        // An empty Spelled leaves the service without a spelling of its own, and the line must
        // then show the path as it was opened.
        if (!c.Spelled.empty()) Fake::SpellOpenedPath(c.Opened, c.Spelled);
        std::vector<std::string> params = c.Params;
        // /C skips the confirmation, so the run reaches its end with no key queued.
        params.push_back("/C");
        EXPECT_EQ(0, Fake::RunProgramWith(params));
        const std::string screen = Fake::Screen();
        // The blank line before and the dashes after pin down the complete line, so a path with
        // anything added at its end would not match.
        EXPECT_NE(std::string::npos, screen.find("\r\n\r\n" + c.FileLine + "----")) << screen;
    }
}

// The summary as a run shows it, from the image's header and pre-scan.
TEST(ImageSummary, ShowsWhatTheFirstPassFound) {
    struct Case {
        const char* CommandTail;
        const char* Path;
        Bytes Image;
        std::string Summary;
    };
    // The geometry reads sectors, sides less one, first track, last track. {10, 0, 2, 41} thus
    // gives 10 sectors, 1 side and tracks 2 to 41, and BuildImage's second argument decides the
    // Compression line.
    const Case cases[] = {
        {"disk1", "DISK1.MSA", BuildImage(MsaGeometry{9, 1, 0, 79, MsaId}, false), Disk1Summary},
        {"game.dsk B:", "GAME.MSA", BuildImage(MsaGeometry{10, 0, 2, 41, MsaId}, true),
         "File:             GAME.MSA\r\n"
         "------------------------------\r\n"
         "Sides:            1\r\n"
         "Sectors per track:10\r\n"
         "First Track:      2\r\n"
         "Last Track:       41\r\n"
         "Compression:      Yes\r\n"
         "\r\n"
         "Extract to drive  B:\r\n"},
        {"ext /v", "EXT.MSA", BuildImage(MsaGeometry{9, 1, 0, 82, MsaId}, true),
         "File:             EXT.MSA\r\n"
         "------------------------------\r\n"
         "Sides:            2\r\n"
         "Sectors per track:9\r\n"
         "First Track:      0\r\n"
         "Last Track:       82\r\n"
         "Compression:      Yes\r\n"
         "Verify:           Yes\r\n"
         "\r\n"
         "Extract to drive  A:\r\n"},
        {"ext -F /V", "EXT.MSA", BuildImage(MsaGeometry{10, 1, 0, 82, MsaId}, false),
         "File:             EXT.MSA\r\n"
         "------------------------------\r\n"
         "Sides:            2\r\n"
         "Sectors per track:10\r\n"
         "First Track:      0\r\n"
         "Last Track:       82\r\n"
         "Compression:      No\r\n"
         "Verify:           Yes\r\n"
         "Format:           Yes\r\n"
         "\r\n"
         "Extract to drive  A:\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.CommandTail);
        Fake::Reset();
        Fake::AddFile(c.Path, c.Image);
        // N stops the run right after the summary, so the full screen can be compared without any
        // progress text.
        Fake::QueueKeys("N");
        EXPECT_EQ(1, Fake::RunProgram(c.CommandTail));
        EXPECT_EQ(Banner + c.Summary + Prompt + "N\r\nOperation aborted.\r\n\r\n", Fake::Screen());
        // Declined: the image is not opened again and the drive never touched.
        EXPECT_EQ(1u, Fake::OpenedPaths().size());
        EXPECT_TRUE(Fake::BiosCalls().empty());
    }
}

// ---- the confirmation ----

enum class Outcome { Yes, No, Terminated };

TEST(Confirmation, KeysAreHandledAsTheyCome) {
    struct Case {
        const char* Name;
        // An extended key takes two characters, 0 and then its scan code. Rows holding one need
        // the s suffix, since a plain literal would be cut off at the 0.
        std::string Keys;
        Outcome Result;
        std::string AfterPrompt; // with its colour marks
        size_t KeysLeft;
        // Set for rows where ExtendedKey is not compared at the end.
        bool Extended; // an extended key was read
    };
    // The answer is echoed as a capital in colour 15, even for a lower-case key. No [7] follows in
    // the text; the return to 7 is checked through CurrentColour.
    const std::string yes = "[15]Y\r\n";
    const std::string no = "[15]N\r\n";
    // ESC is not echoed: the message follows the prompt directly, still in colour 7.
    const std::string terminated = "Program terminated.\r\n\r\n";
    // In "\0Ny" the N belongs to the extended key and must be dropped, so y answers Yes; read as a
    // plain key it would give No. In "q nY" the q and the space are ignored, n answers, and Y is
    // the one key left.
    const Case cases[] = {
        {"Y", "Y", Outcome::Yes, yes, 0, false},
        {"lower-case y", "y", Outcome::Yes, yes, 0, false},
        {"N", "N", Outcome::No, no, 0, false},
        {"lower-case n", "n", Outcome::No, no, 0, false},
        {"Enter and space are ignored", "\r \r\nY", Outcome::Yes, yes, 0, false},
        {"other keys are ignored",
         "a1?\tj\b\x7F"
         "Z\xFFn",
         Outcome::No, no, 0, false},
        {"an extended key whose scan code reads as N", "\0Ny"s, Outcome::Yes, yes, 0, true},
        {"an extended key whose scan code reads as Y", "\0Yn"s, Outcome::No, no, 0, true},
        {"an extended key whose scan code reads as ESC", "\0\x1BY"s, Outcome::Yes, yes, 0, true},
        {"cursor keys, then n", "\0H\0P\0Kn"s, Outcome::No, no, 0, true},
        {"keys typed after the answer stay unread", "YN\x1B", Outcome::Yes, yes, 2, false},
        {"the first acceptable key typed ahead answers", "q nY", Outcome::No, no, 1, false},
        {"ESC", "\x1B", Outcome::Terminated, terminated, 0, false},
        {"ESC after ignored keys", "x \x1BY", Outcome::Terminated, terminated, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake::Reset();
        Fake::QueueKeys(c.Keys);
        // Q is no possible answer, so a LastKey that was never written fails the check below.
        LastKey = 'Q';
        ExtendedKey = 0x99; // both start again at 0
        Outcome outcome;
        try {
            // ESC does not come back as false: it ends the program, which arrives here as a
            // ProgramEnded exception. False therefore means N alone.
            outcome = ConfirmOperation() ? Outcome::Yes : Outcome::No;
        } catch (const ProgramEnded& ended) {
            EXPECT_EQ(1, ended.Status);
            outcome = Outcome::Terminated;
        }
        EXPECT_EQ(c.Result, outcome);
        EXPECT_EQ(ColouredPrompt + c.AfterPrompt, Fake::ColouredScreen());
        EXPECT_EQ(7, Fake::CurrentColour());
        EXPECT_EQ(c.KeysLeft, Fake::KeysLeft());
        // LastKey holds the capital even when y or n was typed; 27 is the code of ESC.
        const char lastKey = c.Result == Outcome::Yes ? 'Y' : c.Result == Outcome::No ? 'N' : 27;
        EXPECT_EQ(lastKey, LastKey);
        // Without an extended key the 0x99 set above must have been cleared.
        if (!c.Extended) {
            EXPECT_EQ(0, ExtendedKey);
        }
    }
}

// The queued N would turn the answer into No if it were read. The true result and the one key left
// show that the keyboard was not consulted.
TEST(Confirmation, SkippedWithoutPromptOrKeyWhenAskedTo) {
    Fake::Reset();
    SkipConfirm = 1;
    Fake::QueueKeys("N");
    EXPECT_TRUE(ConfirmOperation());
    EXPECT_EQ("", Fake::ColouredScreen());
    EXPECT_EQ(1u, Fake::KeysLeft());
}

// Where each answer leaves the run.
TEST(Confirmation, AnswersInAWholeRun) {
    const std::string summary = "File:             DISK1.MSA\r\n"
                                "------------------------------\r\n"
                                "Sides:            1\r\n"
                                "Sectors per track:9\r\n"
                                "First Track:      0\r\n"
                                "Last Track:       0\r\n"
                                "Compression:      No\r\n"
                                "\r\n"
                                "Extract to drive  A:\r\n";
    // Each progress text starts with a carriage return and so overwrites the one before. With a
    // single side to write, the figure goes straight from 00% to 100%.
    const std::string written =
        "\r\n\rProcess: 00%    Track:0   \rProcess: 100%    Track:0   Operation successful.\r\n";
    const struct {
        const char* Name;
        const char* CommandTail;
        const char* Keys;
        uint8_t Status;
        std::string AfterSummary;
        // A run that goes ahead opens the image twice, first for the summary and again to write
        // it; a declined one stops at the first opening.
        size_t Openings;
        size_t Writes;
    } cases[] = {
        {"Y", "disk1", "Y", 0, Prompt + "Y\r\n" + written, 2, 1},
        {"N", "disk1", "N", 1, Prompt + "N\r\nOperation aborted.\r\n\r\n", 1, 0},
        {"ESC", "disk1", "\x1B", 1, Prompt + "Program terminated.\r\n\r\n", 1, 0},
        {"/C", "disk1 /C", "", 0, written, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake::Reset();
        // One side and the single track 0 make one write of 9 sectors, hence the 1 in the Writes
        // column.
        Fake::AddFile("DISK1.MSA", BuildImage(MsaGeometry{9, 0, 0, 0, MsaId}, false));
        Fake::QueueKeys(c.Keys);
        // N and ESC both end with status 1; only the text after the prompt tells them apart.
        EXPECT_EQ(c.Status, Fake::RunProgram(c.CommandTail));
        EXPECT_EQ(Banner + summary + c.AfterSummary, Fake::Screen());
        EXPECT_EQ(c.Openings, Fake::OpenedPaths().size());
        // 03h is the BIOS function that writes sectors.
        EXPECT_EQ(c.Writes, Fake::BiosCallsOf(0x03).size());
        // No writes alone would still allow a reset or a status query, so a declined run must show
        // no BIOS call of any kind.
        if (c.Writes == 0) {
            EXPECT_TRUE(Fake::BiosCalls().empty());
        }
    }
}

} // namespace
