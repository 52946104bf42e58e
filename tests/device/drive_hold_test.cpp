// The hold on a floppy drive, over the fake of the floppy driver: one
// exclusive descriptor, read and write, past the page cache, serves every
// request of the run (the driver's format ioctls refuse while a drive has a
// second open), and keeps every other exclusive opener out meanwhile.
#include "device/device_calls.h"
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fd.h>
#include <unistd.h>

namespace {

using namespace FakeDevices;

constexpr DisketteFormat DoubleDensity{80, 2, 9};
constexpr DisketteFormat TenSectors{80, 2, 10};
constexpr size_t MostSideBytes = 10 * 512;
constexpr int HeldFlags = O_RDWR | O_EXCL | O_DIRECT;

struct Side {
    Side() {
        for (size_t i = 0; i < MostSideBytes; ++i) Bytes[i] = static_cast<uint8_t>(i % 253 + 3);
    }
    uint8_t Bytes[MostSideBytes];
};
const Side Written;

BiosRegisters WriteSide(uint8_t track, uint8_t head, uint8_t sectors = 9) {
    return Request(0x03, DriveNumberA, track, head, 1, sectors, Written.Bytes);
}

std::vector<Call> CallsOnDriveA() {
    std::vector<Call> calls;
    for (const Call& call : Calls())
        if (call.Path == DriveA) calls.push_back(call);
    return calls;
}

// An open of the drive by another program, as the kernel would answer it.
int OpenByAnotherProgram(int flags) {
    return open(DriveA.c_str(), flags | O_CLOEXEC);
}

class FloppyHold : public DeviceTest {};

// Writes with the sectors set for a 10-sector diskette the driver took for
// a 9-sector one, then reads back (the driver's buffer emptied first): one
// open, and every transfer and ioctl on its descriptor.
TEST_F(FloppyHold, OneDescriptorServesEveryRequestOfTheRun) {
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, TenSectors, 0xE5, false, DoubleDensity);
    ClearCalls();
    uint8_t back[MostSideBytes];
    for (uint8_t track = 0; track < 3; ++track)
        for (uint8_t head = 0; head < 2; ++head) {
            ASSERT_EQ(Done(10), Answer(WriteSide(track, head, 10)));
            ASSERT_EQ(Done(10), Answer(Request(0x02, DriveNumberA, track, head, 1, 10, back)));
        }

    const std::vector<Call> calls = CallsOnDriveA();
    std::vector<Call> opens;
    for (const Call& call : calls)
        if (call.Name == "open") opens.push_back(call);
    ASSERT_EQ(1u, opens.size());
    EXPECT_EQ(HeldFlags, opens[0].Flags & (O_ACCMODE | O_EXCL | O_DIRECT));
    const int held = opens[0].Result;
    ASSERT_GE(held, 0);
    size_t transfers = 0;
    for (const Call& call : calls) {
        if (call.Name == "open") continue;
        EXPECT_EQ(held, call.Descriptor) << call.Name << " " << call.Request;
        if (call.Name == "pwrite" || call.Name == "pread") ++transfers;
    }
    EXPECT_EQ(12u, transfers);
    EXPECT_EQ(1u, IoctlCalls(FDSETPRM));
    EXPECT_EQ(6u, IoctlCalls(FDFLUSH));
    EXPECT_EQ(1u, OpenDescriptors(DriveA));
}

// From the first request on, another exclusive open (a mount, a formatter,
// a second run) is refused; once the run has let the drive go it is not.
TEST_F(FloppyHold, NoOtherExclusiveOpenWhileTheRunHoldsTheDrive) {
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, DoubleDensity, 0x00);
    ASSERT_EQ(Done(9), Answer(WriteSide(0, 0)));

    errno = 0;
    EXPECT_EQ(-1, OpenByAnotherProgram(O_RDONLY | O_EXCL));
    EXPECT_EQ(EBUSY, errno);
    // An ordinary open still goes through, as the kernel lets it.
    const int ordinary = OpenByAnotherProgram(O_RDONLY | O_NONBLOCK);
    EXPECT_GE(ordinary, 0);
    if (ordinary >= 0) close(ordinary);

    ASSERT_EQ(Done(9), Answer(WriteSide(0, 1)));
    RemoveDiskette(DriveA);
    EXPECT_EQ(Failed(0x06), Answer(WriteSide(1, 0)));
    const int after = OpenByAnotherProgram(O_RDONLY | O_EXCL | O_NONBLOCK);
    EXPECT_GE(after, 0) << "the drive is still held after its diskette went";
    if (after >= 0) close(after);
}

// A drive that another program holds exclusively is busy (not ready), and is
// written once that program has let it go.
TEST_F(FloppyHold, ADriveHeldByAnotherProgramIsBusyUntilItIsLetGo) {
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, DoubleDensity, 0x00);
    const int other = OpenByAnotherProgram(O_RDONLY | O_EXCL | O_NONBLOCK);
    ASSERT_GE(other, 0);
    EXPECT_EQ(Failed(0x80), Answer(WriteSide(0, 0)));
    EXPECT_EQ(Bytes(DoubleDensity.Size(), 0x00), Contents(DriveA));
    close(other);
    EXPECT_EQ(Done(9), Answer(WriteSide(0, 0)));
}

// A diskette change is the one thing that opens the drive again: the
// request that meets it is 06h, and the next one opens the new diskette
// once, the old descriptor closed.
TEST_F(FloppyHold, ADisketteChangeOpensTheDriveOnceMore) {
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, DoubleDensity, 0x00);
    ClearCalls();
    ASSERT_EQ(Done(9), Answer(WriteSide(0, 0)));
    InsertDiskette(DriveA, DoubleDensity, 0x22);
    EXPECT_EQ(Failed(0x06), Answer(WriteSide(0, 1)));
    for (uint8_t track = 1; track < 4; ++track) ASSERT_EQ(Done(9), Answer(WriteSide(track, 0)));

    std::vector<int> opened;
    for (const Call& call : CallsNamed("open"))
        if (call.Path == DriveA) opened.push_back(call.Flags & (O_ACCMODE | O_EXCL | O_DIRECT));
    EXPECT_EQ((std::vector<int>{HeldFlags, HeldFlags}), opened);
    EXPECT_EQ(1u, OpenDescriptors(DriveA));
}

// A write-protected diskette is read through a descriptor for reading, held
// as well; a write to it is refused as write protected.
TEST_F(FloppyHold, AWriteProtectedDisketteIsReadAndNotWritten) {
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, DoubleDensity, 0x5A, true);
    uint8_t back[MostSideBytes];
    ASSERT_EQ(Done(9), Answer(Request(0x02, DriveNumberA, 0, 0, 1, 9, back)));
    EXPECT_EQ(0x5A, back[0]);
    EXPECT_EQ(1u, OpenDescriptors(DriveA));
    errno = 0;
    EXPECT_EQ(-1, OpenByAnotherProgram(O_RDONLY | O_EXCL | O_NONBLOCK));
    EXPECT_EQ(EBUSY, errno);
    EXPECT_EQ(Failed(0x03), Answer(WriteSide(0, 0)));
    EXPECT_EQ(Bytes(DoubleDensity.Size(), 0x5A), Contents(DriveA));
}

} // namespace
