#include "platform/host/drive_safety/drive_stack.h"
#include "platform/host/drive_safety/sysfs_text.h"
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

bool IsPartition(dev_t number, dev_t& disk) {
    char path[96];
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/partition", major(number),
                  minor(number));
    if (access(path, F_OK) != 0) return false;
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/../dev", major(number), minor(number));
    return ReadDeviceNumberFile(path, disk);
}

// The first entry of a holders directory: a device-mapper, RAID or other
// device built on this one.
bool FirstHolder(const char* directory, char (&name)[128]) {
    DIR* holders = opendir(directory);
    if (holders == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(holders)) {
        if (entry->d_name[0] == '.') continue;
        std::snprintf(name, sizeof name, "%.127s", entry->d_name);
        found = true;
        break;
    }
    closedir(holders);
    return found;
}

// What holds the device numbered number: a holder of its own, of its disk
// (a partition is written into it), or of one of its partitions (which lie
// inside it).
void FindHolder(dev_t number, bool partition, dev_t disk, char (&text)[HolderTextSize]) {
    char base[64], path[512], holder[128], name[64];
    std::snprintf(base, sizeof base, "/sys/dev/block/%u:%u", major(number), minor(number));
    std::snprintf(path, sizeof path, "%s/holders", base);
    if (FirstHolder(path, holder)) {
        std::snprintf(text, sizeof text, "held by %s", holder);
        return;
    }
    if (partition) {
        std::snprintf(path, sizeof path, "%s/../holders", base);
        if (FirstHolder(path, holder) && KernelDeviceName(disk, name))
            std::snprintf(text, sizeof text, "%s is held by %s", name, holder);
        return;
    }
    DIR* parts = opendir(base);
    if (parts == nullptr) return;
    while (const dirent* entry = readdir(parts)) {
        if (entry->d_name[0] == '.' || std::strlen(entry->d_name) > 64) continue;
        std::snprintf(path, sizeof path, "%s/%s/partition", base, entry->d_name);
        if (access(path, F_OK) != 0) continue;
        std::snprintf(path, sizeof path, "%s/%s/holders", base, entry->d_name);
        if (!FirstHolder(path, holder)) continue;
        std::snprintf(text, sizeof text, "%.64s is held by %s", entry->d_name, holder);
        break;
    }
    closedir(parts);
}

// The name a loop device keeps of its backing file; whether it has one.
bool BackingName(const char* loop, char (&name)[FactNameSize], bool& gone) {
    char path[128];
    std::snprintf(path, sizeof path, "/sys/block/%s/loop/backing_file", loop);
    return ReadBackingName(path, name, gone);
}

// What the loop device numbered number stands on, asked of the kernel where
// the device can be opened (through descriptor where that is it, open),
// else by the name it keeps; false where neither tells.
bool Below(dev_t number, int descriptor, StackLayer& below) {
    char loop[64];
    if (!KernelDeviceName(number, loop)) return false;
    bool gone = false;
    const bool named = BackingName(loop, below.Name, gone);
    loop_info64 status{};
    bool asked = descriptor >= 0 && ioctl(descriptor, LOOP_GET_STATUS64, &status) == 0;
    if (!asked) {
        char node[96];
        std::snprintf(node, sizeof node, "/dev/%s", loop);
        const int opened = open(node, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (opened >= 0) {
            asked = ioctl(opened, LOOP_GET_STATUS64, &status) == 0;
            close(opened);
        }
    }
    if (asked) {
        // A file's backing has no device number of its own.
        const dev_t device = static_cast<dev_t>(status.lo_rdevice);
        if (device != 0) DescribeDevice(device, below);
        below.Kind = device != 0 ? LayerKind::Device : LayerKind::File;
        below.FileSystem = static_cast<dev_t>(status.lo_device);
        below.Inode = static_cast<ino_t>(status.lo_inode);
        return true;
    }
    struct stat info;
    if (!named || gone || stat(below.Name, &info) != 0) return false;
    char name[FactNameSize];
    std::memcpy(name, below.Name, sizeof name);
    DescribeNamed(name, info, below);
    return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
}

} // namespace

bool KernelDeviceName(dev_t number, char (&name)[64]) {
    char path[64], target[512];
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u", major(number), minor(number));
    const ssize_t length = readlink(path, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = 0;
    const char* last = std::strrchr(target, '/');
    std::snprintf(name, sizeof name, "%.63s", last != nullptr ? last + 1 : target);
    return true;
}

void DescribeDevice(dev_t number, StackLayer& layer) {
    layer.Kind = LayerKind::Device;
    dev_t disk = number;
    const bool partition = IsPartition(number, disk);
    layer.Holder[0] = 0;
    FindHolder(number, partition, disk, layer.Holder);
    if (partition && major(disk) == LOOP_MAJOR) number = disk;
    layer.Device = number;
    layer.Disk = disk;
    layer.Loop = major(number) == LOOP_MAJOR;
    char name[64];
    if (KernelDeviceName(number, name))
        std::snprintf(layer.Name, sizeof layer.Name, "/dev/%s", name);
}

void DescribeNamed(const char* name, const struct stat& info, StackLayer& layer) {
    layer = StackLayer{};
    if (S_ISBLK(info.st_mode)) DescribeDevice(info.st_rdev, layer);
    layer.Kind = S_ISBLK(info.st_mode) ? LayerKind::Device : LayerKind::File;
    layer.FileSystem = info.st_dev;
    layer.Inode = info.st_ino;
    std::snprintf(layer.Name, sizeof layer.Name, "%s", name);
}

void WalkStack(const StackLayer& top, int descriptor, bool throughFiles, Stack& stack) {
    stack.Count = 0;
    stack.Unfollowed = false;
    StackLayer layer = top;
    for (;;) {
        if (stack.Count == MostStackLayers) {
            stack.Unfollowed = true;
            return;
        }
        stack.Layers[stack.Count++] = layer;
        StackLayer next{};
        if (layer.Kind == LayerKind::Device) {
            if (!layer.Loop) return;
            if (!Below(layer.Device, descriptor, next)) {
                stack.Unfollowed = true;
                return;
            }
        } else {
            // A file system with no device of its own (tmpfs, overlayfs, FUSE)
            // is where the stack ends.
            if (!throughFiles || major(layer.FileSystem) == 0) return;
            DescribeDevice(layer.FileSystem, next);
        }
        layer = next;
        descriptor = -1;
    }
}
