// The host's diskette stand-in over the fake of the system calls below it:
// transfers that move less than asked, a medium that ends mid-transfer and
// errors of the medium, on an image file and on a floppy drive; the drive
// table's defaults; the floppy driver's format ioctls.
#include "device/device_calls.h"
#include <cerrno>
#include <gtest/gtest.h>
#include <linux/fd.h>

namespace {

using namespace FakeDevices;

constexpr DisketteFormat DoubleDensity{80, 2, 9};
// Track 3, head 1, sectors 1 to 9 of a 9-sector medium.
constexpr uint64_t RequestOffset = (3 * 2 + 1) * 9 * 512;
constexpr size_t RequestLength = 9 * 512;

enum class Kind { ImageFile, Floppy };

void MakeMedium(Kind kind, const std::string& path) {
    if (kind == Kind::ImageFile) {
        AddImageFile(path, Bytes(DoubleDensity.Size(), 0xE5));
    } else {
        AddFloppyDrive(path);
        InsertDiskette(path, DoubleDensity, 0xE5);
    }
}

struct TransferCase {
    const char* Name;
    Kind Medium;
    bool Writing;
    size_t MostPerTransfer; // 0: the whole request at once
    int64_t EndsAfter;      // bytes of the request before the medium ends; -1: it does not
    int64_t FailsAfter;     // bytes of the request before the one that fails with Error
    int Error;
    std::string Answer;
};

void PrintTo(const TransferCase& c, std::ostream* out) {
    *out << c.Name;
}

// 700 bytes a call: no transfer after the first starts on a sector's edge.
const TransferCase TransferCases[] = {
    {"image file, short writes", Kind::ImageFile, true, 700, -1, -1, 0, Done(9)},
    {"image file, short reads", Kind::ImageFile, false, 700, -1, -1, 0, Done(9)},
    {"floppy, short writes", Kind::Floppy, true, 700, -1, -1, 0, Done(9)},
    {"floppy, short reads", Kind::Floppy, false, 700, -1, -1, 0, Done(9)},
    {"image file, write meets the medium's end", Kind::ImageFile, true, 700, 3 * 512 + 100, -1, 0,
     Failed(0xCC)},
    {"image file, read meets the medium's end", Kind::ImageFile, false, 0, 4 * 512, -1, 0,
     Failed(0x04)},
    {"floppy, write meets the medium's end", Kind::Floppy, true, 0, 8 * 512, -1, 0, Failed(0xCC)},
    {"floppy, read meets the medium's end", Kind::Floppy, false, 700, 5 * 512 + 1, -1, 0,
     Failed(0x04)},
    {"image file, write refused after a short one", Kind::ImageFile, true, 700, -1, 1000, EPERM,
     Failed(0x03)},
    {"floppy, write refused", Kind::Floppy, true, 0, -1, 0, EPERM, Failed(0x03)},
    {"image file, the host's disk fails", Kind::ImageFile, true, 700, -1, 2000, EIO, Failed(0xCC)},
    {"floppy, a sector the drive cannot write", Kind::Floppy, true, 700, -1, 2000, EIO,
     Failed(0x04)},
    {"floppy, a sector the drive cannot read", Kind::Floppy, false, 700, -1, 2000, EIO,
     Failed(0x10)},
};

class Transfers : public DeviceTest, public ::testing::WithParamInterface<TransferCase> {};

// A transfer goes on from where a short one stopped, in the buffer and on the
// medium, and asks for no more than is left; one that cannot go on fails with
// the status of its own cause, and never takes an earlier call's error for it.
TEST_P(Transfers, MoveExactlyTheRequestOrFailWithTheirStatus) {
    const TransferCase& c = GetParam();
    MakeMedium(c.Medium, DriveA);
    Bytes medium(DoubleDensity.Size());
    for (size_t i = 0; i < medium.size(); ++i) medium[i] = static_cast<uint8_t>(i % 253);
    if (!c.Writing) {
        // The medium's bytes come from a write of the whole diskette first.
        for (uint8_t track = 0; track < 80; ++track)
            for (uint8_t head = 0; head < 2; ++head)
                ASSERT_EQ(Done(9), Answer(Request(0x03, DriveNumberA, track, head, 1, 9,
                                                  medium.data() + (track * 2 + head) * 9 * 512)));
    }
    const Bytes before = Contents(DriveA);
    if (c.MostPerTransfer != 0) LimitTransfers(DriveA, c.MostPerTransfer);
    if (c.EndsAfter >= 0) EndMediumAt(DriveA, RequestOffset + static_cast<uint64_t>(c.EndsAfter));
    if (c.FailsAfter >= 0) {
        const uint64_t at = RequestOffset + static_cast<uint64_t>(c.FailsAfter);
        if (c.Writing)
            FailWritesAt(DriveA, at, c.Error);
        else
            FailReadsAt(DriveA, at, c.Error);
    }
    // An error left over from an earlier call, which the transfer must not report.
    errno = EROFS;

    Bytes buffer(RequestLength + 512, 0x5C);
    const BiosRegisters out =
        c.Writing ? Request(0x03, DriveNumberA, 3, 1, 1, 9, medium.data() + RequestOffset)
                  : Request(0x02, DriveNumberA, 3, 1, 1, 9, buffer.data());

    EXPECT_EQ(c.Answer, Answer(out));
    const bool done = c.Answer == Done(9);
    if (c.Writing) {
        Bytes expected = before;
        if (done)
            std::copy(medium.begin() + RequestOffset,
                      medium.begin() + RequestOffset + RequestLength,
                      expected.begin() + RequestOffset);
        // A failed write may have put some of its own sectors down, but none elsewhere.
        const Bytes after = Contents(DriveA);
        EXPECT_TRUE(Bytes(after.begin(), after.begin() + RequestOffset) ==
                    Bytes(before.begin(), before.begin() + RequestOffset));
        EXPECT_TRUE(Bytes(after.begin() + RequestOffset + RequestLength, after.end()) ==
                    Bytes(before.begin() + RequestOffset + RequestLength, before.end()));
        if (done) {
            EXPECT_TRUE(expected == after);
        }
    } else if (done) {
        EXPECT_TRUE(
            Bytes(medium.begin() + RequestOffset, medium.begin() + RequestOffset + RequestLength) ==
            Bytes(buffer.begin(), buffer.begin() + RequestLength));
        EXPECT_EQ(Bytes(512, 0x5C), Bytes(buffer.begin() + RequestLength, buffer.end()))
            << "nothing past the request's sectors";
    }
    // Every call asked for no more than the rest of the request, from where the last stopped.
    uint64_t next = RequestOffset;
    for (const Call& call : CallsNamed(c.Writing ? "pwrite" : "pread")) {
        if (call.Offset < RequestOffset) continue; // the whole-diskette write before
        EXPECT_EQ(next, call.Offset);
        EXPECT_EQ(RequestOffset + RequestLength - call.Offset, call.Length);
        if (call.Result > 0) next += static_cast<uint64_t>(call.Result);
    }
}

INSTANTIATE_TEST_SUITE_P(Device, Transfers, ::testing::ValuesIn(TransferCases));

// With neither variable set, A: is /dev/fd0 and B: is /dev/fd1, each its own drive.
TEST_F(DeviceTest, DriveTableDefaultsToTheFloppyDevices) {
    AddFloppyDrive("/dev/fd0");
    InsertDiskette("/dev/fd0", DoubleDensity, 0xA0);
    AddFloppyDrive("/dev/fd1", 1);
    InsertDiskette("/dev/fd1", DoubleDensity, 0xB1);
    unsetenv("KESTRIN_DRIVE_A");
    unsetenv("KESTRIN_DRIVE_B");
    Bytes buffer(RequestLength);
    EXPECT_EQ(Done(9), Answer(Request(0x02, DriveNumberA, 3, 1, 1, 9, buffer.data())));
    EXPECT_EQ(Bytes(RequestLength, 0xA0), buffer);
    EXPECT_EQ(Done(9), Answer(Request(0x02, DriveNumberB, 3, 1, 1, 9, buffer.data())));
    EXPECT_EQ(Bytes(RequestLength, 0xB1), buffer);
}

// The autodetecting node takes a 10-sector diskette for a 9-sector one; a
// request for sector 10 tells the driver the real count once per diskette.
TEST_F(DeviceTest, ASectorPastTheDriversGuessSetsTheFormatOncePerDiskette) {
    const DisketteFormat tenSectors{80, 2, 10};
    AddFloppyDrive(DriveA);
    InsertDiskette(DriveA, tenSectors, 0x00, false, DoubleDensity);
    Bytes sectors(10 * 512);
    for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = static_cast<uint8_t>(i / 512 + 1);

    EXPECT_EQ(Done(10), Answer(Request(0x03, DriveNumberA, 5, 1, 1, 10, sectors.data())));
    EXPECT_EQ(Done(10), Answer(Request(0x03, DriveNumberA, 6, 0, 1, 10, sectors.data())));
    ASSERT_EQ(1u, IoctlCalls(FDSETPRM));
    EXPECT_EQ(10, AssumedFormat(DriveA).Sectors);
    EXPECT_EQ(80, AssumedFormat(DriveA).Tracks);
    const Bytes after = Contents(DriveA);
    for (const uint64_t side : {5 * 2 + 1, 6 * 2 + 0})
        EXPECT_TRUE(sectors ==
                    Bytes(after.begin() + side * 10 * 512, after.begin() + (side + 1) * 10 * 512))
            << "side " << side;

    // A refused format is the driver's word on the medium, not a success.
    AddFloppyDrive(DriveB);
    InsertDiskette(DriveB, tenSectors, 0x00, false, DoubleDensity);
    FailIoctl(DriveB, FDSETPRM, EINVAL);
    ClearCalls();
    EXPECT_EQ(Failed(0x0C), Answer(Request(0x03, DriveNumberB, 5, 1, 1, 10, sectors.data())));
    EXPECT_TRUE(CallsNamed("pwrite").empty());
}

// (A test of its own: another device at a drive's path would be a disk change.)
TEST_F(DeviceTest, AFixedFormatNodeIsNeverToldAnother) {
    const DisketteFormat tenSectors{80, 2, 10};
    Bytes sectors(10 * 512);
    // A node of one fixed format (format 4, 720 KiB): a tenth sector is not there.
    AddFloppyDrive(DriveB, 4 << 2);
    InsertDiskette(DriveB, tenSectors, 0x00, false, DoubleDensity);
    ClearCalls();
    EXPECT_EQ(Failed(0x04), Answer(Request(0x03, DriveNumberB, 5, 1, 1, 10, sectors.data())));
    EXPECT_EQ(0u, IoctlCalls(FDSETPRM));
    EXPECT_TRUE(CallsNamed("pwrite").empty());
}

} // namespace
