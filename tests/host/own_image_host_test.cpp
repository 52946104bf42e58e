// The diskette stand-in never writes over the image the program has open:
// whatever path names the drive's medium, a medium that holds the image is
// write protected, and the image keeps its bytes and its modification time.
#include "host/loop_device.h"
#include "host/scratch_dir.h"
#include "platform/bios_disk.h"
#include "platform/file.h"
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

constexpr size_t DisketteBytes = 737280;

struct Track {
    Track() { memset(Bytes, 0xA7, sizeof Bytes); }
    uint8_t Bytes[9 * 512];
};
const Track Data;

uint8_t WriteStatus(uint8_t track) {
    BiosRegisters registers{};
    registers.AX = MakeWord(WriteDiskSectors, 9);
    registers.CX = MakeWord(track, 1);
    registers.DX = MakeWord(0, 0);
    SetTransferAddress(registers, Data.Bytes);
    RaiseDiskInterrupt(registers);
    return (registers.Flags & CarryFlag) != 0 ? HighByte(registers.AX) : 0;
}

// An image of a diskette's size: a valid image followed by padding is one.
ByteVector ImageBytes() {
    ByteVector bytes(DisketteBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 / 512);
    return bytes;
}

struct Snapshot {
    ByteVector Bytes;
    struct timespec Modified;
};

Snapshot Take(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return {ReadWholeFile(path), info.st_mtim};
}

void ExpectUnchanged(const Snapshot& before, const std::string& path) {
    const Snapshot after = Take(path);
    EXPECT_TRUE(before.Bytes == after.Bytes) << path << ": bytes changed";
    EXPECT_EQ(before.Modified.tv_sec, after.Modified.tv_sec) << path;
    EXPECT_EQ(before.Modified.tv_nsec, after.Modified.tv_nsec) << path;
}

int RunCommand(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OwnImage : public ::testing::Test {
protected:
    void SetUp() override {
        Image = Scratch.MakeFile("game.msa", ImageBytes());
        // A second before the test, so that a write within it would show in
        // the modification time whatever the file system's resolution.
        const struct timespec earlier[2] = {{1000000000, 0}, {1000000000, 0}};
        utimensat(AT_FDCWD, Image.c_str(), earlier, 0);
    }
    void TearDown() override {
        if (Handle >= 0) FileClose(Handle);
        unsetenv("KESTRIN_DRIVE_A");
    }
    void OpenImage(const std::string& path) {
        Handle = FileOpen(path.c_str());
        ASSERT_GE(Handle, 0) << "result " << FileResult();
    }
    void CloseImage() {
        FileClose(Handle);
        Handle = -1;
    }

    ScratchDir Scratch;
    std::string Image;
    FileHandle Handle = -1;
};

TEST_F(OwnImage, EveryPathToTheImageFileIsWriteProtected) {
    const std::string hardLink = Scratch.Path("link.img"), symbolic = Scratch.Path("sym.img");
    ASSERT_EQ(0, link(Image.c_str(), hardLink.c_str()));
    ASSERT_EQ(0, symlink(Image.c_str(), symbolic.c_str()));
    Scratch.MakeDir("sub");
    OpenImage(Image);
    const Snapshot before = Take(Image);
    for (const std::string& drive : {Image, hardLink, symbolic, Scratch.Path("sub/../game.msa")}) {
        setenv("KESTRIN_DRIVE_A", drive.c_str(), 1);
        for (const uint8_t track : {0, 1, 79}) EXPECT_EQ(0x03, WriteStatus(track)) << drive;
    }
    ExpectUnchanged(before, Image);
}

// Only the image the program has open: a file that starts as it does may
// be it seen through a view, and is refused, but one whose first 4 KiB
// differ in their last byte is a diskette like any other, and so is the
// image once it is closed (the drive pointed at another file is a disk
// change first).
TEST_F(OwnImage, OtherFilesAndAClosedImageAreWritten) {
    const ByteVector bytes = ImageBytes();
    const std::string copy = Scratch.MakeFile("copy.img", bytes);
    ByteVector otherBytes = bytes;
    otherBytes[4095] ^= 1;
    const std::string other = Scratch.MakeFile("other.img", otherBytes);
    OpenImage(Image);
    setenv("KESTRIN_DRIVE_A", copy.c_str(), 1);
    EXPECT_EQ(0x03, WriteStatus(2));
    EXPECT_TRUE(bytes == ReadWholeFile(copy));
    setenv("KESTRIN_DRIVE_A", other.c_str(), 1);
    EXPECT_EQ(0x00, WriteStatus(2));
    EXPECT_EQ(0, memcmp(ReadWholeFile(other).data() + 2 * 2 * sizeof Data.Bytes, Data.Bytes,
                        sizeof Data.Bytes));
    CloseImage();
    setenv("KESTRIN_DRIVE_A", Image.c_str(), 1);
    EXPECT_EQ(0x06, WriteStatus(3));
    EXPECT_EQ(0x00, WriteStatus(3));
}

TEST_F(OwnImage, ALoopDeviceBackedByTheImageIsWriteProtected) {
    LoopDevice loop(Image, false);
    if (!loop.Attached()) GTEST_SKIP() << "no loop device can be attached here (needs root)";
    OpenImage(Image);
    const Snapshot before = Take(Image);
    setenv("KESTRIN_DRIVE_A", loop.Path.c_str(), 1);
    EXPECT_EQ(0x03, WriteStatus(0));
    EXPECT_EQ(0x03, WriteStatus(40));
    ExpectUnchanged(before, Image);
}

// Makes a file system on device and mounts it at point: FAT, which a
// diskette carries, or ext2 where this machine's kernel lacks FAT. The type
// mounted, or nullptr.
const char* MountNewFileSystem(const std::string& device, const std::string& point) {
    const struct {
        const char* Type;
        const char* Make;
    } systems[] = {{"vfat", "mkfs.fat -n OWNIMAGE "}, {"ext2", "mkfs.ext2 -q -F "}};
    for (const auto& system : systems)
        if (RunCommand(system.Make + device) == 0 &&
            mount(device.c_str(), point.c_str(), system.Type, MS_NOATIME, nullptr) == 0)
            return system.Type;
    return nullptr;
}

// A partition table of one partition, from sector 64 to the end of a
// 1.44 MiB device.
void WritePartitionTable(const std::string& volume) {
    uint8_t table[512] = {};
    uint8_t* entry = table + 446;
    entry[4] = 0x83;
    const uint32_t start = 64, count = 2880 - 64;
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = static_cast<uint8_t>(start >> (8 * i));
        entry[12 + i] = static_cast<uint8_t>(count >> (8 * i));
    }
    table[510] = 0x55;
    table[511] = 0xAA;
    const int file = open(volume.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(static_cast<ssize_t>(sizeof table), pwrite(file, table, sizeof table, 0));
    close(file);
}

bool AppearsWithin(const std::string& path, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (access(path.c_str(), F_OK) == 0) return true;
        usleep(20000);
    }
    return false;
}

// The image on a file system mounted from the drive's own device, or from a
// partition of it: a write to the device would overwrite the file system
// under the image.
class OwnImageOnAFileSystem : public OwnImage, public ::testing::WithParamInterface<bool> {};

TEST_P(OwnImageOnAFileSystem, OfTheDriveIsWriteProtected) {
    const bool partitioned = GetParam();
    {
        const std::string volume = Scratch.MakeFile("volume.img", ByteVector(1474560, 0));
        if (partitioned) WritePartitionTable(volume);
        LoopDevice loop(volume, false, partitioned ? LO_FLAGS_PARTSCAN : 0);
        if (!loop.Attached()) GTEST_SKIP() << "no loop device can be attached here (needs root)";
        const std::string fileSystem = partitioned ? loop.Path + "p1" : loop.Path;
        if (!AppearsWithin(fileSystem, 2000))
            GTEST_SKIP() << "no partition device of a loop device here (needs root)";
        const std::string point = Scratch.MakeDir("mnt");
        const char* mounted = MountNewFileSystem(fileSystem, point);
        if (mounted == nullptr) GTEST_SKIP() << "no file system can be mounted here (needs root)";
        const std::string image = point + "/GAME.MSA";
        Scratch.MakeFile("mnt/GAME.MSA", ImageBytes());
        sync();
        const Snapshot volumeBefore = Take(volume);
        OpenImage(image);
        const Snapshot before = Take(image);
        // The loop device has a diskette's size (1.44 MiB): only the image
        // on it keeps it from being written.
        setenv("KESTRIN_DRIVE_A", loop.Path.c_str(), 1);
        EXPECT_EQ(0x03, WriteStatus(0)) << mounted;
        EXPECT_EQ(0x03, WriteStatus(79)) << mounted;
        ExpectUnchanged(before, image);
        CloseImage();
        sync();
        EXPECT_TRUE(volumeBefore.Bytes == ReadWholeFile(volume)) << "file system unchanged";
        umount2(point.c_str(), MNT_DETACH);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, OwnImageOnAFileSystem, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "OnAPartition" : "OnTheWholeDevice");
});

} // namespace
