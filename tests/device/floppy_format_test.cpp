// Function 05h on a Linux floppy drive, over the fake of the floppy driver:
// a blank diskette opened without its format being asked for, the whole
// format set once per diskette, a format before every write on the run's one
// descriptor, and the status of each answer of the driver's format ioctls.
#include "device/device_calls.h"
#include "support/case_name.h"
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fd.h>
#include <unistd.h>

namespace {

using namespace FakeDevices;

constexpr DisketteFormat TenSectors{80, 2, 10};

Bytes SectorIds(uint8_t track, uint8_t head, uint8_t sectors) {
    Bytes ids;
    for (uint8_t sector = 1; sector <= sectors; ++sector)
        ids.insert(ids.end(), {track, head, sector, 2});
    return ids;
}

Bytes SideData(uint8_t track, uint8_t head, uint8_t sectors) {
    Bytes side(size_t{sectors} * 512);
    for (size_t i = 0; i < side.size(); ++i)
        side[i] = static_cast<uint8_t>(track * 7 + head * 3 + i / 512 + i % 11 + 1);
    return side;
}

// AL is left as the request set it.
std::string Formatted(uint8_t sectors) {
    return Answer({MakeWord(0, sectors), 0, 0, 0, 0, 0, 0, 0, 0, 0});
}
std::string Refused(uint8_t status, uint8_t sectors) {
    return Answer({MakeWord(status, sectors), 0, 0, 0, 0, 0, 0, 0, 0, CarryFlag});
}

BiosRegisters Format(uint8_t drive, uint8_t track, uint8_t head, uint8_t sectors) {
    static Bytes ids;
    ids = SectorIds(track, head, sectors);
    return Request(FormatDiskTrack, drive, track, head, 1, sectors, ids.data());
}

// One side as a run under /F makes it: the format, the write, the read-back.
void FormatWriteAndVerify(uint8_t track, uint8_t head, uint8_t sectors) {
    const Bytes side = SideData(track, head, sectors);
    ASSERT_EQ(Formatted(sectors), Answer(Format(DriveNumberA, track, head, sectors)));
    ASSERT_EQ(Done(sectors),
              Answer(Request(0x03, DriveNumberA, track, head, 1, sectors, side.data())));
    Bytes back(side.size(), 0x5C);
    ASSERT_EQ(Done(sectors),
              Answer(Request(0x02, DriveNumberA, track, head, 1, sectors, back.data())));
    EXPECT_TRUE(side == back) << "track " << int{track} << " head " << int{head};
}

Bytes SideOf(const Bytes& medium, uint8_t track, uint8_t head, uint8_t sectors) {
    const size_t length = size_t{sectors} * 512;
    const size_t at = (size_t{track} * 2 + head) * length;
    return medium.size() < at + length ? Bytes()
                                       : Bytes(medium.begin() + at, medium.begin() + at + length);
}

// Opens of the drive that are the run's: the probes of a 16h excepted.
std::vector<Call> OpensOf(const std::string& path) {
    std::vector<Call> opens;
    for (const Call& call : CallsNamed("open"))
        if (call.Path == path) opens.push_back(call);
    return opens;
}

class FloppyFormat : public DeviceTest {};

// A diskette the driver can read no format on: opened without asking for one
// (O_NONBLOCK, no FDGETPRM), told its whole format once, and each side
// formatted before it is written, through the one descriptor of the run.
TEST_F(FloppyFormat, ABlankDisketteIsFormattedSideBySideOnOneDescriptor) {
    AddFloppyDrive(DriveA);
    InsertBlankDiskette(DriveA, TenSectors);
    for (const uint8_t track : {0, 1, 40, 79})
        for (uint8_t head = 0; head < 2; ++head) FormatWriteAndVerify(track, head, 10);

    const std::vector<Call> opens = OpensOf(DriveA);
    ASSERT_EQ(1u, opens.size());
    EXPECT_EQ(O_RDWR | O_EXCL | O_DIRECT | O_NONBLOCK,
              opens[0].Flags & (O_ACCMODE | O_EXCL | O_DIRECT | O_NONBLOCK));
    EXPECT_EQ(0u, IoctlCalls(FDGETPRM));
    EXPECT_EQ(1u, IoctlCalls(FDSETPRM));
    for (const Call& call : Calls()) {
        if (call.Path != DriveA || call.Name == "open" || call.Name == "close") continue;
        EXPECT_EQ(opens[0].Result, call.Descriptor) << call.Name;
    }

    // The drive's 83 tracks, two sides, ten sectors; double density with the
    // ten-sector gap.
    EXPECT_EQ(83, AssumedFormat(DriveA).Tracks);
    EXPECT_EQ(2, AssumedFormat(DriveA).Heads);
    EXPECT_EQ(10, AssumedFormat(DriveA).Sectors);
    const DriverFormat set = AssumedParameters(DriveA);
    EXPECT_EQ(83u * 2 * 10, set.Size);
    EXPECT_EQ(0u, set.Stretch);
    EXPECT_EQ(0x02, set.Rate);
    EXPECT_EQ(0xDF, set.Spec1);
    EXPECT_EQ(0x22, set.FormatGap);

    // Each side was formatted just before its write.
    std::vector<SideFormatted> expected;
    for (const uint8_t track : {0, 1, 40, 79})
        for (uint16_t head = 0; head < 2; ++head) expected.push_back({track, head, 10, 0x22});
    EXPECT_EQ(expected, SidesFormatted(DriveA));
    size_t formats = 0;
    for (const Call& call : Calls()) {
        if (call.Name == "ioctl" && call.Request == FDFMTTRK && call.Result == 0) ++formats;
        if (call.Name != "pwrite") continue;
        ASSERT_GT(formats, 0u) << "a write before any format";
        const SideFormatted& last = expected[formats - 1];
        EXPECT_EQ(last.Track * 2u + last.Head, call.Offset / (10 * 512))
            << "the write at " << call.Offset << " follows the format of another side";
    }
    const Bytes medium = Contents(DriveA);
    EXPECT_TRUE(SideData(40, 1, 10) == SideOf(medium, 40, 1, 10));
}

struct DensityCase {
    uint8_t Sectors;
    uint8_t Rate, Spec1, FormatGap;
};

const DensityCase Densities[] = {
    {9, 0x02, 0xDF, 0x50},  {10, 0x02, 0xDF, 0x22}, {18, 0x00, 0xCF, 0x6C},
    {19, 0x00, 0xCF, 0x4C}, {20, 0x00, 0xCF, 0x2B},
};

class FloppyDensity : public DeviceTest, public ::testing::WithParamInterface<DensityCase> {};

// The data rate, the step rate and the format gap follow the sectors.
TEST_P(FloppyDensity, SetsTheRateAndGapOfItsSectors) {
    const DensityCase& c = GetParam();
    AddFloppyDrive(DriveA);
    InsertBlankDiskette(DriveA, {80, 2, c.Sectors});
    FormatWriteAndVerify(2, 1, c.Sectors);
    const DriverFormat set = AssumedParameters(DriveA);
    EXPECT_EQ(c.Rate, set.Rate);
    EXPECT_EQ(c.Spec1, set.Spec1);
    EXPECT_EQ(c.FormatGap, set.FormatGap);
    EXPECT_EQ(0u, set.Stretch);
    EXPECT_EQ(c.Sectors, AssumedFormat(DriveA).Sectors);
}

INSTANTIATE_TEST_SUITE_P(Sectors, FloppyDensity, ::testing::ValuesIn(Densities),
                         [](const auto& info) { return std::to_string(info.param.Sectors); });

// A side whose write failed is formatted again before it is written again,
// with the format the driver keeps: one FDSETPRM, never two descriptors.
TEST_F(FloppyFormat, ARetriedSideIsFormattedAgain) {
    AddFloppyDrive(DriveA);
    InsertBlankDiskette(DriveA, TenSectors);
    FormatWriteAndVerify(0, 0, 10);
    FailWritesAt(DriveA, (5 * 2 + 1) * 5120 + 3 * 512, EIO, 1);
    const Bytes side = SideData(5, 1, 10);
    ASSERT_EQ(Formatted(10), Answer(Format(DriveNumberA, 5, 1, 10)));
    EXPECT_EQ(Failed(0x04), Answer(Request(0x03, DriveNumberA, 5, 1, 1, 10, side.data())));
    EXPECT_EQ("AH=04 AL=00 carry", Answer(Query(0x01, DriveNumberA)));
    FormatWriteAndVerify(5, 1, 10);

    EXPECT_EQ(1u, IoctlCalls(FDSETPRM));
    const std::vector<SideFormatted> sides = SidesFormatted(DriveA);
    EXPECT_EQ(2, std::count(sides.begin(), sides.end(), SideFormatted{5, 1, 10, 0x22}));
    int open = 0, most = 0;
    for (const Call& call : Calls()) {
        if (call.Path != DriveA) continue;
        if (call.Name == "open" && call.Result >= 0) most = std::max(most, ++open);
        if (call.Name == "close") --open;
    }
    EXPECT_EQ(1, most) << "the drive open twice at once";
}

// A diskette changed between two sides: the driver drops the format it was
// told, the format fails, and that is a disk change; the new diskette is
// told its format again.
TEST_F(FloppyFormat, AChangedDisketteIsADiskChangeAndIsSetUpAnew) {
    AddFloppyDrive(DriveA);
    InsertBlankDiskette(DriveA, TenSectors);
    FormatWriteAndVerify(0, 0, 10);
    InsertBlankDiskette(DriveA, TenSectors);
    EXPECT_EQ(Refused(0x06, 10), Answer(Format(DriveNumberA, 0, 1, 10)));
    FormatWriteAndVerify(0, 1, 10);
    EXPECT_EQ(2u, IoctlCalls(FDSETPRM));
}

// A track past the drive's last is not formatted, and standard error says how
// the drive is let step further; a drive that steps 84 cylinders formats it.
TEST_F(FloppyFormat, PastTheDrivesLastTrackIsNotFound) {
    AddFloppyDrive(DriveA, 0, 83);
    InsertBlankDiskette(DriveA, {84, 2, 10});
    FormatWriteAndVerify(82, 1, 10);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Refused(0x04, 10), Answer(Format(DriveNumberA, 83, 0, 10)));
    EXPECT_EQ("kestrin: drive A: " + DriveA +
                  ": the drive steps to 83 cylinders; as root: floppycontrol -d " + DriveA +
                  " --cylinders 84\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(1u, IoctlCalls(FDFMTTRK));

    AddFloppyDrive(DriveB, 1, 84);
    InsertBlankDiskette(DriveB, {84, 2, 10});
    EXPECT_EQ(Formatted(10), Answer(Format(DriveNumberB, 83, 1, 10)));
    EXPECT_EQ((std::vector<SideFormatted>{{83, 1, 10, 0x22}}), SidesFormatted(DriveB));
}

// Before the drive is touched: 11 sectors fit no track.
// A write past the format set for formatting tells the driver more sectors,
// whether the write then succeeds or fails past the drive's last track; a
// later format, on a descriptor opened afresh, sets its own format again
// instead of formatting with the driver's.
struct MoreSectorsCase {
    const char* Name;
    uint8_t Track, Sector, Count;
    std::string Answer;
};

void PrintTo(const MoreSectorsCase& c, std::ostream* out) {
    *out << c.Name;
}

const MoreSectorsCase MoreSectorsCases[] = {
    {"written", 0, 1, 11, Done(11)},
    {"past the drive's last track", 86, 8, 8, Failed(0x04)},
};

class FormatAfterMoreSectors : public DeviceTest,
                               public ::testing::WithParamInterface<MoreSectorsCase> {};

TEST_P(FormatAfterMoreSectors, SetsTheFormatsOwnAgain) {
    const MoreSectorsCase& c = GetParam();
    AddFloppyDrive(DriveA);
    InsertBlankDiskette(DriveA, TenSectors);
    ASSERT_EQ(Formatted(10), Answer(Format(DriveNumberA, 0, 0, 10)));
    const Bytes data = SideData(c.Track, 0, c.Count);
    ASSERT_EQ(c.Answer,
              Answer(Request(0x03, DriveNumberA, c.Track, 0, c.Sector, c.Count, data.data())));
    // A failed request lets the descriptor go.
    if (c.Answer == Done(c.Count)) {
        ASSERT_EQ(Failed(0x04), Answer(Request(0x03, DriveNumberA, 0, 2, 1, 1, data.data())));
    }
    ASSERT_EQ(Formatted(10), Answer(Format(DriveNumberA, 1, 0, 10)));

    const std::vector<SideFormatted> sides = SidesFormatted(DriveA);
    ASSERT_FALSE(sides.empty());
    EXPECT_EQ(1, sides.back().Track);
    EXPECT_EQ(10, sides.back().Sectors);
}

INSTANTIATE_TEST_SUITE_P(Writes, FormatAfterMoreSectors, ::testing::ValuesIn(MoreSectorsCases),
                         CaseName<MoreSectorsCase>);

// A drive that cannot be polled: a diskette put in after a format failed on
// the empty drive is set up anew from the driver's own record of changes,
// never formatted with a format the driver has dropped.
TEST_F(FloppyFormat, ADisketteIsSetUpAnewWhereTheDriveCannotBePolled) {
    AddFloppyDrive(DriveA);
    InsertBlankDiskette(DriveA, TenSectors);
    ASSERT_EQ(Formatted(10), Answer(Format(DriveNumberA, 0, 0, 10)));
    RemoveDiskette(DriveA);
    ASSERT_EQ(Refused(0x80, 10), Answer(Format(DriveNumberA, 0, 1, 10)));
    FailIoctl(DriveA, FDPOLLDRVSTAT, EIO);
    InsertBlankDiskette(DriveA, TenSectors);
    // The first format meets the change, as on a drive that can be polled.
    Format(DriveNumberA, 0, 0, 10);
    ASSERT_EQ(Formatted(10), Answer(Format(DriveNumberA, 0, 0, 10)));

    const std::vector<SideFormatted> sides = SidesFormatted(DriveA);
    ASSERT_FALSE(sides.empty());
    EXPECT_EQ((SideFormatted{0, 0, 10, 0x22}), sides.back());
}

TEST_F(FloppyFormat, ElevenSectorsAreRefusedBeforeTheDriveIsOpened) {
    AddFloppyDrive(DriveA);
    InsertBlankDiskette(DriveA, {80, 2, 11});
    testing::internal::CaptureStderr();
    EXPECT_EQ(Refused(0x0D, 11), Answer(Format(DriveNumberA, 0, 0, 11)));
    EXPECT_EQ("kestrin: drive A: " + DriveA + ": 11 sectors fit no track a PC controller formats\n",
              testing::internal::GetCapturedStderr());
    EXPECT_TRUE(OpensOf(DriveA).empty());
}

// Without /F nothing changes: a formatted diskette is opened as always, its
// format asked for, and never formatted.
TEST_F(FloppyFormat, WritesAloneFormatNothing) {
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, {80, 2, 9}, 0x00);
    const Bytes side = SideData(3, 0, 9);
    ASSERT_EQ(Done(9), Answer(Request(0x03, DriveNumberA, 3, 0, 1, 9, side.data())));
    EXPECT_EQ(0, OpensOf(DriveA)[0].Flags & O_NONBLOCK);
    EXPECT_EQ(1u, IoctlCalls(FDGETPRM));
    EXPECT_EQ(0u, IoctlCalls(FDFMTBEG) + IoctlCalls(FDFMTTRK) + IoctlCalls(FDSETPRM));
}

struct AnswerCase {
    const char* Name;
    bool Diskette, WriteProtected;
    unsigned long FailingRequest; // 0: none made to fail
    int Error;
    uint8_t Status;
    const char* Reason;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.Name;
}

const AnswerCase Answers[] = {
    {"WriteProtected", true, true, 0, 0, 0x03, "the diskette is write protected"},
    {"NoDiskette", false, false, 0, 0, 0x80, "no diskette in the drive"},
    {"ReadOnlyWithoutDiskette", false, false, FDFMTBEG, EROFS, 0x80, "no diskette in the drive"},
    {"InvalidWithDiskette", true, false, FDFMTTRK, EINVAL, 0x04,
     "the floppy driver refused to format the track side"},
    {"InvalidWithoutDiskette", false, false, FDFMTBEG, EINVAL, 0x80, "no diskette in the drive"},
    {"NoSuchDevice", true, false, FDFMTBEG, ENODEV, 0x80, "No such device"},
    {"NoSuchDeviceOrAddress", true, false, FDSETPRM, ENXIO, 0x80, "No such device or address"},
    {"InputOutputError", true, false, FDFMTTRK, EIO, 0xCC, "Input/output error"},
    {"BusyAtTheEnd", true, false, FDFMTEND, EBUSY, 0x80, "busy: another program is using it"},
};

class FormatAnswer : public DeviceTest, public ::testing::WithParamInterface<AnswerCase> {};

// Each answer of the driver is its status, with one line on standard error,
// and nothing is written.
TEST_P(FormatAnswer, IsItsStatusWithItsReason) {
    const AnswerCase& c = GetParam();
    AddFloppyDrive(DriveA);
    if (c.Diskette) InsertBlankDiskette(DriveA, TenSectors, c.WriteProtected);
    if (c.FailingRequest != 0) FailIoctl(DriveA, c.FailingRequest, c.Error);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Refused(c.Status, 10), Answer(Format(DriveNumberA, 7, 1, 10)));
    EXPECT_EQ(Refused(c.Status, 10), Answer(Format(DriveNumberA, 7, 1, 10)));
    EXPECT_EQ("kestrin: drive A: " + DriveA + ": " + c.Reason + "\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(Answer({MakeWord(c.Status, 0), 0, 0, 0, 0, 0, 0, 0, 0, CarryFlag}),
              Answer(Query(0x01, DriveNumberA)));
    EXPECT_TRUE(CallsNamed("pwrite").empty());
}

INSTANTIATE_TEST_SUITE_P(Driver, FormatAnswer, ::testing::ValuesIn(Answers),
                         [](const auto& info) { return std::string(info.param.Name); });

// Another open of the drive, by another program, makes the format busy.
TEST_F(FloppyFormat, ASecondOpenOfTheDriveIsBusy) {
    AddFloppyDrive(DriveA);
    InsertBlankDiskette(DriveA, TenSectors);
    const int other = open(DriveA.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Refused(0x80, 10), Answer(Format(DriveNumberA, 0, 0, 10)));
    EXPECT_EQ("kestrin: drive A: " + DriveA + ": busy: another program is using it\n",
              testing::internal::GetCapturedStderr());
    close(other);
    FormatWriteAndVerify(0, 0, 10);
}

} // namespace
