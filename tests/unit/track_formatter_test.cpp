// The format of /F against the scripted BIOS: the media type told before the
// first format of a diskette (18h, then 18h or 17h as the BIOS answers), the
// registers and ID fields of every format, the step a failed attempt records,
// whole runs, and the refusal of an image whose sectors fit no track.
#include "common/shared_state.h"
#include "floppy/bios_disk.h"
#include "floppy/track_writer.h"
#include "floppy/write_request.h"
#include "image/msa_format.h"
#include "image/track_decoder.h"
#include "platform/buffers.h"
#include "platform/track_format.h"
#include "support/case_name.h"
#include "support/fake_platform.h"
#include "support/msa_writer.h"
#include "support/run_helpers.h"
#include "support/side_case.h"
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr uint8_t M = SetMediaTypeForFormat;
constexpr uint8_t D = SetDiskTypeForFormat;
constexpr uint8_t F = FormatDiskTrack;
constexpr uint8_t W = WriteDiskSectors;
constexpr uint8_t S = GetDiskStatus;
constexpr uint8_t V = ReadDiskSectors;

BiosAnswer Failed(uint8_t status) {
    return {true, status, 0};
}
constexpr BiosAnswer Done{false, 0, 0};

std::vector<uint8_t> CalledFunctions() {
    std::vector<uint8_t> functions;
    for (const BiosCall& call : Fake::BiosCalls()) functions.push_back(call.Function());
    return functions;
}

// ---- the media type, before the first format ----

// A call that tells the BIOS the media, as the test reads its registers:
// 18h with CH and CL, or 17h with AL.
struct MediaCall {
    uint8_t Function;
    uint8_t Low; // 18h: CL, 17h: AL
    uint8_t CH;  // 18h only
    bool operator==(const MediaCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const MediaCall& call) {
    return out << (call.Function == M ? "18h CL " : "17h AL ") << int{call.Low} << " CH "
               << int{call.CH};
}

MediaCall Media18(uint8_t sectors, uint8_t lastTrack) {
    return {M, sectors, lastTrack};
}
constexpr MediaCall DiskType17{D, DiskTypeDoubleDensity, 0};

struct MediaCase {
    const char* Name;
    uint16_t Sectors;
    uint16_t LastTrack;
    std::vector<BiosAnswer> To18h;
    std::vector<BiosAnswer> To17h;
    std::vector<MediaCall> Calls; // before the one format
};

void PrintTo(const MediaCase& row, std::ostream* out) {
    *out << row.Name;
}

const std::vector<MediaCase> MediaCases = {
    {"18h takes the image's geometry", 10, 79, {Done}, {}, {Media18(10, 79)}},
    {"a clear carry is a success whatever AH says",
     10,
     79,
     {{false, 0x0C, 0}},
     {},
     {Media18(10, 79)}},
    {"a set carry with status 0 is a success", 10, 79, {{true, 0, 0}}, {}, {Media18(10, 79)}},
    {"0Ch: the double-density standard selects the rate",
     10,
     82,
     {Failed(0x0C)},
     {},
     {Media18(10, 82), Media18(9, 82)}},
    {"0Ch: the high-density standard selects the rate",
     20,
     80,
     {Failed(0x0C)},
     {},
     {Media18(20, 80), Media18(18, 80)}},
    {"0Ch for a standard count is not asked again", 9, 79, {Failed(0x0C)}, {}, {Media18(9, 79)}},
    {"0Ch twice: the format goes ahead",
     19,
     79,
     {Failed(0x0C), Failed(0x0C)},
     {},
     {Media18(19, 79), Media18(18, 79)}},
    {"01h: a BIOS without 18h is given the double-density disk type",
     10,
     79,
     {Failed(0x01)},
     {Done},
     {Media18(10, 79), DiskType17}},
    {"FFh: a BIOS without 18h is given the double-density disk type",
     9,
     81,
     {Failed(0xFF)},
     {Done},
     {Media18(9, 81), DiskType17}},
    {"01h and 17h refused too: the format goes ahead",
     10,
     79,
     {Failed(0x01)},
     {Failed(0x01)},
     {Media18(10, 79), DiskType17}},
    {"01h at high density: 17h has no type for it", 18, 79, {Failed(0x01)}, {}, {Media18(18, 79)}},
    {"another failure asks nothing more", 10, 79, {Failed(0x80)}, {}, {Media18(10, 79)}},
    {"a disk change at 18h asks nothing more", 10, 79, {Failed(0x06)}, {}, {Media18(10, 79)}},
    {"an image that ends early still lies on an 80-track diskette",
     9,
     40,
     {Done},
     {},
     {Media18(9, 79)}},
    {"the last track of an extended image", 10, 83, {Done}, {}, {Media18(10, 83)}},
    // Bits 8 and 9 of the last track go into CL's top bits, as the BIOS reads
    // CH/CL; no image the program takes has such a track, but the rule holds.
    {"bits 8 and 9 of the last track in CL", 18, 0x2A5, {Done}, {}, {Media18(0x80 | 18, 0xA5)}},
};

class MediaType : public testing::TestWithParam<MediaCase> {};

TEST_P(MediaType, ToldBeforeTheFirstFormatAsTheBiosAnswers) {
    const MediaCase& c = GetParam();
    Fake::Reset();
    ImageParams.SectorsPerTrack = c.Sectors;
    ImageParams.LastTrack = c.LastTrack;
    FormatTracks = 1;
    TargetDrive = 1;
    for (const BiosAnswer& answer : c.To18h) Fake::QueueBiosAnswer(M, answer);
    for (const BiosAnswer& answer : c.To17h) Fake::QueueBiosAnswer(D, answer);
    // The ES:DI that 18h gives back points at the BIOS's own table: not ours.
    Fake::ScrambleBiosRegisters();

    WriteTrackSide(3, 0);

    std::vector<MediaCall> told;
    std::vector<uint8_t> after;
    for (const BiosCall& call : Fake::BiosCalls()) {
        if (call.Function() == M)
            told.push_back({M, LowByte(call.In.CX), HighByte(call.In.CX)});
        else if (call.Function() == D)
            told.push_back({D, LowByte(call.In.AX), 0});
        else
            after.push_back(call.Function());
        if (call.Function() == M || call.Function() == D) {
            EXPECT_EQ(1, LowByte(call.In.DX));
        }
    }
    EXPECT_EQ(c.Calls, told);
    EXPECT_EQ((std::vector<uint8_t>{F, W}), after) << "nothing asked, no attempt failed";
    EXPECT_EQ("", Fake::Screen());
    ASSERT_EQ(1u, Fake::BiosCallsOf(F).size());
    EXPECT_EQ(VerifyBuffer, Fake::BiosCallsOf(F)[0].Transfer);
}

INSTANTIATE_TEST_SUITE_P(TrackFormatter, MediaType, testing::ValuesIn(MediaCases),
                         CaseName<MediaCase>);

// ---- the format itself ----

class FormatRegisters : public testing::TestWithParam<SideCase> {};

// Every attempt formats with all its registers loaded again, and the ID
// fields of the side in the buffer ES:BX names, whatever the calls between
// left in the registers and in that buffer.
TEST_P(FormatRegisters, EveryFormatLoadsTheSideAndItsIdFields) {
    const SideCase& c = GetParam();
    Fake::Reset();
    ImageParams.SectorsPerTrack = c.Sectors;
    ImageParams.LastTrack = 79;
    TargetDrive = c.Drive;
    FormatTracks = 1;
    VerifyWrites = 1;
    Fake::ScrambleBiosRegisters();
    Fake::QueueBiosAnswer(F, Failed(0x04));
    Fake::QueueBiosAnswer(V, Failed(0x10)); // the read-back fills the buffer the IDs were in
    std::vector<Bytes> idFields;
    Fake::WatchBios(
        [&](const BiosRegisters& in) {
            if (HighByte(in.AX) == F)
                idFields.emplace_back(Fake::TransferAddress(),
                                      Fake::TransferAddress() + 4 * c.Sectors);
        },
        [](const BiosRegisters&) {});

    WriteTrackSide(c.Track, c.Side);

    Bytes expected;
    for (uint8_t sector = 1; sector <= c.Sectors; ++sector)
        for (const uint8_t field : {c.Track, c.Side, sector, FormatSizeCode})
            expected.push_back(field);
    const std::vector<BiosCall> formats = Fake::BiosCallsOf(F);
    ASSERT_EQ(3u, formats.size());
    ASSERT_EQ(3u, idFields.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        const BiosCall& format = formats[i];
        EXPECT_EQ(c.Sectors, LowByte(format.In.AX));
        EXPECT_EQ(c.Track, HighByte(format.In.CX));
        EXPECT_EQ(c.Side, HighByte(format.In.DX));
        EXPECT_EQ(c.Drive, LowByte(format.In.DX));
        EXPECT_EQ(Fake::TransferSegment, format.In.ES);
        EXPECT_NE(0xA5A5, format.In.BX) << "ES:BX named again for each format";
        EXPECT_EQ(VerifyBuffer, format.Transfer);
        EXPECT_EQ(expected, idFields[i]);
    }
    EXPECT_EQ((std::vector<uint8_t>{M, F, S, F, W, V, S, F, W, V}), CalledFunctions());
}

INSTANTIATE_TEST_SUITE_P(
    TrackFormatter, FormatRegisters,
    testing::Values(SideCase{.Drive = 0, .Track = 0, .Side = 0, .Sectors = 9},
                    SideCase{.Drive = 1, .Track = 79, .Side = 1, .Sectors = 10},
                    SideCase{.Drive = 0, .Track = 83, .Side = 1, .Sectors = 1},
                    SideCase{.Drive = 1, .Track = 41, .Side = 0, .Sectors = 18},
                    SideCase{.Drive = 0, .Track = 2, .Side = 1, .Sectors = MostSectorsPerTrack}));

// The request keeps the step of the last failure, which the prompt names;
// after a failed format no sector was done, whatever AL or an earlier
// attempt said.
TEST(TrackFormatter, TheRequestRecordsTheStepThatFailed) {
    constexpr BiosAnswer Fail{true, 0x04, 3};
    constexpr BiosAnswer Written{false, 0, 9};
    struct Case {
        const char* Name;
        std::vector<BiosAnswer> InOrder; // from the media type on
        uint8_t Step;
        uint16_t SectorsDone;
    };
    const Case cases[] = {
        {"format after a failed write",
         {Done, Done, Fail, Done, Fail, Done, Fail, Done, Fail},
         StepFormat,
         0},
        {"write after failed formats",
         {Done, Fail, Done, Fail, Done, Fail, Done, Done, Fail},
         StepWrite,
         3},
        {"read-back after a failed format",
         {Done, Fail, Done, Done, Written, Fail, Done, Done, Written, Fail, Done, Done, Written,
          Fail},
         StepReadBack,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake::Reset();
        ImageParams.SectorsPerTrack = 9;
        FormatTracks = 1;
        VerifyWrites = 1;
        AbortOnError = 1;
        for (const BiosAnswer& answer : c.InOrder) Fake::QueueBiosAnswerInOrder(answer);
        EXPECT_EQ(std::optional<uint8_t>(1), Runs::EndStatus([] { WriteTrackSide(7, 1); }));
        EXPECT_EQ(c.Step, WriteRequest.FailedStep);
        EXPECT_EQ(c.SectorsDone, WriteRequest.SectorsDone);
        EXPECT_EQ(0x04, WriteRequest.WriteStatus);
        EXPECT_EQ(c.InOrder.size(), Fake::BiosCalls().size());
    }
}

// ---- whole runs ----

const std::string Refusal = Runs::InternalErrorText("Invalid number of sectors on format");

// The media type is told once for the diskette, before its first format;
// every side is formatted just before it is written.
TEST(TrackFormatter, WholeRunFormatsEverySideBeforeWritingIt) {
    for (const uint16_t sectors : {9, 10, 18, 20}) {
        SCOPED_TRACE(std::to_string(sectors) + " sectors");
        Fake::Reset();
        const MsaGeometry geometry{sectors, 1, 0, 2, MsaId};
        Fake::AddFile("GAME.MSA", BuildImage(geometry, true));
        EXPECT_EQ(0, Fake::RunProgram("game /F /C"));
        EXPECT_EQ((std::vector<uint8_t>{GetDiskType, S, M, F, W, F, W, F, W, F, W, F, W, F, W}),
                  CalledFunctions());
        const std::vector<BiosCall> formats = Fake::BiosCallsOf(F);
        const std::vector<BiosCall> writes = Fake::BiosCallsOf(W);
        ASSERT_EQ(writes.size(), formats.size());
        for (size_t i = 0; i < formats.size(); ++i) {
            EXPECT_EQ(HighByte(writes[i].In.CX), HighByte(formats[i].In.CX));
            EXPECT_EQ(HighByte(writes[i].In.DX), HighByte(formats[i].In.DX));
        }
        EXPECT_EQ(std::vector<uint8_t>{static_cast<uint8_t>(sectors)}, Fake::DisketteFormatsSet());
        EXPECT_NE(std::string::npos, Fake::Screen().find("Compression:      Yes\r\n"
                                                         "Format:           Yes\r\n\r\n"));
        EXPECT_NE(std::string::npos, Fake::Screen().find("Operation successful.\r\n"));
    }
}

// A side whose format failed and was ignored is not written; the run goes
// on with the next side and fails.
TEST(TrackFormatter, AnIgnoredFormatLeavesTheSideUnwrittenAndFailsTheRun) {
    Fake::Reset();
    const MsaGeometry geometry{10, 1, 0, 1, MsaId};
    Fake::AddFile("GAME.MSA", BuildImage(geometry, false));
    Fake::QueueBiosAnswer(F, Done);
    for (int attempt = 0; attempt < AttemptsPerSeries; ++attempt)
        Fake::QueueBiosAnswer(F, Failed(0xCC));
    Fake::QueueKeys("I");
    EXPECT_EQ(2, Fake::RunProgram("game -f /c"));
    const std::string tail = "\rProcess: 00%    Track:0   \r\nWrite fault while formatting "
                             "track 0.\r\nAbort, Retry or Ignore? (A/R/I) I\r\n"
                             "\rProcess: 50%    Track:1   \rProcess: 100%    Track:1   "
                             "Operation failed.\r\n";
    const std::string screen = Fake::Screen();
    ASSERT_GE(screen.size(), tail.size());
    EXPECT_EQ(tail, screen.substr(screen.size() - tail.size()));
    EXPECT_TRUE(Fake::DisketteSector(0, 0, 1, 1).empty()) << "track 0, side 1 was written";
    EXPECT_FALSE(Fake::DisketteSector(0, 0, 0, 10).empty());
    EXPECT_FALSE(Fake::DisketteSector(0, 1, 1, 10).empty());
    EXPECT_EQ(3u, Fake::BiosCallsOf(W).size());
}

// Without /F nothing formats: the calls are those of every run before.
TEST(TrackFormatter, WithoutTheSwitchNothingIsFormatted) {
    Fake::Reset();
    Fake::AddFile("GAME.MSA", BuildImage(MsaGeometry{11, 1, 0, 1, MsaId}, false));
    EXPECT_EQ(0, Fake::RunProgram("game /C /V"));
    EXPECT_EQ((std::vector<uint8_t>{GetDiskType, S, W, V, W, V, W, V, W, V}), CalledFunctions());
    EXPECT_EQ(std::string::npos, Fake::Screen().find("Format:"));
    EXPECT_EQ(std::vector<uint8_t>{11}, Fake::DisketteFormatsSet());
}

// ---- what fits a track ----

// With /F, an image whose sectors no PC controller can format is refused in
// the first pass, like a broken header: nothing shown of it, no drive
// touched, on either system's rules; the host's channel says why. An image
// refused for its header keeps that refusal.
TEST(TrackFormatter, AnImageWhoseSectorsFitNoTrackIsRefusedBeforeTheSummary) {
    struct Case {
        const char* Tail;
        uint16_t Sectors;
        std::string Ending; // after the banner; empty: the run goes on to the summary
    };
    const Case cases[] = {
        {"game /F", 11, Refusal},
        {"game /C -f", 11, Refusal},
        {"game B: /V /Format /A", 11, Refusal},
        {"game /F", 21, Runs::InternalErrorText("Invalid MSA header")},
        {"game /F", 0, Runs::InternalErrorText("Invalid MSA header")},
        {"game /C", 11, ""},
        {"game /F /C", 10, ""},
        {"game /F /C", 12, ""},
        {"game /F /C", 1, ""},
    };
    for (const PathRules& rules : {Fake::DosPaths, Fake::HostPaths}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Tail) + ", " + std::to_string(c.Sectors) + " sectors, " +
                         (rules.LongOptions ? "host" : "DOS") + " rules");
            Fake::Reset();
            Fake::UsePathRules(rules);
            Fake::AddFile("GAME.MSA", BuildImage(MsaGeometry{c.Sectors, 0, 0, 1, MsaId}, false));
            const uint8_t status = Fake::RunProgram(c.Tail);
            if (c.Ending.empty()) {
                EXPECT_EQ(0, status);
                EXPECT_TRUE(Fake::ReasonLines().empty());
                continue;
            }
            EXPECT_EQ(255, status);
            EXPECT_EQ(c.Ending, Runs::AfterBanner());
            EXPECT_TRUE(Fake::BiosCalls().empty());
            EXPECT_TRUE(Fake::DisketteFormatsSet().empty());
            EXPECT_EQ(1u, Fake::OpenedPaths().size()) << "the first pass alone";
            EXPECT_FALSE(Fake::FileIsOpen());
            if (c.Ending != Refusal) continue;
            ASSERT_EQ(1u, Fake::ReasonLines().size());
            const std::string& why = Fake::ReasonLines()[0];
            EXPECT_EQ(0u, why.find("11 sectors ")) << why;
            EXPECT_NE(std::string::npos, why.find("without /F")) << why;
            EXPECT_NE(std::string::npos, why.find("formatted on the machine it came from")) << why;
        }
    }
}

// The service learns the image's sectors per track once, before the first
// diskette call of the run, with or without /F.
TEST(TrackFormatter, TheServiceLearnsTheSectorsBeforeTheFirstDisketteCall) {
    for (const char* tail : {"game /C", "game /C /F"}) {
        SCOPED_TRACE(tail);
        Fake::Reset();
        Fake::AddFile("GAME.MSA", BuildImage(MsaGeometry{10, 1, 0, 1, MsaId}, false));
        std::vector<size_t> setBeforeEachCall;
        Fake::WatchBios(
            [&](const BiosRegisters&) {
                setBeforeEachCall.push_back(Fake::DisketteFormatsSet().size());
            },
            [](const BiosRegisters&) {});
        EXPECT_EQ(0, Fake::RunProgram(tail));
        ASSERT_FALSE(setBeforeEachCall.empty());
        EXPECT_EQ(std::vector<size_t>(setBeforeEachCall.size(), 1), setBeforeEachCall);
        EXPECT_EQ(std::vector<uint8_t>{10}, Fake::DisketteFormatsSet());
    }
}

} // namespace
