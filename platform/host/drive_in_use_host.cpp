#include "platform/host/drive_in_use_host.h"
#include "platform/host/interrupted_call_host.h"
#include "platform/host/mount_table_host.h"
#include "platform/host/process_table_host.h"
#include "platform/host/stacked_file_host.h"
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A loop device may stand on a loop device, and so on; past this many the
// medium is taken as held, since what lies below is not known.
constexpr int MostLoopsDeep = 8;

// What a loop device can be backed by: a regular file (device and inode) or
// a block device (its number).
struct Backing {
    bool Device;
    dev_t FileDevice;
    ino_t Inode;
    dev_t Number;
};

Backing BackingOf(const struct stat& info) {
    return {S_ISBLK(info.st_mode), info.st_dev, info.st_ino, info.st_rdev};
}

bool SameBacking(const Backing& a, const Backing& b) {
    if (a.Device != b.Device) return false;
    return a.Device ? a.Number == b.Number : a.FileDevice == b.FileDevice && a.Inode == b.Inode;
}

bool IsLoop(const Backing& backing) {
    return backing.Device && major(backing.Number) == LOOP_MAJOR;
}

// The first line of a small text file, without its line end; false when it
// cannot be read.
bool ReadLine(const char* path, char* line, size_t size) {
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) return false;
    const bool read = std::fgets(line, static_cast<int>(size), file) != nullptr;
    std::fclose(file);
    if (read) line[std::strcspn(line, "\n")] = 0;
    return read;
}

bool ReadDeviceNumber(const char* path, dev_t& number) {
    char line[64];
    unsigned numberMajor = 0, numberMinor = 0;
    if (!ReadLine(path, line, sizeof line) ||
        std::sscanf(line, "%u:%u", &numberMajor, &numberMinor) != 2)
        return false;
    number = makedev(numberMajor, numberMinor);
    return true;
}

Backing FromLoopStatus(const loop_info64& status) {
    // A file's backing has no device number; a device's inode is its node's.
    const dev_t number = static_cast<dev_t>(status.lo_rdevice);
    return {number != 0, static_cast<dev_t>(status.lo_device), static_cast<ino_t>(status.lo_inode),
            number};
}

bool BlockDeviceHeldQuietly(dev_t device) {
    char reason[InUseReasonSize];
    return BlockDeviceHeld(device, reason);
}

// Calls visit on each mount of the mount namespaces other than this
// process's, as a process in each lists them, until it returns true;
// whether it did. A container's file systems, say, or those a program
// mounted in a namespace of its own.
template <typename Visit> bool FindMountInOtherNamespaces(Visit visit) {
    constexpr size_t MostNamespaces = 256;
    unsigned long long seen[MostNamespaces];
    size_t seenCount = 0;
    char link[64];
    const ssize_t length = readlink("/proc/self/ns/mnt", link, sizeof link - 1);
    if (length <= 0) return false;
    link[length] = 0;
    if (std::sscanf(link, "mnt:[%llu]", &seen[0]) != 1) return false;
    seenCount = 1;
    bool found = false;
    FindProcess([&](const char* process) {
        char path[64];
        unsigned long long space = 0;
        std::snprintf(path, sizeof path, "/proc/%.32s/ns/mnt", process);
        const ssize_t got = readlink(path, link, sizeof link - 1);
        if (got <= 0) return false;
        link[got] = 0;
        bool known = std::sscanf(link, "mnt:[%llu]", &space) != 1;
        for (size_t at = 0; !known && at < seenCount; ++at) known = seen[at] == space;
        if (known) return false;
        seen[seenCount++] = space;
        std::snprintf(path, sizeof path, "/proc/%.32s/mountinfo", process);
        found = FindMount(visit, path);
        return found || seenCount == MostNamespaces;
    });
    return found;
}

// File systems that show files of others under devices and inodes of their
// own: overlayfs, FUSE and the network file systems.
bool IsStackedType(const char* type) {
    static constexpr const char* Stacked[] = {"overlay", "fuse", "nfs",     "cifs",
                                              "smb3",    "9p",   "virtiofs"};
    for (const char* stacked : Stacked)
        if (std::strncmp(type, stacked, std::strlen(stacked)) == 0) return true;
    return false;
}

// Whether the file system numbered device is such a one, or may be: as this
// process's mounts show it, or, where they do not list it, another
// namespace's. One that no table lists (unmounted while a loop device holds
// a file of it open) may be any.
bool OnStackedFileSystem(dev_t device) {
    bool listed = false;
    const auto stackedListed = [&](const MountEntry& mount) {
        listed = listed || mount.Device == device;
        return mount.Device == device && IsStackedType(mount.Type);
    };
    if (FindMount(stackedListed)) return true;
    if (listed) return false;
    return FindMountInOtherNamespaces(stackedListed) || !listed;
}

// Whether the loop device numbered number is held as BlockDeviceHeld tells,
// or mounted (itself or a partition of it) in another mount namespace.
bool LoopHeld(dev_t number);

// The backing of the bound loop device NAME (loop0, ...), numbered number.
// The device is asked where it can be opened; an open and close of a loop
// device that clears itself on its last close could undo it, so such a one
// is opened only while something holds it open (a mount, a device on it),
// as a file system mounted with -o loop is. Else the path it was bound by,
// which names another file if that has moved and nothing once its last name
// has gone.
bool BackingOfLoop(const char* name, dev_t number, Backing& backing) {
    char path[128], line[16];
    std::snprintf(path, sizeof path, "/sys/block/%s/loop/autoclear", name);
    const bool clearsItself = ReadLine(path, line, sizeof line) && line[0] == '1';
    if (!clearsItself || LoopHeld(number)) {
        std::snprintf(path, sizeof path, "/dev/%s", name);
        const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) {
            loop_info64 status{};
            const bool asked = ioctl(descriptor, LOOP_GET_STATUS64, &status) == 0;
            close(descriptor);
            if (asked) {
                backing = FromLoopStatus(status);
                return true;
            }
        }
    }
    char file[4096];
    std::snprintf(path, sizeof path, "/sys/block/%s/loop/backing_file", name);
    struct stat info;
    if (!ReadLine(path, file, sizeof file) || stat(file, &info) != 0) return false;
    backing = BackingOf(info);
    return true;
}

// The backing file of the bound loop device NAME, opened for reading by the
// path it was bound by, if that still names it (by device and inode); -1 else.
int OpenBackingFile(const char* name, const Backing& backing) {
    char path[128], file[4096];
    std::snprintf(path, sizeof path, "/sys/block/%s/loop/backing_file", name);
    if (backing.Device || !ReadLine(path, file, sizeof file)) return -1;
    const int descriptor =
        RetryInterrupted([&] { return open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    struct stat info;
    if (descriptor >= 0 && (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
                            !SameBacking(BackingOf(info), backing))) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

// The files below the stacked views that the backing file of the loop
// device NAME lies on, as FilesBeneath finds them; how many.
int FilesBelowBacking(const char* name, const Backing& backing,
                      FileBeneath (&beneath)[MostFilesBeneath]) {
    const int descriptor = OpenBackingFile(name, backing);
    if (descriptor < 0) return 0;
    const int count = FilesBeneath(descriptor, beneath);
    close(descriptor);
    return count;
}

// Whether the loop device NAME, bound to a file of a stacked file system
// (overlayfs, FUSE), reads and writes target's file below it.
bool BackingKeptIn(const char* name, const Backing& backing, const Backing& target) {
    if (backing.Device || target.Device || !OnStackedFileSystem(backing.FileDevice)) return false;
    FileBeneath beneath[MostFilesBeneath];
    const int count = FilesBelowBacking(name, backing, beneath);
    for (int at = 0; at < count; ++at)
        if (SameBacking(BackingOf(beneath[at].Identity), target)) return true;
    return false;
}

// The kernel's name of the block device numbered number (loop0, ...).
bool LoopName(dev_t number, char (&name)[64]) {
    char path[64], target[512];
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u", major(number), minor(number));
    const ssize_t length = readlink(path, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = 0;
    const char* last = std::strrchr(target, '/');
    std::snprintf(name, sizeof name, "%.63s", last != nullptr ? last + 1 : target);
    return std::strncmp(name, "loop", 4) == 0;
}

// A bound loop device other than the one numbered excluded whose backing is
// target; its name goes into name.
bool LoopBackedBy(const Backing& target, dev_t excluded, char (&name)[64]) {
    DIR* devices = opendir("/sys/block");
    if (devices == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(devices)) {
        if (std::strncmp(entry->d_name, "loop", 4) != 0 || std::strlen(entry->d_name) >= 32)
            continue;
        char path[128];
        dev_t number;
        std::snprintf(path, sizeof path, "/sys/block/%.32s/dev", entry->d_name);
        if (!ReadDeviceNumber(path, number) || number == excluded) continue;
        Backing backing;
        if (!BackingOfLoop(entry->d_name, number, backing) ||
            (!SameBacking(backing, target) && !BackingKeptIn(entry->d_name, backing, target)))
            continue;
        std::snprintf(name, sizeof name, "/dev/%.32s", entry->d_name);
        found = true;
        break;
    }
    closedir(devices);
    return found;
}

// Whether the loop device numbered number, bound to file, a file of a
// stacked view, writes a file below the view that backs another loop device
// (its name goes into name).
bool KeptInLoopBacking(dev_t number, const Backing& file, char (&name)[64]) {
    char loop[64];
    if (!LoopName(number, loop)) return false;
    FileBeneath beneath[MostFilesBeneath];
    const int count = FilesBelowBacking(loop, file, beneath);
    for (int at = 0; at < count; ++at)
        if (LoopBackedBy(BackingOf(beneath[at].Identity), number, name)) return true;
    return false;
}

// What the loop device numbered number stands on, asked through descriptor
// where that is the device open (-1 else); false for an unbound one.
bool BelowLoop(int descriptor, dev_t number, Backing& below) {
    loop_info64 status{};
    if (descriptor >= 0 && ioctl(descriptor, LOOP_GET_STATUS64, &status) == 0) {
        below = FromLoopStatus(status);
        return true;
    }
    char name[64];
    return LoopName(number, name) && BackingOfLoop(name, number, below);
}

bool IsDeviceOrPartitionOf(dev_t candidate, dev_t device) {
    dev_t whole;
    return candidate == device || (WholeDeviceOf(candidate, whole) && whole == device);
}

bool Mounted(dev_t device, char (&reason)[InUseReasonSize]) {
    return FindMount([&](const MountEntry& mount) {
        if (!IsDeviceOrPartitionOf(mount.Device, device)) return false;
        std::snprintf(reason, sizeof reason, "in use: mounted on %.4000s", mount.Point);
        return true;
    });
}

bool LoopHeld(dev_t number) {
    return BlockDeviceHeldQuietly(number) ||
           FindMountInOtherNamespaces([&](const MountEntry& mount) {
               return IsDeviceOrPartitionOf(mount.Device, number);
           });
}

// Whether the swap space at path is the block device device (or a partition
// of it), or, for a device of 0, the regular file file.
bool SwapIs(const char* path, dev_t device, const struct stat& file) {
    struct stat info;
    if (stat(path, &info) != 0) return false;
    if (device == 0)
        return S_ISREG(info.st_mode) && info.st_dev == file.st_dev && info.st_ino == file.st_ino;
    return S_ISBLK(info.st_mode) && IsDeviceOrPartitionOf(info.st_rdev, device);
}

bool SwappedOn(dev_t device, const struct stat& file, char (&reason)[InUseReasonSize]) {
    FILE* swaps = std::fopen("/proc/swaps", "re");
    if (swaps == nullptr) return false;
    char line[8192];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, swaps) != nullptr) {
        char path[4096];
        if (std::sscanf(line, "%4095s", path) != 1) continue;
        Unescape(path);
        if (!SwapIs(path, device, file)) continue;
        std::snprintf(reason, sizeof reason, "in use: swap space");
        found = true;
    }
    std::fclose(swaps);
    return found;
}

// The first entry of a holders directory: a device-mapper, RAID or other
// device built on this one.
bool FirstHolder(const char* directory, char (&name)[256]) {
    DIR* holders = opendir(directory);
    if (holders == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(holders)) {
        if (entry->d_name[0] == '.') continue;
        std::snprintf(name, sizeof name, "%s", entry->d_name);
        found = true;
        break;
    }
    closedir(holders);
    return found;
}

bool Held(dev_t device, char (&reason)[InUseReasonSize]) {
    char base[64], path[512], holder[256];
    std::snprintf(base, sizeof base, "/sys/dev/block/%u:%u", major(device), minor(device));
    std::snprintf(path, sizeof path, "%s/holders", base);
    if (FirstHolder(path, holder)) {
        std::snprintf(reason, sizeof reason, "in use: held by %s", holder);
        return true;
    }
    // A partition is written into its whole device, which may be held as a
    // whole (a mapping or an array over the disk). Its other partitions do
    // not overlap this one and are left alone.
    std::snprintf(path, sizeof path, "%s/partition", base);
    if (struct stat partition; stat(path, &partition) == 0) {
        char whole[PATH_MAX];
        std::snprintf(path, sizeof path, "%s/../holders", base);
        if (!FirstHolder(path, holder)) return false;
        std::snprintf(path, sizeof path, "%s/..", base);
        const char* name = realpath(path, whole) != nullptr ? std::strrchr(whole, '/') : nullptr;
        std::snprintf(reason, sizeof reason, "in use: %.255s is held by %.255s",
                      name != nullptr ? name + 1 : "its disk", holder);
        return true;
    }
    // A partition's directory lies inside its whole device's.
    DIR* parts = opendir(base);
    if (parts == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(parts)) {
        struct stat info;
        std::snprintf(path, sizeof path, "%s/%s/partition", base, entry->d_name);
        if (entry->d_name[0] == '.' || stat(path, &info) != 0) continue;
        std::snprintf(path, sizeof path, "%s/%s/holders", base, entry->d_name);
        if (!FirstHolder(path, holder)) continue;
        std::snprintf(reason, sizeof reason, "in use: %.64s is held by %.255s", entry->d_name,
                      holder);
        found = true;
        break;
    }
    closedir(parts);
    return found;
}

// Past its own cache, a loop device reads what its backing file holds.
constexpr size_t CompareChunk = 64 * 1024;
alignas(4096) uint8_t LoopBytes[CompareChunk];
// Aligned too, for a drive that is itself a loop device, read directly.
alignas(4096) uint8_t FileBytes[CompareChunk];

bool ReadNumber(const char* path, uint64_t& number) {
    char line[32];
    unsigned long long value = 0;
    if (!ReadLine(path, line, sizeof line) || std::sscanf(line, "%llu", &value) != 1) return false;
    number = value;
    return true;
}

// Whether the loop device open on loop reads, from its start, the bytes that
// file holds from offset on, length in all.
bool ReadsSameBytes(int loop, int file, uint64_t offset, uint64_t length) {
    for (uint64_t done = 0; done < length;) {
        const size_t part =
            static_cast<size_t>(length - done < CompareChunk ? length - done : CompareChunk);
        const off_t at = static_cast<off_t>(done);
        if (RetryInterrupted([&] { return pread(loop, LoopBytes, part, at); }) !=
                static_cast<ssize_t>(part) ||
            RetryInterrupted([&] {
                return pread(file, FileBytes, part, static_cast<off_t>(offset) + at);
            }) != static_cast<ssize_t>(part) ||
            std::memcmp(LoopBytes, FileBytes, part) != 0)
            return false;
        done += part;
    }
    return true;
}

// The loop device at the bottom of the stack that the medium open on
// descriptor is (or is a partition of), and the regular file it stands on.
bool BottomLoop(int descriptor, const struct stat& medium, dev_t& loop, Backing& file) {
    Backing target = BackingOf(medium);
    dev_t whole;
    const bool partition =
        target.Device && WholeDeviceOf(target.Number, whole) && major(whole) == LOOP_MAJOR;
    if (partition) target = {true, 0, 0, whole};
    for (int depth = 0; depth < MostLoopsDeep && IsLoop(target); ++depth) {
        Backing below;
        if (!BelowLoop(depth == 0 && !partition ? descriptor : -1, target.Number, below))
            return false;
        if (!below.Device) {
            loop = target.Number;
            file = below;
            return true;
        }
        target = below;
    }
    return false;
}

} // namespace

bool ReadByHeldLoop(int descriptor, const struct stat& medium, char (&reason)[InUseReasonSize]) {
    // The medium's bytes from its start, and where they lie in its file.
    uint64_t size = 0, base = 0;
    if (S_ISREG(medium.st_mode)) {
        size = static_cast<uint64_t>(medium.st_size);
    } else {
        char name[64], path[128];
        if (!S_ISBLK(medium.st_mode) || major(medium.st_rdev) != LOOP_MAJOR ||
            !LoopName(medium.st_rdev, name) || ioctl(descriptor, BLKGETSIZE64, &size) != 0)
            return false;
        std::snprintf(path, sizeof path, "/sys/block/%s/loop/offset", name);
        if (!ReadNumber(path, base)) return false;
    }
    DIR* devices = opendir("/sys/block");
    if (devices == nullptr) return false;
    bool found = false;
    while (!found) {
        const dirent* entry = readdir(devices);
        if (entry == nullptr) break;
        if (std::strncmp(entry->d_name, "loop", 4) != 0 || std::strlen(entry->d_name) >= 32)
            continue;
        char path[128];
        dev_t number;
        uint64_t sectors = 0, offset = 0;
        std::snprintf(path, sizeof path, "/sys/block/%.32s/dev", entry->d_name);
        if (!ReadDeviceNumber(path, number) || number == medium.st_rdev) continue;
        std::snprintf(path, sizeof path, "/sys/block/%.32s/size", entry->d_name);
        if (!ReadNumber(path, sectors) || sectors == 0) continue;
        std::snprintf(path, sizeof path, "/sys/block/%.32s/loop/offset", entry->d_name);
        if (!ReadNumber(path, offset) || offset < base || offset - base + sectors * 512 > size)
            continue;
        // Only a file that a stacked file system shows can be this one under
        // another device and inode.
        Backing backing;
        if (!LoopHeld(number) || !BackingOfLoop(entry->d_name, number, backing) || backing.Device ||
            backing.FileDevice == medium.st_dev || !OnStackedFileSystem(backing.FileDevice))
            continue;
        std::snprintf(path, sizeof path, "/dev/%.32s", entry->d_name);
        const int loop = open(path, O_RDONLY | O_DIRECT | O_NONBLOCK | O_CLOEXEC);
        if (loop < 0) continue;
        found = ReadsSameBytes(loop, descriptor, offset - base, sectors * 512);
        close(loop);
        if (found)
            std::snprintf(reason, sizeof reason, "in use: read by %s through another path", path);
    }
    closedir(devices);
    return found;
}

bool WholeDeviceOf(dev_t partition, dev_t& whole) {
    char path[64];
    struct stat info;
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/partition", major(partition),
                  minor(partition));
    if (stat(path, &info) != 0) return false;
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/../dev", major(partition),
                  minor(partition));
    return ReadDeviceNumber(path, whole);
}

bool BlockDeviceHeld(dev_t device, char (&reason)[InUseReasonSize]) {
    const struct stat noFile {};
    return Mounted(device, reason) || SwappedOn(device, noFile, reason) || Held(device, reason);
}

bool BacksLoopDevice(int descriptor, const struct stat& medium, char (&reason)[InUseReasonSize]) {
    Backing target = BackingOf(medium);
    // A partition of a loop device is written through that device, onto what
    // it stands on.
    dev_t whole;
    const bool partition =
        target.Device && WholeDeviceOf(target.Number, whole) && major(whole) == LOOP_MAJOR;
    if (partition) target = {true, 0, 0, whole};
    dev_t self = IsLoop(target) ? target.Number : 0;
    for (int depth = 0; depth < MostLoopsDeep; ++depth) {
        char loop[64];
        if (LoopBackedBy(target, self, loop)) {
            if (depth == 0)
                std::snprintf(reason, sizeof reason, "in use: backs %s", loop);
            else
                std::snprintf(reason, sizeof reason, "in use: it is a loop over what also backs %s",
                              loop);
            return true;
        }
        // Below the medium, a device is as good as written through it.
        if (depth > 0 && target.Device && BlockDeviceHeld(target.Number, reason)) return true;
        // And a file of a stacked view, through it, the file that view keeps it in.
        if (depth > 0 && !target.Device && KeptInLoopBacking(self, target, loop)) {
            std::snprintf(reason, sizeof reason, "in use: it is a loop over what also backs %s",
                          loop);
            return true;
        }
        if (!IsLoop(target)) return false;
        // Down to what this loop device stands on.
        Backing below;
        if (!BelowLoop(depth == 0 && !partition ? descriptor : -1, target.Number, below))
            return false;
        self = target.Number;
        target = below;
    }
    std::snprintf(reason, sizeof reason, "in use: a stack of loop devices too deep to follow");
    return true;
}

bool LoopStandsOnFile(int descriptor, const struct stat& medium, dev_t device, ino_t inode) {
    Backing target = BackingOf(medium);
    const Backing file{false, device, inode, 0};
    for (int depth = 0; depth < MostLoopsDeep && IsLoop(target); ++depth) {
        Backing below;
        if (!BelowLoop(depth == 0 ? descriptor : -1, target.Number, below)) return false;
        if (SameBacking(below, file)) return true;
        target = below;
    }
    return false;
}

bool FileBelowLoop(int descriptor, const struct stat& medium, struct stat& file) {
    dev_t loop;
    Backing below;
    if (!BottomLoop(descriptor, medium, loop, below)) return false;
    file = {};
    file.st_mode = S_IFREG;
    file.st_dev = below.FileDevice;
    file.st_ino = below.Inode;
    return true;
}

int FilesBelowLoop(int descriptor, const struct stat& medium,
                   FileBeneath (&beneath)[MostFilesBeneath]) {
    dev_t loop;
    Backing below;
    char name[64];
    if (!BottomLoop(descriptor, medium, loop, below) || !LoopName(loop, name)) return 0;
    return FilesBelowBacking(name, below, beneath);
}

bool SwapFile(const struct stat& medium, char (&reason)[InUseReasonSize]) {
    return S_ISREG(medium.st_mode) && SwappedOn(0, medium, reason);
}
