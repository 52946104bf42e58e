#include "platform/host/drive_safety/gather_facts.h"
#include "platform/host/drive_safety/drive_stack.h"
#include "platform/host/drive_safety/mount_list.h"
#include "platform/host/drive_safety/sysfs_text.h"
#include "platform/host/interrupted_call_host.h"
#include "platform/host/mount_table_host.h"
#include "platform/host/open_image_host.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Aligned for a block device read past the page cache.
alignas(4096) uint8_t ImageSample[ImageSampleSize];
alignas(4096) uint8_t LayerSample[ImageSampleSize];

// The file systems whose files may be the drive's or the image's: the only
// ones a check may reach into.
struct Relevant {
    dev_t FileSystems[2 * MostStackLayers + 1];
    int Count = 0;
    void Add(dev_t fileSystem) {
        for (int at = 0; at < Count; ++at)
            if (FileSystems[at] == fileSystem) return;
        FileSystems[Count++] = fileSystem;
    }
    bool Has(dev_t fileSystem) const {
        for (int at = 0; at < Count; ++at)
            if (FileSystems[at] == fileSystem) return true;
        return false;
    }
};

bool SameFile(const struct stat& info, const StackLayer& layer) {
    return info.st_dev == layer.FileSystem && info.st_ino == layer.Inode;
}

// Whether the absolute path lies, by its name, on one of the relevant file
// systems (the one of the drive's own device node among them).
bool OnRelevant(const char* path, const MountList& mounts, const Relevant& relevant,
                dev_t* fileSystem = nullptr) {
    if (path[0] != '/') return false;
    const MountRecord* mount = mounts.MountOf(path);
    if (mount == nullptr || !relevant.Has(mount->Device)) return false;
    if (fileSystem != nullptr) *fileSystem = mount->Device;
    return true;
}

bool StartsAsImage(int descriptor, size_t sample) {
    const ssize_t got =
        RetryInterrupted([&] { return pread(descriptor, LayerSample, ImageSampleSize, 0); });
    return got >= static_cast<ssize_t>(sample) &&
           std::memcmp(LayerSample, ImageSample, sample) == 0;
}

// The content check, for views that show the image under another device
// and inode: the drive itself (through its own descriptor) and every regular
// file of its stack. A floppy diskette is no view of a file, and reading it
// would spin it up.
void CompareWithImage(int descriptor, size_t sample, Stack& drive) {
    for (int at = 0; at < drive.Count; ++at) {
        StackLayer& layer = drive.Layers[at];
        const bool floppy = layer.Kind == LayerKind::Device && major(layer.Device) == FLOPPY_MAJOR;
        if (at == 0 && descriptor >= 0 && !floppy) {
            layer.StartsAsImage = StartsAsImage(descriptor, sample);
            continue;
        }
        if (layer.Kind != LayerKind::File || layer.Name[0] == 0) continue;
        const int file = RetryInterrupted(
            [&] { return open(layer.Name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
        if (file < 0) continue;
        struct stat info;
        if (fstat(file, &info) == 0 && SameFile(info, layer))
            layer.StartsAsImage = StartsAsImage(file, sample);
        close(file);
    }
}

void GatherImage(int descriptor, DriveFacts& facts, Relevant& relevant) {
    const int image = OpenImageDescriptor();
    struct stat info;
    if (image < 0 || fstat(image, &info) != 0) return;
    facts.ImageOpen = true;
    relevant.Add(info.st_dev);
    StackLayer top;
    DescribeNamed("", info, top);
    WalkStack(top, -1, true, facts.Image);
    const ssize_t got =
        RetryInterrupted([&] { return pread(image, ImageSample, ImageSampleSize, 0); });
    if (got > 0) CompareWithImage(descriptor, static_cast<size_t>(got), facts.Drive);
}

bool InDriveStack(dev_t loop, const Stack& drive) {
    for (int at = 0; at < drive.Count; ++at)
        if (drive.Layers[at].Kind == LayerKind::Device && drive.Layers[at].Device == loop)
            return true;
    return false;
}

enum class LoopAnswer : uint8_t { Bound, Unbound, Unknown };

// What the loop device node is bound to, as the kernel tells. A loop let go
// since its backing file was named (by another program, at this moment)
// answers ENXIO: it backs nothing any more.
LoopAnswer AskLoop(const char* node, LoopFact& loop) {
    const int device = open(node, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (device < 0) return errno == ENXIO ? LoopAnswer::Unbound : LoopAnswer::Unknown;
    loop_info64 status{};
    const bool asked = ioctl(device, LOOP_GET_STATUS64, &status) == 0;
    const int error = errno;
    close(device);
    if (!asked) return error == ENXIO ? LoopAnswer::Unbound : LoopAnswer::Unknown;
    const dev_t number = static_cast<dev_t>(status.lo_rdevice);
    loop.BackingKind = number != 0 ? LayerKind::Device : LayerKind::File;
    loop.FileSystem = static_cast<dev_t>(status.lo_device);
    loop.Inode = static_cast<ino_t>(status.lo_inode);
    if (number != 0) {
        StackLayer device{};
        DescribeDevice(number, device);
        loop.Device = device.Device;
        loop.Disk = device.Disk;
    }
    return LoopAnswer::Bound;
}

bool StatLoopBacking(const char* name, LoopFact& loop) {
    struct stat info;
    if (stat(name, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) return false;
    StackLayer layer;
    DescribeNamed(name, info, layer);
    loop.BackingKind = layer.Kind;
    loop.FileSystem = layer.FileSystem;
    loop.Inode = layer.Inode;
    loop.Device = layer.Device;
    loop.Disk = layer.Disk;
    return true;
}

// One line of the kernel's list of block devices that have a size: whether
// it is a loop device's own (not one of its partitions), with its name and
// number.
bool SizedLoop(const char* line, char (&name)[24], dev_t& number) {
    unsigned numberMajor = 0, numberMinor = 0;
    if (std::sscanf(line, " %u %u %*u %23s", &numberMajor, &numberMinor, name) != 3 ||
        std::strncmp(name, "loop", 4) != 0)
        return false;
    const size_t digits = std::strspn(name + 4, "0123456789");
    number = makedev(numberMajor, numberMinor);
    return digits != 0 && name[4 + digits] == 0;
}

// The bound loop devices outside the drive's stack whose backing lies, by
// its name, on a relevant file system. Only those are asked what they are
// bound to: asking reaches the backing file's file system, which may be a
// stalled one. They are found in /proc/partitions, one read, where a look at
// each loop device's directory costs about as much as the rest of the
// checks. A loop device of no size is not listed there, and shows nothing of
// its file either: no byte of it is in use.
void GatherLoops(const MountList& mounts, const Relevant& relevant, DriveFacts& facts) {
    FILE* partitions = std::fopen("/proc/partitions", "re");
    if (partitions == nullptr) return;
    char line[160];
    while (std::fgets(line, sizeof line, partitions) != nullptr) {
        char device[24], path[96], name[FactNameSize];
        dev_t number;
        bool gone = false;
        if (!SizedLoop(line, device, number)) continue;
        std::snprintf(path, sizeof path, "/sys/devices/virtual/block/%s/loop/backing_file", device);
        dev_t fileSystem = 0;
        if (!ReadBackingName(path, name, gone) ||
            !OnRelevant(name, mounts, relevant, &fileSystem) || InDriveStack(number, facts.Drive))
            continue;
        if (facts.LoopCount == MostLoopFacts) {
            facts.LoopsOverflow = true;
            break;
        }
        LoopFact& loop = facts.Loops[facts.LoopCount++];
        loop = LoopFact{};
        loop.Number = number;
        std::snprintf(loop.Node, sizeof loop.Node, "/dev/%s", device);
        loop.NameFileSystem = fileSystem;
        loop.NameGone = gone;
        // By the name while it names the file; a name that is gone, by the
        // kernel's own record.
        if (!gone && StatLoopBacking(name, loop)) {
            loop.Known = true;
            continue;
        }
        const LoopAnswer answer = AskLoop(loop.Node, loop);
        loop.Known = answer == LoopAnswer::Bound;
        if (answer == LoopAnswer::Unbound) --facts.LoopCount;
    }
    std::fclose(partitions);
}

// The disk a mounted device is a partition of; bind mounts repeat a device,
// so the last answer is kept.
dev_t DiskOf(dev_t device) {
    static dev_t lastDevice = 0, lastDisk = 0;
    if (device != lastDevice) {
        StackLayer layer{};
        DescribeDevice(device, layer);
        lastDevice = device;
        lastDisk = layer.Disk;
    }
    return lastDisk;
}

bool ConcernsDriveDevice(dev_t device, const Stack& drive) {
    for (int at = 0; at < drive.Count; ++at) {
        const StackLayer& layer = drive.Layers[at];
        if (layer.Kind != LayerKind::Device) continue;
        if (device == layer.Device || device == layer.Disk) return true;
        if (layer.Disk == layer.Device && DiskOf(device) == layer.Device) return true;
    }
    return false;
}

// Mounts of the drive's devices, and mounts whose source is a regular file
// on a relevant file system (erofs from a file, fuse2fs).
void GatherMounts(const MountList& mounts, const Relevant& relevant, DriveFacts& facts) {
    for (int at = 0; at < mounts.Count(); ++at) {
        const MountRecord& mount = mounts[at];
        MountFact fact{};
        if (major(mount.Device) != 0) {
            if (!ConcernsDriveDevice(mount.Device, facts.Drive)) continue;
            fact.Device = mount.Device;
            fact.Disk = DiskOf(mount.Device);
        } else {
            struct stat info;
            if (std::strncmp(mount.Source, "/dev/", 5) == 0 ||
                !OnRelevant(mount.Source, mounts, relevant) || stat(mount.Source, &info) != 0 ||
                !S_ISREG(info.st_mode))
                continue;
            fact.SourceIsFile = true;
            fact.FileSystem = info.st_dev;
            fact.Inode = info.st_ino;
        }
        if (facts.MountCount == MostMountFacts) {
            facts.MountsOverflow = true;
            return;
        }
        std::snprintf(fact.Point, sizeof fact.Point, "%s", mount.Point);
        facts.Mounts[facts.MountCount++] = fact;
    }
}

void GatherSwaps(const MountList& mounts, const Relevant& relevant, DriveFacts& facts) {
    FILE* swaps = std::fopen("/proc/swaps", "re");
    if (swaps == nullptr) return;
    char line[FactNameSize + 128];
    while (std::fgets(line, sizeof line, swaps) != nullptr && facts.SwapCount < MostSwapFacts) {
        char name[FactNameSize];
        if (std::sscanf(line, "%4095s", name) != 1 || name[0] != '/') continue;
        Unescape(name);
        TakeOffGoneMark(name);
        struct stat info;
        const bool device = std::strncmp(name, "/dev/", 5) == 0;
        if (!(device || OnRelevant(name, mounts, relevant)) || stat(name, &info) != 0) continue;
        StackLayer layer;
        DescribeNamed(name, info, layer);
        facts.Swaps[facts.SwapCount++] = {layer.Kind, layer.FileSystem, layer.Inode, layer.Device,
                                          layer.Disk};
    }
    std::fclose(swaps);
}

} // namespace

void GatherDriveFacts(const char* path, int descriptor, DriveFacts& facts) {
    facts.Drive.Count = 0;
    facts.Drive.Unfollowed = false;
    facts.ImageOpen = false;
    facts.Image.Count = 0;
    facts.Image.Unfollowed = false;
    facts.LoopCount = facts.MountCount = facts.SwapCount = 0;
    facts.LoopsOverflow = facts.MountsOverflow = false;
    struct stat info;
    const bool known = descriptor >= 0 ? fstat(descriptor, &info) == 0 : stat(path, &info) == 0;
    if (!known) {
        facts.Drive.Unfollowed = true;
        return;
    }
    StackLayer top;
    DescribeNamed(path, info, top);
    WalkStack(top, descriptor, false, facts.Drive);
    Relevant relevant;
    for (int at = 0; at < facts.Drive.Count; ++at)
        if (facts.Drive.Layers[at].FileSystem != 0) relevant.Add(facts.Drive.Layers[at].FileSystem);
    GatherImage(descriptor, facts, relevant);
    MountList mounts;
    mounts.Read();
    GatherLoops(mounts, relevant, facts);
    GatherMounts(mounts, relevant, facts);
    GatherSwaps(mounts, relevant, facts);
}
