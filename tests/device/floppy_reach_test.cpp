// The floppy driver's own limits, over the fake driver: a read-back reaches
// the diskette and not the driver's track buffer, and tracks past the
// driver's guess are set up to as far as the drive steps, once per diskette.
#include "device/device_calls.h"
#include <cerrno>
#include <gtest/gtest.h>
#include <linux/fd.h>

namespace {

using namespace FakeDevices;

constexpr DisketteFormat DoubleDensity{80, 2, 9};
constexpr DisketteFormat EightyThreeTracks{83, 2, 10};
constexpr size_t SideLength = 9 * 512;

Bytes Pattern(size_t length, uint8_t seed) {
    Bytes bytes(length);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 512);
    return bytes;
}

// The index in Calls() of the first call of that name at or after from.
size_t NextCall(const std::string& name, size_t from) {
    const std::vector<Call>& calls = Calls();
    while (from < calls.size() && calls[from].Name != name) ++from;
    return from;
}

class ReadBack : public DeviceTest {};

// A diskette that keeps nothing reads back as the diskette it is, not as what
// the driver's buffer holds of the write; the buffer is emptied through the
// descriptor of the write, before the read and after the write.
TEST_F(ReadBack, ReadsTheDisketteNotTheDriversBuffer) {
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, DoubleDensity, 0xE5);
    KeepNothing(DriveA);
    const Bytes side = Pattern(SideLength, 1);
    Bytes buffer(SideLength, 0x5C);

    ASSERT_EQ(Done(9), Answer(Request(0x03, DriveNumberA, 3, 1, 1, 9, side.data())));
    ASSERT_EQ(Done(9), Answer(Request(0x02, DriveNumberA, 3, 1, 1, 9, buffer.data())));
    EXPECT_EQ(Bytes(SideLength, 0xE5), buffer);

    const size_t write = NextCall("pwrite", 0);
    size_t flush = write;
    while (flush < Calls().size() &&
           !(Calls()[flush].Name == "ioctl" && Calls()[flush].Request == FDFLUSH))
        ++flush;
    const size_t read = NextCall("pread", write);
    ASSERT_LT(flush, read) << "no FDFLUSH between the write and the read";
    EXPECT_EQ(Calls()[write].Descriptor, Calls()[flush].Descriptor);
    EXPECT_EQ(0, Calls()[flush].Result);
}

// On a diskette that keeps what is written, the read-back finds it.
TEST_F(ReadBack, ASoundDisketteReadsBackAsWritten) {
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, DoubleDensity, 0xE5);
    for (uint8_t head = 0; head < 2; ++head) {
        const Bytes side = Pattern(SideLength, static_cast<uint8_t>(head + 1));
        Bytes buffer(SideLength, 0x5C);
        ASSERT_EQ(Done(9), Answer(Request(0x03, DriveNumberA, 7, head, 1, 9, side.data())));
        ASSERT_EQ(Done(9), Answer(Request(0x02, DriveNumberA, 7, head, 1, 9, buffer.data())));
        EXPECT_EQ(side, buffer) << "head " << int{head};
    }
}

// A read that cannot be made to reach the diskette is a failed read, and one
// the drive cannot make is bad data: neither is read from the buffer instead.
TEST_F(ReadBack, AReadThatCannotReachTheDisketteFails) {
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, DoubleDensity, 0xE5);
    const Bytes side = Pattern(SideLength, 3);
    Bytes buffer(SideLength, 0x5C);
    ASSERT_EQ(Done(9), Answer(Request(0x03, DriveNumberA, 1, 0, 1, 9, side.data())));
    FailIoctl(DriveA, FDFLUSH, EIO);
    ClearCalls();
    EXPECT_EQ(Failed(0x10), Answer(Request(0x02, DriveNumberA, 1, 0, 1, 9, buffer.data())));
    EXPECT_TRUE(CallsNamed("pread").empty());

    AddFloppyDrive(DriveB);
    InsertDiskette(DriveB, DoubleDensity, 0xE5);
    ASSERT_EQ(Done(9), Answer(Request(0x03, DriveNumberB, 1, 0, 1, 9, side.data())));
    FailReadsAt(DriveB, (1 * 2 + 0) * SideLength, EIO);
    EXPECT_EQ(Failed(0x10), Answer(Request(0x02, DriveNumberB, 1, 0, 1, 9, buffer.data())));
}

// Opened for reading alone (nothing written through it), a floppy is read as
// it is; the driver would refuse the emptying on that descriptor.
TEST_F(ReadBack, AReadOfADisketteOpenForReadingAloneNeedsNoEmptying) {
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, DoubleDensity, 0xE5, true);
    Bytes buffer(SideLength, 0x5C);
    EXPECT_EQ(Done(9), Answer(Request(0x02, DriveNumberA, 4, 1, 1, 9, buffer.data())));
    EXPECT_EQ(Bytes(SideLength, 0xE5), buffer);
    EXPECT_EQ(0u, IoctlCalls(FDFLUSH));
}

// An image file has no driver buffer: its read-back asks nothing of a driver.
TEST_F(ReadBack, AnImageFileIsReadWithoutIoctls) {
    AddImageFile(DriveA, Bytes(DoubleDensity.Size(), 0xE5));
    const Bytes side = Pattern(SideLength, 5);
    Bytes buffer(SideLength, 0x5C);
    ASSERT_EQ(Done(9), Answer(Request(0x03, DriveNumberA, 2, 1, 1, 9, side.data())));
    ASSERT_EQ(Done(9), Answer(Request(0x02, DriveNumberA, 2, 1, 1, 9, buffer.data())));
    EXPECT_EQ(side, buffer);
    EXPECT_TRUE(CallsNamed("ioctl").empty());
}

class Tracks : public DeviceTest {
protected:
    const Bytes Side = Pattern(10 * 512, 9);

    std::string Write(uint8_t drive, uint8_t track, uint8_t head) {
        return Answer(Request(0x03, drive, track, head, 1, 10, Side.data()));
    }
    bool SideHolds(const std::string& path, uint16_t track, uint16_t head) {
        const Bytes medium = Contents(path);
        const size_t at = (size_t{track} * 2 + head) * Side.size();
        return medium.size() >= at + Side.size() &&
               Bytes(medium.begin() + at, medium.begin() + at + Side.size()) == Side;
    }
};

// A 10-sector diskette of 83 tracks, which the driver takes for 9 sectors and
// 80 tracks: one format set for the tenth sector, one for the 81st track (as
// far as the drive steps, the sectors kept), and each side lands in its place.
TEST_F(Tracks, PastTheDriversGuessReachTheDrivesLastTrackOncePerDiskette) {
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, EightyThreeTracks, 0x00, false, DoubleDensity);

    EXPECT_EQ(Done(10), Write(DriveNumberA, 0, 0));
    EXPECT_EQ(1u, IoctlCalls(FDSETPRM));
    for (const uint8_t track : {80, 81, 82})
        for (uint8_t head = 0; head < 2; ++head)
            EXPECT_EQ(Done(10), Write(DriveNumberA, track, head)) << "track " << int{track};
    EXPECT_EQ(2u, IoctlCalls(FDSETPRM));
    EXPECT_EQ(83, AssumedFormat(DriveA).Tracks);
    EXPECT_EQ(10, AssumedFormat(DriveA).Sectors);
    for (const uint16_t track : {0, 80, 82}) EXPECT_TRUE(SideHolds(DriveA, track, 0)) << track;
    EXPECT_TRUE(SideHolds(DriveA, 82, 1));

    // Another diskette is set up anew.
    InsertDiskette(DriveA, EightyThreeTracks, 0x00, false, DoubleDensity);
    EXPECT_EQ(Failed(0x06), Write(DriveNumberA, 81, 0));
    EXPECT_EQ(Done(10), Write(DriveNumberA, 81, 0));
    EXPECT_EQ(4u, IoctlCalls(FDSETPRM));
    EXPECT_TRUE(SideHolds(DriveA, 81, 0));
}

// A 9-sector image of 82 tracks: one format set, for the tracks alone.
TEST_F(Tracks, NineSectorsOfMoreTracksSetTheTracksAlone) {
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, {82, 2, 9}, 0x00, false, DoubleDensity);
    const Bytes side = Pattern(SideLength, 4);
    EXPECT_EQ(Done(9), Answer(Request(0x03, DriveNumberA, 79, 1, 1, 9, side.data())));
    EXPECT_EQ(0u, IoctlCalls(FDSETPRM));
    EXPECT_EQ(Done(9), Answer(Request(0x03, DriveNumberA, 81, 1, 1, 9, side.data())));
    EXPECT_EQ(1u, IoctlCalls(FDSETPRM));
    EXPECT_EQ(83, AssumedFormat(DriveA).Tracks);
    EXPECT_EQ(9, AssumedFormat(DriveA).Sectors);
    const Bytes medium = Contents(DriveA);
    const size_t at = (81 * 2 + 1) * SideLength;
    EXPECT_TRUE(side == Bytes(medium.begin() + at, medium.begin() + at + SideLength));
}

// Past the drive's last track: sector not found, without a format set or a
// write, and standard error says how the drive is let step further.
TEST_F(Tracks, PastTheDrivesLastTrackAreNotFound) {
    AddFloppyDrive(DriveA, 0, 83);
    InsertDiskette(DriveA, {84, 2, 10}, 0x00, false, DoubleDensity);
    ASSERT_EQ(Done(10), Write(DriveNumberA, 82, 1));
    ClearCalls();
    testing::internal::CaptureStderr();
    const std::string answer = Write(DriveNumberA, 83, 0);
    const std::string again = Write(DriveNumberA, 83, 0);
    const std::string reasons = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Failed(0x04), answer);
    EXPECT_EQ(Failed(0x04), again);
    EXPECT_EQ(0u, IoctlCalls(FDSETPRM));
    EXPECT_TRUE(CallsNamed("pwrite").empty());
    EXPECT_EQ("kestrin: drive A: " + DriveA + ": the drive steps to 83 cylinders; as root: " +
                  "floppycontrol -d " + DriveA + " --cylinders 84\n",
              reasons);

    // A drive let step 84 cylinders takes the 84th track.
    AddFloppyDrive(DriveB, 1, 84);
    InsertDiskette(DriveB, {84, 2, 10}, 0x00, false, DoubleDensity);
    EXPECT_EQ(Done(10), Write(DriveNumberB, 83, 1));
    EXPECT_EQ(84, AssumedFormat(DriveB).Tracks);
    EXPECT_TRUE(SideHolds(DriveB, 83, 1));
}

// A node of one fixed format keeps its 80 tracks.
TEST_F(Tracks, ANodeOfOneFixedFormatKeepsItsTracks) {
    AddFloppyDrive(DriveA, 4 << 2);
    InsertDiskette(DriveA, {83, 2, 9}, 0x00, false, DoubleDensity);
    EXPECT_EQ(Failed(0x04), Answer(Request(0x03, DriveNumberA, 80, 0, 1, 9, Side.data())));
    EXPECT_EQ(0u, IoctlCalls(FDSETPRM));
    EXPECT_TRUE(CallsNamed("pwrite").empty());
}

} // namespace
