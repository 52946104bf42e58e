// Diskette changes on a floppy drive, over the fake of the floppy driver: the
// request that meets a change, the one after it, and a failed request's
// descriptor.
#include "device/device_calls.h"
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>

namespace {

using namespace FakeDevices;

constexpr DisketteFormat DoubleDensity{80, 2, 9};
constexpr size_t SideBytes = 9 * 512;

uint64_t SideOffset(uint8_t track, uint8_t head) {
    return (uint64_t{track} * 2 + head) * SideBytes;
}

Bytes SideOf(const Bytes& medium, uint8_t track, uint8_t head) {
    const auto start = medium.begin() + static_cast<std::ptrdiff_t>(SideOffset(track, head));
    return Bytes(start, start + SideBytes);
}

struct Side {
    Side() {
        for (size_t i = 0; i < SideBytes; ++i) Bytes[i] = static_cast<uint8_t>(i % 251 + 1);
    }
    uint8_t Bytes[SideBytes];
};
const Side Written;

BiosRegisters WriteSide(uint8_t track, uint8_t head) {
    return Request(0x03, DriveNumberA, track, head, 1, 9, Written.Bytes);
}

// The driver fails every request once the diskette has gone or been changed:
// that request is a disk change (06h), not a bad sector, and the one after
// it meets the drive as it is now. (One case a test: a drive added again at
// the same path would itself be a change.)
void MeetChange(bool removed) {
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, DoubleDensity, 0x00);
    ASSERT_EQ(Done(9), Answer(WriteSide(0, 0)));
    if (removed)
        RemoveDiskette(DriveA);
    else
        InsertDiskette(DriveA, DoubleDensity, 0x11);

    EXPECT_EQ(Failed(0x06), Answer(WriteSide(1, 0)));
    if (removed) {
        EXPECT_EQ(Failed(0x80), Answer(WriteSide(1, 0)));
        return;
    }
    EXPECT_EQ(Done(9), Answer(WriteSide(1, 0)));
    const Bytes now = Contents(DriveA);
    EXPECT_TRUE(Bytes(Written.Bytes, Written.Bytes + SideBytes) == SideOf(now, 1, 0));
    EXPECT_EQ(Bytes(SideBytes, 0x11), SideOf(now, 0, 0)) << "the new diskette has no side 0";
}

TEST_F(DeviceTest, TheRequestMeetingADisketteChangeIsADiskChange) {
    MeetChange(false);
}

TEST_F(DeviceTest, TheRequestMeetingADisketteTakenOutIsADiskChange) {
    MeetChange(true);
}

// A descriptor opened before a change carries the old diskette's format; the
// first request after the driver has taken the new diskette opens the drive
// again, so that it reads the new diskette where its own format puts a side.
TEST_F(DeviceTest, ARequestAfterAChangeUsesTheNewDiskettesFormat) {
    const DisketteFormat tenSectors{80, 2, 10};
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, tenSectors, 0x00);
    uint8_t buffer[SideBytes];
    ASSERT_EQ(Done(9), Answer(Request(0x02, DriveNumberA, 5, 1, 1, 9, buffer)));
    InsertDiskette(DriveA, DoubleDensity, 0x00);
    Bytes medium(DoubleDensity.Size());
    for (size_t i = 0; i < medium.size(); ++i) medium[i] = static_cast<uint8_t>(i / 512 + i % 7);
    SetContents(DriveA, medium);
    // Asked for a change, the stand-in lets the driver take the new diskette.
    ASSERT_EQ(Failed(0x06), Answer(Query(0x16, DriveNumberA)));

    EXPECT_EQ(Done(9), Answer(Request(0x02, DriveNumberA, 5, 1, 1, 9, buffer)));
    EXPECT_TRUE(SideOf(medium, 5, 1) == Bytes(buffer, buffer + SideBytes));
}

// A failed request gives up its descriptor, so that the next one opens the
// drive afresh and the driver takes note of whatever diskette is in it.
void CloseAfterFailure(bool writing) {
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, DoubleDensity, 0x00);
    ASSERT_EQ(Done(9), Answer(WriteSide(0, 0)));
    const uint64_t bad = SideOffset(2, 1) + 3 * 512;
    if (writing)
        FailWritesAt(DriveA, bad, EIO, 1);
    else
        FailReadsAt(DriveA, bad, EIO, 1);
    ClearCalls();
    uint8_t buffer[SideBytes];
    const auto side = [&] {
        return writing ? WriteSide(2, 1) : Request(0x02, DriveNumberA, 2, 1, 1, 9, buffer);
    };

    EXPECT_EQ(Failed(writing ? 0x04 : 0x10), Answer(side()));
    const std::vector<Call> calls = Calls();
    const auto failed =
        std::find_if(calls.begin(), calls.end(), [](const Call& call) { return call.Result < 0; });
    ASSERT_NE(calls.end(), failed);
    EXPECT_TRUE(std::any_of(failed, calls.end(), [&](const Call& call) {
        return call.Name == "close" && call.Descriptor == failed->Descriptor;
    })) << "the failed request's descriptor stays open";

    ClearCalls();
    EXPECT_EQ(Done(9), Answer(side()));
    EXPECT_FALSE(CallsNamed("open").empty()) << "the next request opens the drive again";
}

TEST_F(DeviceTest, AFailedWriteClosesTheDevice) {
    CloseAfterFailure(true);
}

TEST_F(DeviceTest, AFailedReadClosesTheDevice) {
    CloseAfterFailure(false);
}

} // namespace
