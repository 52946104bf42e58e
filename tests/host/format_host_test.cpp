// Function 05h of the host's diskette stand-in on real image files and, where
// the machine lets us attach one, a loop block device: what a format writes,
// the sizes a file must have for it, and what is refused before anything is
// touched.
#include "host/loop_device.h"
#include "host/scratch_dir.h"
#include "platform/bios_disk.h"
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace {

constexpr uint8_t DriveA = 0;
constexpr size_t SectorBytes = 512;
constexpr uint8_t Fill = 0xF6;

// The ID fields of a side as the program lays them out: C, H, R, N.
ByteVector SectorIds(uint8_t track, uint8_t head, uint8_t sectors) {
    ByteVector ids;
    for (uint8_t sector = 1; sector <= sectors; ++sector)
        ids.insert(ids.end(), {track, head, sector, 2});
    return ids;
}

std::string Answer(const BiosRegisters& registers) {
    char text[32];
    snprintf(text, sizeof text, "AH=%02X AL=%02X %s", HighByte(registers.AX), LowByte(registers.AX),
             (registers.Flags & CarryFlag) != 0 ? "carry" : "clear");
    return text;
}

// AL comes back as the request set it, as a PC BIOS leaves it.
std::string Formatted(uint8_t sectors) {
    return Answer({MakeWord(0, sectors), 0, 0, 0, 0, 0, 0, 0, 0, 0});
}
std::string Refused(uint8_t status, uint8_t sectors) {
    return Answer({MakeWord(status, sectors), 0, 0, 0, 0, 0, 0, 0, 0, CarryFlag});
}

// A format or a write of a whole side of drive A:, from sector 1.
BiosRegisters SideRequest(uint8_t function, uint8_t track, uint8_t head, uint8_t sectors,
                          const uint8_t* buffer) {
    BiosRegisters registers{};
    registers.AX = MakeWord(function, sectors);
    registers.CX = MakeWord(track, 1);
    registers.DX = MakeWord(head, DriveA);
    SetTransferAddress(registers, buffer);
    RaiseDiskInterrupt(registers);
    return registers;
}

BiosRegisters Format(uint8_t track, uint8_t head, uint8_t sectors, const ByteVector& ids) {
    return SideRequest(FormatDiskTrack, track, head, sectors, ids.data());
}

BiosRegisters Format(uint8_t track, uint8_t head, uint8_t sectors) {
    static ByteVector ids;
    ids = SectorIds(track, head, sectors);
    return Format(track, head, sectors, ids);
}

BiosRegisters WriteSide(uint8_t track, uint8_t head, const ByteVector& side, uint8_t sectors) {
    return SideRequest(WriteDiskSectors, track, head, sectors, side.data());
}

class FormatHost : public ::testing::Test {
protected:
    void SetUp() override {
        const char* value = getenv("KESTRIN_DRIVE_A");
        if (value != nullptr) Saved = value;
        Drive = Scratch.Path("drive.img");
        setenv("KESTRIN_DRIVE_A", Drive.c_str(), 1);
    }
    void TearDown() override {
        if (Saved)
            setenv("KESTRIN_DRIVE_A", Saved->c_str(), 1);
        else
            unsetenv("KESTRIN_DRIVE_A");
    }
    // A medium of that size, each sector a byte of its own.
    ByteVector MakeMedium(const std::string& path, size_t size) {
        ByteVector bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i / SectorBytes % 200);
        Scratch.MakeFile(path.substr(Scratch.Root.size() + 1), bytes);
        return bytes;
    }

    ScratchDir Scratch;
    std::string Drive;
    std::optional<std::string> Saved;
};

struct SideCase {
    size_t Size;
    uint8_t Track, Head, Sectors, Sides;
};

void PrintTo(const SideCase& c, std::ostream* out) {
    *out << c.Size << " bytes, track " << int{c.Track} << " head " << int{c.Head};
}

const SideCase Sides[] = {
    {737280, 0, 0, 9, 2}, {737280, 79, 1, 9, 2},   {819200, 40, 1, 10, 2},  {839680, 81, 0, 10, 2},
    {368640, 5, 0, 9, 1}, {1474560, 79, 1, 18, 2}, {1638400, 79, 1, 20, 2}, {430080, 83, 0, 10, 1},
};

class FormatSide : public FormatHost, public ::testing::WithParamInterface<SideCase> {};

// The side reads as a formatted one, every other byte as it was.
TEST_P(FormatSide, FillsTheSideAndNothingElse) {
    const SideCase& c = GetParam();
    ByteVector expected = MakeMedium(Drive, c.Size);
    EXPECT_EQ(Formatted(c.Sectors), Answer(Format(c.Track, c.Head, c.Sectors)));
    const size_t side = size_t{c.Sectors} * SectorBytes;
    const size_t at = (size_t{c.Track} * c.Sides + c.Head) * side;
    std::memset(expected.data() + at, Fill, side);
    EXPECT_TRUE(expected == ReadWholeFile(Drive));
}

INSTANTIATE_TEST_SUITE_P(Files, FormatSide, ::testing::ValuesIn(Sides),
                         [](const auto& info) { return std::to_string(info.index); });

// The program's order for each side: format, then write. The write lands on
// the formatted side, and a status query finds nothing pending.
TEST_F(FormatHost, TheWriteAfterTheFormatHoldsTheSide) {
    ByteVector expected = MakeMedium(Drive, 819200);
    ByteVector side(10 * SectorBytes);
    for (size_t i = 0; i < side.size(); ++i) side[i] = static_cast<uint8_t>(i * 13 + 1);
    for (uint8_t head = 0; head < 2; ++head) {
        ASSERT_EQ(Formatted(10), Answer(Format(3, head, 10)));
        ASSERT_EQ(Answer({MakeWord(0, 10), 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                  Answer(WriteSide(3, head, side, 10)));
        std::memcpy(expected.data() + (3 * 2 + head) * side.size(), side.data(), side.size());
    }
    EXPECT_TRUE(expected == ReadWholeFile(Drive));
    BiosRegisters status{};
    status.AX = MakeWord(GetDiskStatus, 0);
    RaiseDiskInterrupt(status);
    EXPECT_EQ("AH=00 AL=00 clear", Answer(status));
}

struct SizeCase {
    const char* Name;
    size_t Size;
    uint8_t Head, Sectors;
    size_t Needed;
    const char* Geometry; // as the reason names it
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.Name;
}

const SizeCase FileSizes[] = {
    {"EmptyFile", 0, 0, 10, 819200, "80 tracks and 2 sides"},
    {"NineSectorsForTen", 737280, 0, 10, 819200, "80 tracks and 2 sides"},
    {"TenSectorsForNine", 819200, 0, 9, 737280, "80 tracks and 2 sides"},
    {"TracksKept", 755712, 0, 10, 839680, "82 tracks and 2 sides"},
    {"OneSideKept", 368640, 0, 10, 409600, "80 tracks and 1 sides"},
    {"SecondSideOfAOneSidedFile", 409600, 1, 10, 819200, "80 tracks and 2 sides"},
    {"NoDiskettesSize", 737281, 0, 9, 737280, "80 tracks and 2 sides"},
    {"NineSectorsOfAHighDensityFile", 1474560, 0, 9, 737280, "80 tracks and 2 sides"},
    {"TwentySectors", 1474560, 0, 20, 1638400, "80 tracks and 2 sides"},
};

class FileSize : public FormatHost, public ::testing::WithParamInterface<SizeCase> {};

// 0Ch, the file untouched, and standard error names the size the file needs
// and how to give it that: then the same format succeeds.
TEST_P(FileSize, IsRefusedWithTheSizeItNeeds) {
    const SizeCase& c = GetParam();
    const ByteVector before = MakeMedium(Drive, c.Size);
    testing::internal::CaptureStderr();
    const std::string answer = Answer(Format(0, c.Head, c.Sectors));
    const std::string reasons = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Refused(0x0C, c.Sectors), answer);
    EXPECT_TRUE(before == ReadWholeFile(Drive));
    const std::string needed = std::to_string(c.Needed);
    EXPECT_EQ("kestrin: drive A: " + Drive + ": a file of " + std::to_string(c.Size) +
                  " bytes holds no diskette of " + std::to_string(c.Sectors) +
                  " sectors per track; one of " + c.Geometry + " needs " + needed +
                  " bytes: truncate -s " + needed + " " + Drive + "\n",
              reasons);

    ASSERT_EQ(0, truncate(Drive.c_str(), static_cast<off_t>(c.Needed)));
    EXPECT_EQ(Formatted(c.Sectors), Answer(Format(0, c.Head, c.Sectors)));
}

INSTANTIATE_TEST_SUITE_P(Files, FileSize, ::testing::ValuesIn(FileSizes),
                         [](const auto& info) { return std::string(info.param.Name); });

// A path a shell would split or expand is quoted in the command.
TEST_F(FormatHost, TheCommandQuotesAPathAShellWouldSplit) {
    Drive = Scratch.Path("it's a drive.img");
    setenv("KESTRIN_DRIVE_A", Drive.c_str(), 1);
    MakeMedium(Drive, 737280);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Refused(0x0C, 10), Answer(Format(0, 0, 10)));
    const std::string reasons = testing::internal::GetCapturedStderr();
    const std::string quoted = "'" + Scratch.Root + "/it'\\''s a drive.img'";
    EXPECT_NE(std::string::npos, reasons.find("truncate -s 819200 " + quoted + "\n")) << reasons;
}

struct RequestCase {
    const char* Name;
    uint8_t Sectors;
    ByteVector Ids;
    uint8_t Status;
};

void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.Name;
}

ByteVector WithByte(ByteVector ids, size_t at, uint8_t value) {
    ids[at] = value;
    return ids;
}

const RequestCase Requests[] = {
    {"NoSectors", 0, SectorIds(2, 1, 9), 0x01},
    {"ElevenSectors", 11, SectorIds(2, 1, 11), 0x0D},
    {"TwentyOneSectors", 21, SectorIds(2, 1, 21), 0x0D},
    {"OtherTrackInAnId", 9, WithByte(SectorIds(2, 1, 9), 4 * 3, 3), 0x01},
    {"OtherHeadInAnId", 9, WithByte(SectorIds(2, 1, 9), 1, 0), 0x01},
    {"SectorsOutOfOrder", 9, WithByte(SectorIds(2, 1, 9), 4 * 8 + 2, 1), 0x01},
    {"OtherSectorSize", 9, WithByte(SectorIds(2, 1, 9), 4 * 5 + 3, 3), 0x01},
};

class FormatRequest : public FormatHost, public ::testing::WithParamInterface<RequestCase> {};

// What no medium here can lay out is refused, the medium untouched.
TEST_P(FormatRequest, ThatNoMediumMakesIsRefused) {
    const RequestCase& c = GetParam();
    const ByteVector before = MakeMedium(Drive, 737280);
    EXPECT_EQ(Refused(c.Status, c.Sectors), Answer(Format(2, 1, c.Sectors, c.Ids)));
    EXPECT_TRUE(before == ReadWholeFile(Drive));
}

INSTANTIATE_TEST_SUITE_P(Layouts, FormatRequest, ::testing::ValuesIn(Requests),
                         [](const auto& info) { return std::string(info.param.Name); });

// A block device that is no floppy drive (a USB floppy drive) formats no
// track: refused at once with the way to a standard format, nothing written.
TEST_F(FormatHost, ABlockDeviceFormatsNoTrack) {
    const std::string backing = Scratch.Path("usb.img");
    const ByteVector before = MakeMedium(backing, 737280);
    {
        LoopDevice loop(backing, false);
        if (!loop.Attached()) GTEST_SKIP() << "no loop device can be attached here (needs root)";
        setenv("KESTRIN_DRIVE_A", loop.Path.c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Refused(0x01, 9), Answer(Format(0, 0, 9)));
        EXPECT_EQ(Refused(0x01, 9), Answer(Format(0, 1, 9)));
        const std::string reasons = testing::internal::GetCapturedStderr();
        EXPECT_EQ("kestrin: drive A: " + loop.Path +
                      ": a block device that is no floppy drive formats no track; a USB floppy "
                      "drive formats whole 720 KiB and 1.44 MiB diskettes only (ufiformat): "
                      "format the diskette so and write without /F\n",
                  reasons);
    }
    EXPECT_TRUE(before == ReadWholeFile(backing));
}

} // namespace
