// The host's diskette stand-in against real image files (and, where the
// machine lets us attach one, a loop block device): geometry from the size,
// where each write lands, the status of each fault, and the queries.
#include "host/loop_device.h"
#include "host/scratch_dir.h"
#include "platform/bios_disk.h"
#include "platform/host/floppy_media_host.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exercises the diskette interrupt by filling a BiosRegisters, raising the interrupt and comparing
// the answer as one line of text, then comparing the medium byte for byte. The fixture points two
// environment variables at paths in a scratch directory, and MakeMedium puts an image there and
// remembers its contents. Write and Read set the transfer address before they raise the interrupt,
// because that address is kept between calls. Tests that need the state of a fresh process run
// their requests in a child and send the answers back as text.
constexpr uint8_t DriveA = 0;
constexpr uint8_t DriveB = 1;
constexpr size_t SectorBytes = 512;

// Distinct in every sector, so that a misplaced write cannot pass for a right one.
struct SectorData {
    // Sector n starts from 0x40 + 3n and adds a cycle of seven, so byte 0 of sector 0 is 0x40 and
    // byte 0 of sector 1 is 0x40 + 3 + 512 % 7 = 0x44. The values stay within 0x40 to 0x7F, clear
    // of the fills that written media are compared against.
    SectorData() {
        for (size_t i = 0; i < sizeof Bytes; ++i)
            Bytes[i] = static_cast<uint8_t>(0x40 + i / SectorBytes * 3 + i % 7);
    }
    // Twenty sectors cover the largest count asked for, 19 on an 18-sector track, so even a
    // request that should be refused has that much data behind it.
    uint8_t Bytes[20 * SectorBytes];
};
const SectorData Data;

// Registers with a distinct value in each, so that any one changed by a call shows.
BiosRegisters Marked(uint8_t function, uint8_t al, uint8_t drive) {
    BiosRegisters registers{};
    registers.AX = MakeWord(function, al);
    registers.BX = 0x1B2B;
    registers.CX = 0x0101;
    registers.DX = MakeWord(0, drive);
    registers.BP = 0x3B4B;
    registers.SI = 0x5B6B;
    registers.DI = 0x7B8B;
    registers.DS = 0x9BAB;
    registers.ES = 0xBBCB;
    // The carry goes in clear while other bits are set, so both a raised carry and a wholesale
    // overwrite of the flags can be seen.
    registers.Flags = 0x0202;
    return registers;
}

// The default 0x77 is a mark: the queries must hand AL back, so it reappears as "AL=77" in the
// expected answers.
BiosRegisters Call(uint8_t function, uint8_t drive, uint8_t al = 0x77) {
    BiosRegisters registers = Marked(function, al, drive);
    RaiseDiskInterrupt(registers);
    return registers;
}

// Builds function 03h: the count in AL, the track and sector in the high and low bytes of CX, the
// head and drive in those of DX. Tracks and heads count from 0, sectors from 1. The data is taken
// from the start of Data whatever the place on the medium.
BiosRegisters Write(uint8_t drive, uint8_t track, uint8_t head, uint8_t sector, uint8_t count) {
    BiosRegisters registers = Marked(0x03, count, drive);
    registers.CX = MakeWord(track, sector);
    registers.DX = MakeWord(head, drive);
    SetTransferAddress(registers, Data.Bytes);
    RaiseDiskInterrupt(registers);
    return registers;
}

// Reads into buffer, which first holds a fill that no medium here holds.
BiosRegisters Read(uint8_t drive, uint8_t track, uint8_t head, uint8_t sector, uint8_t count,
                   uint8_t* buffer, size_t size) {
    memset(buffer, 0x5C, size);
    BiosRegisters registers = Marked(0x02, count, drive);
    registers.CX = MakeWord(track, sector);
    registers.DX = MakeWord(head, drive);
    // Replaces the address kept for the process, so a later write has to set its own again, as
    // Write does.
    SetTransferAddress(registers, buffer);
    RaiseDiskInterrupt(registers);
    return registers;
}

bool Carry(const BiosRegisters& registers) {
    return (registers.Flags & CarryFlag) != 0;
}

// "AH=80 AL=00 carry": one line to compare, so that a failure shows the whole answer.
std::string Answer(const BiosRegisters& registers) {
    char text[32];
    snprintf(text, sizeof text, "AH=%02X AL=%02X %s", HighByte(registers.AX), LowByte(registers.AX),
             Carry(registers) ? "carry" : "clear");
    return text;
}

// A failed transfer reports its status in AH, no sectors in AL and the carry set. The braces rely
// on the order of the fields in BiosRegisters, with AX first and Flags last.
std::string Failed(uint8_t status) {
    return Answer({MakeWord(status, 0), 0, 0, 0, 0, 0, 0, 0, 0, 1});
}
// Success is status 0, the sector count in AL and a clear carry. Reads are compared against it
// too, since they answer in the same form.
std::string Wrote(uint8_t count) {
    return Answer({MakeWord(0, count), 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

// Every register but AX and the carry comes back as it went in.
void ExpectOthersKept(const BiosRegisters& in, const BiosRegisters& out) {
    EXPECT_EQ(in.BX, out.BX);
    EXPECT_EQ(in.CX, out.CX);
    EXPECT_EQ(in.DX, out.DX);
    EXPECT_EQ(in.BP, out.BP);
    EXPECT_EQ(in.SI, out.SI);
    EXPECT_EQ(in.DI, out.DI);
    EXPECT_EQ(in.DS, out.DS);
    EXPECT_EQ(in.ES, out.ES);
    // The carry is masked out on both sides because it belongs to the answer; every other flag has
    // to survive.
    EXPECT_EQ(in.Flags & ~CarryFlag, out.Flags & ~CarryFlag);
}

class BiosDiskHost : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"KESTRIN_DRIVE_A", "KESTRIN_DRIVE_B"}) {
            // An unset variable is saved as nullopt, apart from an empty one, so that TearDown can
            // unset it again. The text is copied because the setenv calls below may invalidate the
            // pointer.
            const char* value = getenv(name);
            Saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        // Only names the paths. Until a test calls MakeMedium, both drives point at files that do
        // not exist.
        DriveAPath = Scratch.Path("a.img");
        DriveBPath = Scratch.Path("b.img");
        setenv("KESTRIN_DRIVE_A", DriveAPath.c_str(), 1);
        setenv("KESTRIN_DRIVE_B", DriveBPath.c_str(), 1);
    }
    // Puts the environment back even where a test pointed a variable somewhere else, so one test's
    // drive does not carry over to the next.
    void TearDown() override {
        for (const auto& [name, value] : Saved)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }

    // A blank medium of that size, every byte the fill.
    std::string MakeMedium(const std::string& path, size_t size, uint8_t fill = 0xE5,
                           mode_t mode = 0644) {
        // Replaces what the previous call left in Contents, so a test with two media must copy it
        // in between.
        Contents.assign(size, fill);
        // Cuts the root and the separator off, so the path must lie inside the scratch directory.
        const std::string relative = path.substr(Scratch.Root.size() + 1);
        return Scratch.MakeFile(relative, Contents, mode);
    }

    ScratchDir Scratch;
    std::string DriveAPath, DriveBPath;
    ByteVector Contents; // what the last medium made holds before any write
    std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
};

// The stand-in keeps a status per drive and the transfer address for the
// whole process. What must start from nothing runs in a newly started copy of
// this program, through GoogleTest's machinery for tests that end the process;
// the answers come back on standard error.
using BiosDiskHostDeathTest = BiosDiskHost;

// Must format exactly like the overload below: this one runs in the child on real registers, the
// other in the parent on the expected lines.
std::string Answers(const std::vector<BiosRegisters>& seen) {
    std::string text = "answers:";
    for (const BiosRegisters& registers : seen) text += " " + Answer(registers) + ";";
    return text + " end";
}

std::string Answers(const std::vector<std::string>& expected) {
    std::string text = "answers:";
    for (const std::string& answer : expected) text += " " + answer + ";";
    // The closing word matters because the expected text is searched for within the child's
    // output; without it, surplus answers at the end would go unnoticed.
    return text + " end";
}

// Runs in the child process as the last thing it does. The parent matches both the line on
// standard error and the exit code 0.
[[noreturn]] void ReportAndEnd(const std::vector<BiosRegisters>& seen, const ScratchDir& scratch) {
    fprintf(stderr, "%s\n", Answers(seen).c_str());
    std::error_code ignored;
    // Done by hand because _exit runs no destructors. The error_code overload is used so that a
    // failed removal is not thrown and cannot spoil the exit code.
    std::filesystem::remove_all(scratch.Root, ignored);
    _exit(0);
}

struct GeometryCase {
    uint64_t Size;
    uint8_t Tracks, Sides, Sectors;
};

void PrintTo(const GeometryCase& c, std::ostream* out) {
    *out << c.Size << " bytes";
}

// Each size is tracks x sides x sectors x 512, as 80 x 2 x 9 x 512 = 737280. The rows run from 80
// to 84 tracks with 9, 10, 11 or 18 sectors.
const GeometryCase Geometries[] = {
    {737280, 80, 2, 9}, // also 80 x 1 x 18: two sides win
    {819200, 80, 2, 10}, {901120, 80, 2, 11}, {1474560, 80, 2, 18}, {368640, 80, 1, 9},
    {409600, 80, 1, 10}, {450560, 80, 1, 11}, {746496, 81, 2, 9},   {755712, 82, 2, 9},
    {764928, 83, 2, 9},  {419840, 82, 1, 10}, {1529856, 83, 2, 18}, {467456, 83, 1, 11},
    {774144, 84, 2, 9},  {860160, 84, 2, 10}, {946176, 84, 2, 11},  {1548288, 84, 2, 18},
};

class SizeGeometry : public BiosDiskHost, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(SizeGeometry, AllowsEverySectorOfTheFormatAndNoneBeyond) {
    const GeometryCase& c = GetParam();
    // Tracks and heads count from 0, so the last is one below the count; the sector number is used
    // as it stands because it counts from 1.
    const uint8_t lastTrack = c.Tracks - 1, lastHead = c.Sides - 1;
    MakeMedium(DriveAPath, c.Size, 0x00);

    EXPECT_EQ(Wrote(1), Answer(Write(DriveA, lastTrack, lastHead, c.Sectors, 1)));
    const ByteVector written = ReadWholeFile(DriveAPath);
    ASSERT_EQ(c.Size, written.size()) << "the medium keeps its size";
    // Shows that the geometry was worked out right and not merely accepted: with a wrong number of
    // sides or sectors, the last sector would land elsewhere.
    EXPECT_EQ(0, memcmp(written.data() + c.Size - SectorBytes, Data.Bytes, SectorBytes))
        << "the last sector of the format is the last of the file";

    // The longest request that fits: a whole track, from sector 1 to the last.
    EXPECT_EQ(Wrote(c.Sectors), Answer(Write(DriveA, 0, lastHead, 1, c.Sectors)));
    // Each row goes just past one limit. On 9 sectors, starting at sector 2 with a count of 9
    // would end at sector 10, although start and count are each allowed by themselves.
    const struct {
        const char* What;
        uint8_t Track, Head, Sector, Count;
    } beyond[] = {
        {"track past the last", c.Tracks, 0, 1, 1},
        {"head past the last", 0, c.Sides, 1, 1},
        {"sector past the last", 0, 0, static_cast<uint8_t>(c.Sectors + 1), 1},
        {"sector 0", 0, 0, 0, 1},
        {"sectors running past the last", lastTrack, 0, 2, c.Sectors},
        {"one sector too many from sector 1", 0, 0, 1, static_cast<uint8_t>(c.Sectors + 1)},
    };
    for (const auto& b : beyond)
        EXPECT_EQ(Failed(0x04), Answer(Write(DriveA, b.Track, b.Head, b.Sector, b.Count)))
            << b.What;
    // A refused request must not lengthen the file either.
    EXPECT_EQ(c.Size, ReadWholeFile(DriveAPath).size());
}

// The size serves as the test's name, so no two rows may share one.
INSTANTIATE_TEST_SUITE_P(Sizes, SizeGeometry, ::testing::ValuesIn(Geometries),
                         [](const auto& info) { return std::to_string(info.param.Size); });

// The sizes sit close to real formats on purpose: 655360 is 80 x 2 x 8 x 512, a plausible layout
// with a sector count that is not accepted. Such a medium is refused with status 0C before
// anything is written.
TEST_F(BiosDiskHost, ASizeOfNoDisketteFormatIsAnUnrecognisedMedium) {
    const uint64_t sizes[] = {
        0,       512, 737281, 736768, // a sector short of 720 KiB
        737792,                       // a sector over
        728064,                       // 79 tracks
        783360,                       // 85 tracks
        655360,                       // 8 sectors
        1228800,                      // 15 sectors
        2949120,                      // 36 sectors
    };
    for (const uint64_t size : sizes) {
        MakeMedium(DriveAPath, size);
        EXPECT_EQ(Failed(0x0C), Answer(Write(DriveA, 0, 0, 1, 1))) << size << " bytes";
        EXPECT_EQ(Contents, ReadWholeFile(DriveAPath)) << size << " bytes";
    }
}

struct OffsetCase {
    uint64_t Size;
    uint8_t Track, Head, Sector, Count;
    // The expected place is ((track x sides + head) x sectors + sector - 1) x 512. Track 5, head
    // 1, sector 3 of 737280 bytes gives (11 x 9 + 2) x 512 = 51712. On one side the heads drop
    // out: track 3 of 368640 bytes is 27 x 512 = 13824.
    uint64_t Offset;
};

void PrintTo(const OffsetCase& c, std::ostream* out) {
    *out << c.Size << " bytes, track " << int{c.Track} << " head " << int{c.Head} << " sector "
         << int{c.Sector} << " count " << int{c.Count};
}

const OffsetCase Offsets[] = {
    {737280, 0, 0, 1, 9, 0},       {737280, 0, 1, 1, 9, 4608},    {737280, 1, 0, 1, 9, 9216},
    {737280, 5, 1, 3, 2, 51712},   {737280, 40, 0, 2, 7, 369152}, {737280, 79, 1, 9, 1, 736768},
    {819200, 1, 1, 1, 10, 15360},  {819200, 79, 0, 5, 6, 811008}, {901120, 2, 1, 11, 1, 33280},
    {1474560, 3, 1, 1, 18, 64512}, {368640, 3, 0, 1, 9, 13824},   {368640, 79, 0, 1, 9, 364032},
};

class WriteOffset : public BiosDiskHost, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(WriteOffset, LandsAtItsPlaceAndLeavesEveryOtherByte) {
    const OffsetCase& c = GetParam();
    MakeMedium(DriveAPath, c.Size);
    EXPECT_EQ(Wrote(c.Count), Answer(Write(DriveA, c.Track, c.Head, c.Sector, c.Count)));
    // Patching a copy of the old contents and comparing the whole file catches stray bytes before
    // and after the request as well as a wrong place.
    ByteVector expected = Contents;
    memcpy(expected.data() + c.Offset, Data.Bytes, c.Count * SectorBytes);
    EXPECT_TRUE(expected == ReadWholeFile(DriveAPath));
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteOffset, ::testing::ValuesIn(Offsets));

TEST_F(BiosDiskHost, DriveBIsItsOwnMedium) {
    MakeMedium(DriveAPath, 737280, 0xAA);
    // Copied now, because the next MakeMedium overwrites Contents.
    const ByteVector driveA = Contents;
    MakeMedium(DriveBPath, 368640, 0xBB);
    EXPECT_EQ(Wrote(9), Answer(Write(DriveB, 2, 0, 1, 9)));
    ByteVector expected = Contents;
    // Drive B's medium has one side, so track 2 starts after 2 x 9 sectors, at byte 9216.
    memcpy(expected.data() + 2 * 9 * SectorBytes, Data.Bytes, 9 * SectorBytes);
    EXPECT_TRUE(expected == ReadWholeFile(DriveBPath));
    EXPECT_TRUE(driveA == ReadWholeFile(DriveAPath));
}

// The medium is the one the run began with: once the drive's path names
// another file, even one of the same size and mode on the same file system,
// the next request is a disk change and the first file gets nothing more; the
// request after it writes the file the path names now.
TEST_F(BiosDiskHost, APathThatComesToNameAnotherFileIsADiskChange) {
    MakeMedium(DriveAPath, 737280, 0x00);
    const std::string first = Scratch.Path("first.img");
    // The second link keeps the first file within reach after the rename has taken its other name
    // away, so a late write to it would show.
    ASSERT_EQ(0, link(DriveAPath.c_str(), first.c_str()));
    // This write has to succeed first: it is what ties the drive to the first file, and without it
    // there would be no change to report.
    ASSERT_EQ(Wrote(9), Answer(Write(DriveA, 0, 0, 1, 9)));
    const ByteVector firstAfterItsWrite = ReadWholeFile(first);
    const std::string other = MakeMedium(Scratch.Path("other.img"), 737280, 0x00);
    // Puts a different file under the same path in one step; the path is at no moment missing, so
    // the answer cannot be that of an absent medium.
    ASSERT_EQ(0, rename(other.c_str(), DriveAPath.c_str()));

    EXPECT_EQ(Failed(0x06), Answer(Write(DriveA, 1, 0, 1, 9)));
    EXPECT_TRUE(firstAfterItsWrite == ReadWholeFile(first)) << "the first file was written again";
    EXPECT_EQ(Wrote(9), Answer(Write(DriveA, 1, 0, 1, 9)));
    // Starts from zeros and not from the first file's contents, since the new file must hold only
    // the write that succeeded.
    ByteVector expected(737280, 0x00);
    memcpy(expected.data() + 2 * 9 * SectorBytes, Data.Bytes, 9 * SectorBytes);
    EXPECT_TRUE(expected == ReadWholeFile(DriveAPath));
}

// The kind of thing the drive's path leads to when the request is made; WriteFault sets it up
// before raising the interrupt.
enum class Target {
    ReadOnly,
    OwnerReadOnly,
    NoBitsAtAll,
    Missing,
    MissingDirectory,
    Directory,
    Writable
};

struct FaultCase {
    const char* Name;
    Target Kind;
    uint8_t Drive, Track, Head, Sector, Count;
    uint8_t Status;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.Name;
}

// Some rows fix which fault wins. Track 90 on a read-only medium answers 03 and not 04, so
// protection is reported ahead of geometry. A count of 0 and a drive number past B answer 01
// although a good medium is present.
const FaultCase Faults[] = {
    {"ReadOnlyTarget", Target::ReadOnly, DriveA, 0, 0, 1, 9, 0x03},
    {"OwnerMayOnlyRead", Target::OwnerReadOnly, DriveA, 0, 0, 1, 9, 0x03},
    {"NoPermissionsAtAll", Target::NoBitsAtAll, DriveA, 0, 0, 1, 9, 0x03},
    {"ReadOnlyEvenOutOfGeometry", Target::ReadOnly, DriveA, 90, 0, 1, 9, 0x03},
    {"MissingTarget", Target::Missing, DriveA, 0, 0, 1, 9, 0x80},
    {"MissingTargetOnB", Target::Missing, DriveB, 0, 0, 1, 9, 0x80},
    {"TargetInMissingDirectory", Target::MissingDirectory, DriveA, 0, 0, 1, 9, 0x80},
    {"DirectoryAsTarget", Target::Directory, DriveA, 0, 0, 1, 9, 0x0C},
    {"TrackOutsideGeometry", Target::Writable, DriveA, 80, 0, 1, 9, 0x04},
    {"HeadOutsideGeometry", Target::Writable, DriveA, 0, 2, 1, 9, 0x04},
    {"SectorOutsideGeometry", Target::Writable, DriveA, 0, 0, 10, 1, 0x04},
    {"TenSectorsOnNine", Target::Writable, DriveA, 0, 0, 1, 10, 0x04},
    {"NoSectors", Target::Writable, DriveA, 0, 0, 1, 0, 0x01},
    {"DriveBeyondB", Target::Writable, 2, 0, 0, 1, 9, 0x01},
    {"DriveFarBeyond", Target::Writable, 0x80, 0, 0, 1, 9, 0x01},
};

class WriteFault : public BiosDiskHost, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WriteFault, AnswersItsStatusWithCarryAndNoSectorsWritten) {
    const FaultCase& c = GetParam();
    // A drive number past B uses A's path, so those rows also show that the request did not fall
    // through to drive A's medium.
    const std::string path = c.Drive == DriveB ? DriveBPath : DriveAPath;
    const char* variable = c.Drive == DriveB ? "KESTRIN_DRIVE_B" : "KESTRIN_DRIVE_A";
    switch (c.Kind) {
    case Target::ReadOnly:
        // Status 03 is expected whoever runs the tests, although root could open such a file for
        // writing.
        MakeMedium(path, 737280, 0xE5, 0444);
        break;
    case Target::OwnerReadOnly:
        MakeMedium(path, 737280, 0xE5, 0400);
        break;
    case Target::NoBitsAtAll:
        MakeMedium(path, 737280, 0xE5, 0000);
        break;
    case Target::Writable:
        MakeMedium(path, 737280);
        break;
    case Target::Missing:
        // Nothing to make, as SetUp leaves the path without a file.
        break;
    case Target::MissingDirectory:
        setenv(variable, Scratch.Path("none/a.img").c_str(), 1);
        break;
    case Target::Directory:
        setenv(variable, Scratch.MakeDir("drive").c_str(), 1);
        break;
    }
    BiosRegisters in = Marked(0x03, c.Count, c.Drive);
    in.CX = MakeWord(c.Track, c.Sector);
    in.DX = MakeWord(c.Head, c.Drive);
    BiosRegisters out = in;
    // Set on the copy only, so comparing with the untouched registers also shows if setting the
    // address altered one.
    SetTransferAddress(out, Data.Bytes);
    RaiseDiskInterrupt(out);
    EXPECT_EQ(Failed(c.Status), Answer(out));
    ExpectOthersKept(in, out);
    // Empty when the case made no medium, and then there is nothing to read back.
    if (!Contents.empty()) {
        // A medium without any permission is read back by its owner only once
        // the owner may read it (root needs no bit).
        chmod(path.c_str(), 0600);
        EXPECT_TRUE(Contents == ReadWholeFile(path)) << "medium unchanged";
    }
}

// GoogleTest allows only letters, digits and underscores in these names, so a new row's Name must
// not contain spaces.
INSTANTIATE_TEST_SUITE_P(Faults, WriteFault, ::testing::ValuesIn(Faults),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BiosDiskHost, ASuccessfulWriteKeepsEveryOtherRegister) {
    MakeMedium(DriveAPath, 737280);
    // Two of the values go in with the carry already set, and success has to clear it while the
    // other bits come back as they were.
    for (const uint16_t flags : {0x0000, 0x0001, 0xFFFF, 0x0246}) {
        BiosRegisters in = Marked(0x03, 9, DriveA);
        in.CX = MakeWord(3, 1);
        in.DX = MakeWord(1, DriveA);
        in.Flags = flags;
        BiosRegisters out = in;
        SetTransferAddress(out, Data.Bytes);
        EXPECT_EQ(in.ES, out.ES) << "the buffer is not put into ES:BX";
        EXPECT_EQ(in.BX, out.BX) << "the buffer is not put into ES:BX";
        RaiseDiskInterrupt(out);
        EXPECT_EQ(Wrote(9), Answer(out)) << "flags " << flags;
        ExpectOthersKept(in, out);
    }
}

TEST_F(BiosDiskHost, WritesComeFromTheLastTransferAddress) {
    MakeMedium(DriveAPath, 737280, 0x00);
    uint8_t first[SectorBytes], second[SectorBytes];
    memset(first, 0x11, sizeof first);
    memset(second, 0x22, sizeof second);
    BiosRegisters registers = Marked(0x03, 1, DriveA);
    // Track 0, sector 1, with head 0 left by Marked, puts the data at the very start of the file,
    // where the comparison looks.
    registers.CX = MakeWord(0, 1);
    SetTransferAddress(registers, first);
    // The second address replaces the first outright; nothing has used the first by then.
    SetTransferAddress(registers, second);
    RaiseDiskInterrupt(registers);
    EXPECT_EQ(Wrote(1), Answer(registers));
    const ByteVector written = ReadWholeFile(DriveAPath);
    EXPECT_EQ(0, memcmp(written.data(), second, SectorBytes));
}

TEST_F(BiosDiskHostDeathTest, WithoutATransferAddressNothingIsWritten) {
    // In this style the child starts the program afresh and runs this test from its beginning,
    // fixture included, so it carries no transfer address over from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MakeMedium(DriveAPath, 737280);
    // Sets no address before the request. The call sits inside EXPECT_EXIT's statement, so it is
    // carried out in the child and not in the parent.
    const auto run = [] {
        BiosRegisters registers = Marked(0x03, 1, DriveA);
        RaiseDiskInterrupt(registers);
        return std::vector<BiosRegisters>{registers};
    };
    EXPECT_EXIT(ReportAndEnd(run(), Scratch), ::testing::ExitedWithCode(0),
                Answers(std::vector<std::string>{Failed(0x01)}));
    EXPECT_TRUE(Contents == ReadWholeFile(DriveAPath));
}

// Function 01h gives the status of the drive's last operation in AH; AL is
// the caller's.
TEST_F(BiosDiskHostDeathTest, StatusQueryReportsTheLastOperationOfThatDrive) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One script of requests whose order matters, as each query answers for what came before it. A
    // line added here needs its answer at the same place in the list below.
    const auto run = [this] {
        std::vector<BiosRegisters> answers;
        // Before any operation both drives report status 0 with the carry clear.
        answers.push_back(Call(0x01, DriveA));
        answers.push_back(Call(0x01, DriveB));
        answers.push_back(Write(DriveA, 0, 0, 1, 9)); // no medium yet
        answers.push_back(Call(0x01, DriveA));
        // Asked twice, because a query must not replace the status it reports.
        answers.push_back(Call(0x01, DriveA));
        // Drive A's failure must not appear under drive B.
        answers.push_back(Call(0x01, DriveB));
        MakeMedium(DriveAPath, 737280);
        answers.push_back(Write(DriveA, 0, 0, 1, 9));
        answers.push_back(Call(0x01, DriveA));
        answers.push_back(Write(DriveA, 0, 0, 10, 1));
        // Passes 0 in AL in place of the usual mark, so the 00 in this answer is the caller's own
        // value coming back.
        answers.push_back(Call(0x01, DriveA, 0x00));
        // The two change-line queries succeed without counting as operations: the status asked for
        // after them is still the 04 of the failed write.
        answers.push_back(Call(0x15, DriveA));
        answers.push_back(Call(0x16, DriveA));
        answers.push_back(Call(0x01, DriveA));
        // Unlike a failed transfer this keeps AL, hence "AL=77" beside the carry. Its status 01 is
        // remembered, as the next query shows.
        answers.push_back(Call(0x08, DriveA)); // a function the stand-in does not offer
        answers.push_back(Call(0x01, DriveA));
        return answers;
    };
    const std::vector<std::string> expected = {
        "AH=00 AL=77 clear",
        "AH=00 AL=77 clear",
        Failed(0x80),
        "AH=80 AL=77 carry",
        "AH=80 AL=77 carry",
        "AH=00 AL=77 clear",
        Wrote(9),
        "AH=00 AL=77 clear",
        Failed(0x04),
        "AH=04 AL=00 carry",
        "AH=01 AL=77 clear",
        "AH=00 AL=77 clear",
        "AH=04 AL=77 carry",
        "AH=01 AL=77 carry",
        "AH=01 AL=77 carry",
    };
    EXPECT_EXIT(ReportAndEnd(run(), Scratch), ::testing::ExitedWithCode(0), Answers(expected));
}

TEST_F(BiosDiskHost, QueriesKeepEveryOtherRegister) {
    MakeMedium(DriveAPath, 737280);
    for (const uint8_t function : {0x01, 0x15, 0x16}) {
        const BiosRegisters in = Marked(function, 0x5A, DriveA);
        BiosRegisters out = in;
        RaiseDiskInterrupt(out);
        // AL is outside what ExpectOthersKept compares, so it is checked here by itself.
        EXPECT_EQ(0x5A, LowByte(out.AX)) << "function " << int{function};
        ExpectOthersKept(in, out);
    }
}

// Only a Linux floppy device has a change line; an image file never reports
// a change, whether it is there or not.
TEST_F(BiosDiskHost, ImageFilesHaveNoChangeLine) {
    for (const bool present : {true, false}) {
        if (present)
            MakeMedium(DriveAPath, 737280);
        else
            unlink(DriveAPath.c_str());
        // The 01 in AH is the answer to the question and no error, which is why the carry stays
        // clear.
        EXPECT_EQ("AH=01 AL=77 clear", Answer(Call(0x15, DriveA))) << present;
        EXPECT_EQ("AH=00 AL=77 clear", Answer(Call(0x16, DriveA))) << present;
    }
}

// The same error can mean different things: EIO on a device becomes 04, on an image file CC.
// Faults of protection answer 03 and those of an absent medium or device 80.
TEST(WriteStatusOfErrno, NamesTheFaultOfEachKindOfMedium) {
    const struct {
        int Error;
        MediumKind Kind;
        uint8_t Status;
    } cases[] = {
        {EROFS, MediumKind::ImageFile, 0x03},    {EACCES, MediumKind::BlockDevice, 0x03},
        {EPERM, MediumKind::FloppyDevice, 0x03}, {ENOMEDIUM, MediumKind::FloppyDevice, 0x80},
        {ENXIO, MediumKind::FloppyDevice, 0x80}, {ENODEV, MediumKind::BlockDevice, 0x80},
        {EIO, MediumKind::FloppyDevice, 0x04},   {EIO, MediumKind::BlockDevice, 0x04},
        {EIO, MediumKind::ImageFile, 0xCC},      {ENOSPC, MediumKind::ImageFile, 0xCC},
        {EFBIG, MediumKind::ImageFile, 0xCC},    {EINVAL, MediumKind::BlockDevice, 0xCC},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Status, WriteStatusOfErrno(c.Error, c.Kind))
            << strerror(c.Error) << " on kind " << static_cast<int>(c.Kind);
}

// A read that fails is bad data, unless there is no diskette to read.
TEST(ReadStatusOfErrno, NamesTheFaultOfEachKindOfMedium) {
    const struct {
        int Error;
        MediumKind Kind;
        uint8_t Status;
    } cases[] = {
        {ENOMEDIUM, MediumKind::FloppyDevice, 0x80}, {ENXIO, MediumKind::FloppyDevice, 0x80},
        {ENODEV, MediumKind::BlockDevice, 0x80},     {EIO, MediumKind::FloppyDevice, 0x10},
        {EIO, MediumKind::BlockDevice, 0x10},        {EIO, MediumKind::ImageFile, 0x10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Status, ReadStatusOfErrno(c.Error, c.Kind))
            << strerror(c.Error) << " on kind " << static_cast<int>(c.Kind);
}

TEST_F(BiosDiskHost, ABlockDeviceTakesItsGeometryFromItsSize) {
    const std::string backing = MakeMedium(Scratch.Path("usb.img"), 737280);
    // Taken from the backing file before the device is used, and patched at the end with the two
    // writes that should have succeeded.
    ByteVector expected = Contents;
    {
        // The inner scope destroys the loop device before the backing file is read back below.
        LoopDevice loop(backing, false);
        if (!loop.Attached()) GTEST_SKIP() << "no loop device can be attached here (needs root)";
        setenv("KESTRIN_DRIVE_A", loop.Path.c_str(), 1);
        EXPECT_EQ(Wrote(3), Answer(Write(DriveA, 2, 1, 4, 3)));
        EXPECT_EQ(Wrote(1), Answer(Write(DriveA, 79, 1, 9, 1)));
        EXPECT_EQ(Failed(0x04), Answer(Write(DriveA, 80, 0, 1, 1)));
        EXPECT_EQ("AH=01 AL=77 clear", Answer(Call(0x15, DriveA))) << "no change line";
        EXPECT_EQ("AH=00 AL=77 clear", Answer(Call(0x16, DriveA)));
    }
    // Track 2, head 1, sector 4 is (5 x 9 + 3) x 512 = 24576; the second write went to the last
    // sector, 737280 - 512 = 736768.
    memcpy(expected.data() + 24576, Data.Bytes, 3 * SectorBytes);
    memcpy(expected.data() + 736768, Data.Bytes, SectorBytes);
    EXPECT_TRUE(expected == ReadWholeFile(backing));
}

TEST_F(BiosDiskHost, ABlockDeviceOfNoDisketteSizeIsUnrecognised) {
    // These 2048 sectors cannot be divided into whole tracks of 9, 10, 11 or 18 sectors.
    const std::string backing = MakeMedium(Scratch.Path("disk.img"), 1048576);
    LoopDevice loop(backing, false);
    if (!loop.Attached()) GTEST_SKIP() << "no loop device can be attached here (needs root)";
    setenv("KESTRIN_DRIVE_A", loop.Path.c_str(), 1);
    EXPECT_EQ(Failed(0x0C), Answer(Write(DriveA, 0, 0, 1, 1)));
}

TEST_F(BiosDiskHost, AReadOnlyBlockDeviceIsWriteProtected) {
    const std::string backing = MakeMedium(Scratch.Path("usb.img"), 1474560);
    {
        // The backing file itself may be written, so status 03 has to come from the device's own
        // read-only state.
        LoopDevice loop(backing, true);
        if (!loop.Attached()) GTEST_SKIP() << "no loop device can be attached here (needs root)";
        setenv("KESTRIN_DRIVE_A", loop.Path.c_str(), 1);
        EXPECT_EQ(Failed(0x03), Answer(Write(DriveA, 0, 0, 1, 18)));
    }
    EXPECT_TRUE(Contents == ReadWholeFile(backing));
}

// Function 02h reads exactly the request's sectors, from the place a write
// of the same request would go.
TEST_F(BiosDiskHost, ReadsBackTheSectorsOfTheRequest) {
    MakeMedium(DriveAPath, 819200, 0x00);
    ByteVector medium = Contents;
    // The block number plus a cycle of 13 makes neighbouring sectors differ, so a read from the
    // wrong place shows.
    for (size_t i = 0; i < medium.size(); ++i) medium[i] = static_cast<uint8_t>(i / 512 + i % 13);
    Scratch.MakeFile("a.img", medium);
    // Two sectors more than the largest read, so that the byte just past the request exists and
    // can be checked for the fill.
    uint8_t buffer[12 * SectorBytes];
    const OffsetCase reads[] = {
        {819200, 0, 0, 1, 10, 0},
        {819200, 1, 1, 1, 10, 15360},
        {819200, 79, 1, 10, 1, 818688},
        {819200, 7, 0, 4, 3, 73216},
    };
    for (const OffsetCase& c : reads) {
        EXPECT_EQ(Wrote(c.Count),
                  Answer(Read(DriveA, c.Track, c.Head, c.Sector, c.Count, buffer, sizeof buffer)))
            << "track " << int{c.Track};
        EXPECT_EQ(0, memcmp(buffer, medium.data() + c.Offset, c.Count * SectorBytes));
        EXPECT_EQ(0x5C, buffer[c.Count * SectorBytes]) << "nothing past the request";
    }
    EXPECT_EQ(Failed(0x04), Answer(Read(DriveA, 80, 0, 1, 1, buffer, sizeof buffer)));
    // Sector 10 exists, but two sectors from there would run on to an eleventh; a read does not
    // carry over to the next head.
    EXPECT_EQ(Failed(0x04), Answer(Read(DriveA, 0, 0, 10, 2, buffer, sizeof buffer)));
    EXPECT_EQ(Failed(0x01), Answer(Read(DriveA, 0, 0, 1, 0, buffer, sizeof buffer)));
    EXPECT_TRUE(medium == ReadWholeFile(DriveAPath)) << "reading changes nothing";
    // Earlier reads of this medium succeeded, yet once its path is gone the drive has to answer as
    // empty.
    unlink(DriveAPath.c_str());
    EXPECT_EQ(Failed(0x80), Answer(Read(DriveA, 0, 0, 1, 1, buffer, sizeof buffer)));
}

// A write-protected medium can still be read, and a read leaves it so.
TEST_F(BiosDiskHost, ReadsAWriteProtectedMedium) {
    MakeMedium(DriveAPath, 737280, 0x6D, 0444);
    uint8_t buffer[9 * SectorBytes];
    EXPECT_EQ(Wrote(9), Answer(Read(DriveA, 3, 1, 1, 9, buffer, sizeof buffer)));
    EXPECT_EQ(ByteVector(9 * SectorBytes, 0x6D), ByteVector(buffer, buffer + sizeof buffer));
    // The successful read just before must not have left the drive in a state that lets a write
    // through.
    EXPECT_EQ(Failed(0x03), Answer(Write(DriveA, 3, 1, 1, 9)));
}

// What one request writes the next reads, through a file kept open or not.
TEST_F(BiosDiskHost, AReadFollowsTheWritesBeforeIt) {
    MakeMedium(DriveAPath, 737280, 0x00);
    uint8_t buffer[9 * SectorBytes];
    for (const uint8_t track : {0, 5, 79}) {
        EXPECT_EQ(Wrote(9), Answer(Write(DriveA, track, 1, 1, 9)));
        // Read refills the buffer first, so the data of the previous round cannot pass for this
        // round's.
        EXPECT_EQ(Wrote(9), Answer(Read(DriveA, track, 1, 1, 9, buffer, sizeof buffer)));
        EXPECT_EQ(0, memcmp(buffer, Data.Bytes, sizeof buffer)) << "track " << int{track};
    }
}

TEST_F(BiosDiskHost, ABlockDeviceIsReadPastThePageCache) {
    const std::string backing = MakeMedium(Scratch.Path("usb.img"), 737280, 0x11);
    LoopDevice loop(backing, false);
    if (!loop.Attached()) GTEST_SKIP() << "no loop device can be attached here (needs root)";
    setenv("KESTRIN_DRIVE_A", loop.Path.c_str(), 1);
    uint8_t buffer[9 * SectorBytes];
    // This first read gives a cache the chance to keep the old bytes, without which the second
    // read would prove nothing.
    EXPECT_EQ(Wrote(9), Answer(Read(DriveA, 2, 0, 1, 9, buffer, sizeof buffer)));
    EXPECT_EQ(ByteVector(sizeof buffer, 0x11), ByteVector(buffer, buffer + sizeof buffer));
    // Changed behind the device's back, in the backing file: a cached read
    // would still see the old bytes.
    {
        ByteVector changed(9 * SectorBytes, 0x22);
        const int file = open(backing.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(file, 0);
        // The offset is track 2 x 9 sectors x 2 sides x 512 = 18432, the start of the track read
        // above.
        ASSERT_EQ(static_cast<ssize_t>(changed.size()),
                  pwrite(file, changed.data(), changed.size(), 2 * 9 * 2 * SectorBytes));
        fsync(file);
        close(file);
    }
    EXPECT_EQ(Wrote(9), Answer(Read(DriveA, 2, 0, 1, 9, buffer, sizeof buffer)));
    EXPECT_EQ(ByteVector(sizeof buffer, 0x22), ByteVector(buffer, buffer + sizeof buffer));
    // An odd buffer address: the stand-in copies through its own aligned one.
    EXPECT_EQ(Wrote(1), Answer(Read(DriveA, 2, 0, 2, 1, buffer + 1, sizeof buffer - 1)));
    EXPECT_EQ(0x22, buffer[1]);
    EXPECT_EQ(Wrote(1), Answer(Write(DriveA, 2, 0, 3, 1)));
    EXPECT_EQ(Wrote(1), Answer(Read(DriveA, 2, 0, 3, 1, buffer, sizeof buffer)));
    EXPECT_EQ(0, memcmp(buffer, Data.Bytes, SectorBytes));
}

// A device stays open only while the drive's path names it: pointed at
// another device between two requests, the next request hears of a disk
// change, as from a drive whose door was opened, and the one after it
// writes the path's new device.
TEST_F(BiosDiskHost, ADriveRepointedAtAnotherDeviceIsAChangeThenWritesThatOne) {
    const std::string first = MakeMedium(Scratch.Path("first.img"), 737280, 0x31);
    // Each medium's contents are copied at once, since the next MakeMedium replaces them.
    const ByteVector firstBefore = Contents;
    const std::string second = MakeMedium(Scratch.Path("second.img"), 737280, 0x32);
    const ByteVector secondBefore = Contents;
    LoopDevice one(first, false), two(second, false);
    if (!one.Attached() || !two.Attached())
        GTEST_SKIP() << "no loop device can be attached here (needs root)";
    const std::string drive = Scratch.Path("drive");
    // The drive goes through a symbolic link, so its path can be given another device while the
    // environment variable stays the same.
    ASSERT_EQ(0, symlink(one.Path.c_str(), drive.c_str()));
    setenv("KESTRIN_DRIVE_A", drive.c_str(), 1);
    EXPECT_EQ(Wrote(9), Answer(Write(DriveA, 0, 0, 1, 9)));
    ASSERT_EQ(0, unlink(drive.c_str()));
    ASSERT_EQ(0, symlink(two.Path.c_str(), drive.c_str()));
    EXPECT_EQ("AH=06 AL=00 carry", Answer(Write(DriveA, 1, 0, 1, 9)));
    EXPECT_EQ(Wrote(9), Answer(Write(DriveA, 1, 0, 1, 9)));
    ByteVector firstAfter = firstBefore, secondAfter = secondBefore;
    memcpy(firstAfter.data(), Data.Bytes, 9 * SectorBytes);
    // Track 1, head 0 starts at 2 x 9 x 512 = 9216. The first medium gets only the opening write,
    // so the refused request must have reached neither device.
    memcpy(secondAfter.data() + 2 * 9 * SectorBytes, Data.Bytes, 9 * SectorBytes);
    EXPECT_TRUE(firstAfter == ReadWholeFile(first));
    EXPECT_TRUE(secondAfter == ReadWholeFile(second));
}

} // namespace
