// The driver: the defaults, the order of the operation's steps, where each
// way of ending a run leaves its text, the writes of every track side in
// image order, the same-drive rule and the verdict.
#include "common/shared_state.h"
#include "control/program_driver.h"
#include "floppy/bios_disk.h"
#include "image/msa_format.h"
#include "support/fake_platform.h"
#include "support/msa_writer.h"
#include "support/run_helpers.h"
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Runs::AfterBanner;
using Runs::DosErrorText;
using Runs::InternalErrorText;

// Numbers in brackets mark a change of text colour in the recorded screen, while [ESC] is part of
// the question itself.
const std::string Prompt = "[14]Confirm operation:[7] ([15]Y[7]/[15]N[7]/[15][ESC][7]) ";
const std::string YesEcho = "[15]Y\r\n[7]";
// Answers are used up in call order, so the number of Written entries queued ahead of
// SectorNotFound decides which track side fails.
constexpr BiosAnswer Written{false, 0, 9};
constexpr BiosAnswer SectorNotFound{true, 0x04, 0};

MsaGeometry Geometry(uint16_t sectors, uint16_t sidesMinusOne, uint16_t first, uint16_t last) {
    return MsaGeometry{sectors, sidesMinusOne, first, last, MsaId};
}

// The text stops at the drive line. The empty line that parts it from the progress line is added
// by the caller, because a run can end before it, as the tests of the second opening show. Packed
// is passed apart since the geometry says nothing of it; SidesMinusOne 1 prints as 2.
std::string Summary(const std::string& file, const MsaGeometry& g, bool packed, char drive) {
    return "File:             " + file + "\r\n" + "------------------------------\r\n" +
           "Sides:            " + std::to_string(g.SidesMinusOne + 1) + "\r\n" +
           "Sectors per track:" + std::to_string(g.SectorsPerTrack) + "\r\n" +
           "First Track:      " + std::to_string(g.FirstTrack) + "\r\n" +
           "Last Track:       " + std::to_string(g.LastTrack) + "\r\n" +
           "Compression:      " + (packed ? "Yes" : "No") + "\r\n" + "\r\n" + "Extract to drive  " +
           drive + ":\r\n";
}

// Pads to two digits at the least, so 0 becomes 00 while 50 stays. The text opens with a carriage
// return and has no line feed, so successive lines stand directly one after the other in the
// expected screen.
std::string Progress(int percent, int track) {
    const std::string digits = std::to_string(percent);
    return "\rProcess: " + (digits.size() < 2 ? "0" + digits : digits) +
           "%    Track:" + std::to_string(track) + "   ";
}

std::vector<uint8_t> FunctionsCalled() {
    std::vector<uint8_t> functions;
    for (const BiosCall& call : Fake::BiosCalls()) functions.push_back(call.Function());
    return functions;
}

size_t Count(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// ---- the parts of the driver on their own ----

TEST(Driver, SetDefaultsGivesTheStandardDiskette) {
    Fake::Reset();
    // Left-over values stand in the parameters first, so that a field SetDefaults did not set
    // would show, such as LastTrack staying off 79.
    ImageParams = {1, 2, 3, 4, 5, 6, 7};
    SetDefaults();
    EXPECT_EQ(0, ImageParams.FirstTrack);
    EXPECT_EQ(79, ImageParams.LastTrack);
    EXPECT_EQ(1, ImageParams.SidesMinusOne);
    EXPECT_EQ(9, ImageParams.SectorsPerTrack);
    EXPECT_EQ(512, ImageParams.BytesPerSector);
    // One track side of the defaults: 9 sectors of 512 bytes make 4608.
    EXPECT_EQ(4608, ImageParams.RecordLength);
    EXPECT_EQ(0, ImageParams.Compressed);
}

// Calls the operation without a command line, so the image name and SkipConfirm are set by hand.
// An empty image returns false to the caller instead of ending the program.
TEST(Driver, RunOperationTellsWhetherTheOperationCompleted) {
    struct Case {
        const char* Name;
        Bytes Image;
        bool Completes;
    };
    const Case cases[] = {
        {"empty image", {}, false},
        {"one-track image", BuildImage(Geometry(9, 0, 0, 0), false), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake::Reset();
        Fake::AddFile("GAME.MSA", c.Image);
        // The name goes in without its extension; finding GAME.MSA depends on the operation adding
        // it.
        ImageName.Assign("GAME");
        SkipConfirm = 1;
        Completed = 1; // left over: the run must not take it for its own
        EXPECT_EQ(c.Completes, RunOperation());
        EXPECT_EQ(c.Completes ? 1 : 0, Completed);
    }
}

// ---- complete runs ----

TEST(Driver, CompleteRunShowsSummaryConfirmationProgressAndVerdict) {
    const MsaGeometry g = Geometry(9, 0, 0, 1);
    // The leading [7] ends the colour of the echoed key. The /C row echoes no key, so it drops
    // these three characters with substr(3).
    const std::string writing = "[7]\r\n" + Progress(0, 0) + Progress(50, 1) +
                                "\rProcess: 100%    Track:1   Operation successful.\r\n";
    struct Case {
        const char* Tail;
        const char* Keys;
        std::string Screen;
    };
    const Case cases[] = {
        {"game", "Y", Summary("GAME.MSA", g, false, 'A') + Prompt + "[15]Y\r\n" + writing},
        // Other keys are passed over; a lower-case y is echoed in upper case.
        {"game", "x\ry", Summary("GAME.MSA", g, false, 'A') + Prompt + "[15]Y\r\n" + writing},
        {"game /C", "", Summary("GAME.MSA", g, false, 'A') + writing.substr(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Tail);
        Fake::Reset();
        Fake::AddFile("GAME.MSA", BuildImage(g, false));
        Fake::QueueKeys(c.Keys);
        EXPECT_EQ(0, Fake::RunProgram(c.Tail));
        EXPECT_EQ(c.Screen, AfterBanner());
        EXPECT_EQ(0u, Fake::KeysLeft());
        // The file is opened once for the summary and again for the tracks, so a run makes two
        // passes over the image.
        EXPECT_EQ((std::vector<std::string>{"GAME.MSA", "GAME.MSA"}), Fake::OpenedPaths());
        EXPECT_FALSE(Fake::FileIsOpen());
        EXPECT_EQ(2u, Fake::BiosCallsOf(WriteDiskSectors).size());
    }
}

// Every track side goes over in image order, each in one call of all its
// sectors from sector 1, after the two disk checks.
TEST(Driver, WritesEveryTrackSideInImageOrder) {
    struct Case {
        const char* Name;
        MsaGeometry Geometry;
        bool Packed;
    };
    const Case cases[] = {
        {"two sides, tracks 0 to 79", Geometry(9, 1, 0, 79), false},
        {"two sides, tracks 0 to 79, packed", Geometry(9, 1, 0, 79), true},
        {"one side, tracks 0 to 79", Geometry(9, 0, 0, 79), false},
        {"one side, tracks 10 to 19, packed", Geometry(9, 0, 10, 19), true},
        {"two sides, track 5 alone", Geometry(9, 1, 5, 5), false},
        {"two sides of 10 sectors", Geometry(10, 1, 0, 1), false},
        {"one side of 18 sectors, packed", Geometry(18, 0, 78, 79), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const MsaGeometry& g = c.Geometry;
        Fake::Reset();
        Fake::AddFile("GAME.MSA", BuildImage(g, c.Packed));
        EXPECT_EQ(0, Fake::RunProgram("game /C"));

        struct Side {
            uint16_t Track, Head;
        };
        std::vector<Side> expected;
        for (uint16_t track = g.FirstTrack; track <= g.LastTrack; ++track)
            for (uint16_t head = 0; head <= g.SidesMinusOne; ++head)
                expected.push_back({track, head});

        // Nothing is queued for GetDiskType here, and then no change-line check follows; the
        // same-drive test queues answers that bring one in.
        std::vector<uint8_t> functions{GetDiskType, GetDiskStatus};
        functions.insert(functions.end(), expected.size(), WriteDiskSectors);
        EXPECT_EQ(functions, FunctionsCalled());

        const std::vector<BiosCall> writes = Fake::BiosCallsOf(WriteDiskSectors);
        // Stops on a different count, since the loop below indexes expected by the number of
        // writes.
        ASSERT_EQ(expected.size(), writes.size());
        Bytes written;
        for (size_t i = 0; i < writes.size(); ++i) {
            SCOPED_TRACE("write " + std::to_string(i));
            // In the BIOS disk write CH holds the track, CL the first sector, DH the head, DL the
            // drive and AL the number of sectors.
            const BiosRegisters& in = writes[i].In;
            EXPECT_EQ(expected[i].Track, HighByte(in.CX));
            EXPECT_EQ(1, LowByte(in.CX));
            EXPECT_EQ(expected[i].Head, HighByte(in.DX));
            EXPECT_EQ(0, LowByte(in.DX));
            EXPECT_EQ(g.SectorsPerTrack, LowByte(in.AX));
            written.insert(written.end(), writes[i].Data.begin(), writes[i].Data.end());
        }
        EXPECT_EQ(ExpectedTracks(g), written);

        // The progress line once per track, not per side, and once at the end.
        const size_t tracks = g.LastTrack - g.FirstTrack + 1u;
        // Eighty tracks on two sides thus give 160 writes but 81 lines.
        EXPECT_EQ(tracks + 1, Count(Fake::Screen(), "\rProcess: "));
    }
}

TEST(Driver, ProgressLineCountsEightyTracksAndEndsAtOneHundred) {
    const MsaGeometry g = Geometry(9, 1, 0, 79);
    Fake::Reset();
    Fake::AddFile("GAME.MSA", BuildImage(g, true));
    EXPECT_EQ(0, Fake::RunProgram("game /C"));
    std::string lines;
    // Whole-number division gives the digits expected here: track 79 is 7900 / 80 = 98, so 100
    // comes from the final line alone.
    for (int track = 0; track <= 79; ++track) lines += Progress(track * 100 / 80, track);
    lines += "\rProcess: 100%    Track:79   Operation successful.\r\n";
    EXPECT_EQ(Summary("GAME.MSA", g, true, 'A') + "\r\n" + lines, AfterBanner());
}

// ---- runs that end in "Operation failed." ----

TEST(Driver, ImageShorterThanItsHeaderFailsRightAfterTheBanner) {
    const Bytes header = HeaderBytes(Geometry(9, 1, 0, 79));
    for (size_t size = 0; size < MsaHeaderSize; ++size) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        Fake::Reset();
        Fake::AddFile("GAME.MSA", Bytes(header.begin(), header.begin() + size));
        Fake::QueueKeys("Y");
        ImageParams = {1, 2, 3, 4, 5, 6, 7};
        EXPECT_EQ(2, Fake::RunProgram("game"));
        EXPECT_EQ("Operation failed.\r\n", AfterBanner());
        EXPECT_EQ(std::vector<std::string>{"GAME.MSA"}, Fake::OpenedPaths());
        EXPECT_TRUE(Fake::BiosCalls().empty());
        EXPECT_EQ(1u, Fake::KeysLeft()); // no question was asked
        // The defaults were set before the header was read.
        EXPECT_EQ(79, ImageParams.LastTrack);
        EXPECT_EQ(4608, ImageParams.RecordLength);
    }
}

// The image changes between the two passes: the first sees a whole image,
// the second what the case says. Whatever ends the run there stands below
// the confirmation, before the empty line and before any disk call.
TEST(Driver, SecondOpeningEndsBelowTheConfirmation) {
    const MsaGeometry g = Geometry(9, 0, 0, 1);
    const Bytes image = BuildImage(g, false);
    const std::string summary = Summary("GAME.MSA", g, false, 'A');
    struct Case {
        const char* Name;
        const char* Tail;
        // Called when the image is opened for the second time; it changes what that opening, or
        // the reads after it, will meet.
        std::function<void()> SecondOpening;
        uint8_t Status;
        std::string Screen;
    };
    const Case cases[] = {
        {"nothing after the header", "game",
         [] { Fake::AddFile("GAME.MSA", HeaderBytes(Geometry(9, 0, 0, 1))); }, 2,
         summary + Prompt + YesEcho + "Operation failed.\r\n"},
        {"nothing after the header, no question", "game /C",
         [] { Fake::AddFile("GAME.MSA", HeaderBytes(Geometry(9, 0, 0, 1))); }, 2,
         summary + "Operation failed.\r\n"},
        {"open refused", "game", [] { Fake::FailOpen("GAME.MSA", 5); }, 5,
         summary + Prompt + YesEcho + DosErrorText("Access denied (File write protected)")},
        {"header read fails", "game", [] { Fake::FailReadAt("GAME.MSA", 0, 152); }, 152,
         summary + Prompt + YesEcho + DosErrorText("No disk in drive")},
        {"header cut short", "game",
         [] {
             // Four bytes of a ten-byte header. In this pass that is an invalid file with status
             // 255, not the plain failure with status 2 that a short header gives in the first
             // pass.
             Fake::AddFile("GAME.MSA", Bytes{0x0E, 0x0F, 0, 9});
         },
         255, summary + Prompt + YesEcho + InternalErrorText("Invalid MSA file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake::Reset();
        Fake::AddFile("GAME.MSA", image);
        Fake::OnOpen("GAME.MSA", [&c](unsigned opening) {
            // The first opening must still find the whole image, or the run would fail before the
            // summary. The reference to c stays valid because the run ends within the same turn of
            // the loop.
            if (opening == 2) c.SecondOpening();
        });
        // The /C row asks no question and leaves this key unread, so the number of keys left is
        // not checked here.
        Fake::QueueKeys("Y");
        // A DOS error ends the run with its own number, 5 or 152 here; an internal error gives 255
        // and a failed operation 2.
        EXPECT_EQ(c.Status, Fake::RunProgram(c.Tail));
        EXPECT_EQ(c.Screen, AfterBanner());
        EXPECT_EQ(2u, Fake::OpenedPaths().size());
        EXPECT_TRUE(Fake::BiosCalls().empty());
    }
}

// A side the user let go unwritten means the image is not on the diskette.
TEST(Driver, IgnoredTrackSideEndsAsFailed) {
    const MsaGeometry g = Geometry(9, 0, 0, 1);
    Fake::Reset();
    Fake::AddFile("GAME.MSA", BuildImage(g, false));
    Fake::QueueBiosAnswer(WriteDiskSectors, Written);
    // Four failures use up the attempts made on one side before the user is asked; with the single
    // write of track 0 that makes the 5 calls checked below.
    for (int attempt = 0; attempt < 4; ++attempt)
        Fake::QueueBiosAnswer(WriteDiskSectors, SectorNotFound);
    Fake::QueueKeys("I");
    EXPECT_EQ(2, Fake::RunProgram("game /C"));
    // The last line reaches 100% because the loop went on to its end after the I; only the verdict
    // and status 2 tell that a side is missing.
    EXPECT_EQ(Summary("GAME.MSA", g, false, 'A') + "\r\n" + Progress(0, 0) + Progress(50, 1) +
                  "\r\nSector not found while writing track 1, sector 1.\r\n"
                  "Abort, Retry or Ignore? ([15]A[7]/[15]R[7]/[15]I[7]) [15]I[7]\r\n"
                  "\rProcess: 100%    Track:1   Operation failed.\r\n",
              AfterBanner());
    EXPECT_EQ(5u, Fake::BiosCallsOf(WriteDiskSectors).size());
    EXPECT_FALSE(Fake::FileIsOpen());
}

// ---- runs the user or a fault stops ----

TEST(Driver, ConfirmationDeclinedStopsBeforeTheSecondOpening) {
    const MsaGeometry g = Geometry(9, 1, 0, 79);
    const std::string summary = Summary("GAME.MSA", g, false, 'A');
    struct Case {
        const char* Keys;
        std::string Screen;
    };
    // A refusal is echoed in upper case, and the space before n is passed over; escape is not
    // echoed and brings its own text. All three give status 1.
    const Case cases[] = {
        {"N", summary + Prompt + "[15]N\r\n[7]Operation aborted.\r\n\r\n"},
        {" n", summary + Prompt + "[15]N\r\n[7]Operation aborted.\r\n\r\n"},
        {"\x1b", summary + Prompt + "Program terminated.\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Keys);
        Fake::Reset();
        Fake::AddFile("GAME.MSA", BuildImage(g, false));
        Fake::QueueKeys(c.Keys);
        EXPECT_EQ(1, Fake::RunProgram("game"));
        EXPECT_EQ(c.Screen, AfterBanner());
        EXPECT_EQ(std::vector<std::string>{"GAME.MSA"}, Fake::OpenedPaths());
        EXPECT_TRUE(Fake::BiosCalls().empty());
    }
}

// A stop in the track loop continues the progress line of the track whose
// side it met: the line is drawn before that track's sides are handled.
TEST(Driver, StopDuringTheTrackLoopContinuesTheProgressLine) {
    const MsaGeometry twoSides = Geometry(9, 1, 0, 1);
    const MsaGeometry oneSide = Geometry(9, 0, 0, 2);
    // Put together by hand so that track 1 can be broken: its run already fills the 4608 bytes and
    // the literal is left over. The summary still says Yes for compression although track 0 is
    // stored plain. The :: before Run is needed because the test class inherits a member of that
    // name from testing::Test.
    const Bytes brokenSecondTrack = Concat({HeaderBytes(oneSide), Record(TrackContents(0, 0, 4608)),
                                            Record(PackedData({::Run(0x11, 4608), Literal(0x22)})),
                                            Record(TrackContents(2, 0, 4608))});
    struct Case {
        const char* Name;
        Bytes Image;
        std::string Summary;
        // Answers for the writes in order: in the first row three successes cover track 0 and side
        // 0 of track 1, then four failures fall on side 1, which makes 7 calls. An empty list
        // leaves the fake's own answer, with which the write of track 0 goes through.
        std::vector<BiosAnswer> Writes;
        uint8_t Status;
        std::string Loop;
        size_t WriteCalls;
    };
    const Case cases[] = {
        {"unrecoverable write with /A on track 1, side 1",
         BuildImage(twoSides, false),
         Summary("GAME.MSA", twoSides, false, 'A'),
         {Written, Written, Written, SectorNotFound, SectorNotFound, SectorNotFound,
          SectorNotFound},
         1,
         Progress(0, 0) + Progress(50, 1) + "Operation aborted.\r\n\r\n",
         7},
        {"broken packed record of track 1",
         brokenSecondTrack,
         Summary("GAME.MSA", oneSide, true, 'A'),
         {},
         255,
         Progress(0, 0) + Progress(33, 1) +
             InternalErrorText("Checksum error, uncompression failed."),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake::Reset();
        Fake::AddFile("GAME.MSA", c.Image);
        for (const BiosAnswer& answer : c.Writes) Fake::QueueBiosAnswer(WriteDiskSectors, answer);
        // With /A an unrecoverable write aborts the run with no question, so no key is queued. The
        // second row stops on its broken record and meets no failing write.
        EXPECT_EQ(c.Status, Fake::RunProgram("game /C /A"));
        EXPECT_EQ(c.Summary + "\r\n" + c.Loop, AfterBanner());
        EXPECT_EQ(c.WriteCalls, Fake::BiosCallsOf(WriteDiskSectors).size());
    }
}

// ---- the same-drive rule ----

// An image on the target drive moves the target to the other drive: the
// summary, the disk checks and every write then use it. Only a drive prefix
// names the image's drive, in either case.
TEST(Driver, ImageOnTheTargetDriveMovesTheTargetForTheWholeRun) {
    const MsaGeometry g = Geometry(9, 1, 0, 0);
    struct Case {
        const char* Tail;
        // The directory is kept as typed, while the name is in upper case with .MSA added; a drive
        // alone falls back to UNTITLED.MSA.
        const char* Path;
        uint8_t Drive;
    };
    // Only a single letter followed by a colon counts as a drive. With b:game B: the target B
    // equals the image's drive and becomes A, or 0. AB:game and B\GAME have no such prefix, so the
    // target stays as asked.
    const Case cases[] = {
        {"game", "GAME.MSA", 0},
        {"game B:", "GAME.MSA", 1},
        {"a:game", "a:GAME.MSA", 1},
        {"A:game", "A:GAME.MSA", 1},
        {"a:\\game", "a:\\GAME.MSA", 1},
        {"A:\\disks\\game", "A:\\disks\\GAME.MSA", 1},
        {"a:", "a:UNTITLED.MSA", 1},
        {"b:game B:", "b:GAME.MSA", 0},
        {"B:\\game B:", "B:\\GAME.MSA", 0},
        {"a:game B:", "a:GAME.MSA", 1},
        {"b:game", "b:GAME.MSA", 0},
        {"c:\\game", "c:\\GAME.MSA", 0},
        {"BACKUP\\GAME B:", "BACKUP\\GAME.MSA", 1},
        {"B\\GAME B:", "B\\GAME.MSA", 1},
        {"AB:game", "AB:GAME.MSA", 0},
        {"ab:game", "ab:GAME.MSA", 0},
        {"aa:game", "aa:GAME.MSA", 0},
        {"archive/game", "archive/GAME.MSA", 0},
        {"a/game", "a/GAME.MSA", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Tail);
        Fake::Reset();
        Fake::AddFile(c.Path, BuildImage(g, false));
        // A drive with a change line that reports a change: every check runs.
        Fake::QueueBiosAnswer(GetDiskType, {false, 0x02, 0});
        // The failing answer with status 06 is how the BIOS reports a changed disk; the sequence
        // expected below then holds a second GetDiskStatus.
        Fake::QueueBiosAnswer(DetectDiskChange, {true, 0x06, 0});
        EXPECT_EQ(0, Fake::RunProgram(std::string(c.Tail) + " /C"));
        const char letter = static_cast<char>('A' + c.Drive);
        EXPECT_NE(std::string::npos,
                  Fake::Screen().find("\r\nExtract to drive  " + std::string(1, letter) + ":\r\n"));
        EXPECT_EQ((std::vector<uint8_t>{GetDiskType, DetectDiskChange, GetDiskStatus, GetDiskStatus,
                                        WriteDiskSectors, WriteDiskSectors}),
                  FunctionsCalled());
        for (const BiosCall& call : Fake::BiosCalls()) {
            SCOPED_TRACE("function " + std::to_string(call.Function()));
            // DL carries the drive in each of these functions, so a single call left on the old
            // drive would show here.
            EXPECT_EQ(c.Drive, LowByte(call.In.DX));
        }
        EXPECT_EQ(c.Drive, TargetDrive);
    }
}

} // namespace
