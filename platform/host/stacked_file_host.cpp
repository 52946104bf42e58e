#include "platform/host/stacked_file_host.h"
#include "platform/host/interrupted_call_host.h"
#include "platform/host/mount_table_host.h"
#include "platform/host/process_table_host.h"
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using PathText = char[4096];

// What a file stands on: the mount's type, where it is mounted, the
// directory of its file system that is mounted there, its source and its
// options, unescaped (but for the options, whose fields each have their own
// escapes).
struct Mount {
    char Type[64];
    PathText Point;
    PathText Root;
    PathText Source;
    char Options[16384];
};

bool CopyText(const char* text, char* to, size_t room) {
    const size_t length = std::strlen(text);
    if (length >= room) return false;
    std::memcpy(to, text, length + 1);
    return true;
}

bool MountById(int id, Mount& found, const char* table) {
    return FindMount(
        [&](const MountEntry& mount) {
            if (mount.Id != id) return false;
            if (!CopyText(mount.Type, found.Type, sizeof found.Type) ||
                !CopyText(mount.Point, found.Point, sizeof found.Point) ||
                !CopyText(mount.Root, found.Root, sizeof found.Root) ||
                !CopyText(mount.Source, found.Source, sizeof found.Source) ||
                !CopyText(mount.Options, found.Options, sizeof found.Options))
                found.Type[0] = 0;
            Unescape(found.Point);
            Unescape(found.Root);
            Unescape(found.Source);
            return true;
        },
        table);
}

// The mount a descriptor's file lies on, by the kernel's mount ID.
bool MountIdOf(int descriptor, int& id) {
    char fd[16];
    std::snprintf(fd, sizeof fd, "%d", descriptor);
    DescriptorInfo info;
    if (!ReadDescriptorInfo("self", fd, info) || !info.MountKnown) return false;
    id = info.MountId;
    return true;
}

// directory/name, for a name relative to directory.
bool JoinName(char (&path)[4096], const char* directory, const char* name) {
    const char* between =
        directory[0] != 0 && directory[std::strlen(directory) - 1] == '/' ? "" : "/";
    const int length = std::snprintf(path, sizeof path, "%s%s%s", directory, between, name);
    return length > 0 && static_cast<size_t>(length) < sizeof path;
}

bool Join(char (&path)[4096], const char* directory, const char* root, const char* relative) {
    if (std::strcmp(root, "/") == 0) root = "";
    const int length = std::snprintf(path, sizeof path, "%s%s%s", directory, root, relative);
    return length > 0 && static_cast<size_t>(length) < sizeof path;
}

// Calls visit(value) on the value of each option named name (with its '='),
// in their order, until it returns true; whether it did. A ',' within a
// value is escaped in the mount table, so each ',' ends an option.
template <typename Visit> bool EachOptionValue(const char* options, const char* name, Visit visit) {
    const size_t length = std::strlen(name);
    char value[16384];
    for (const char* at = options; at != nullptr && *at != 0;) {
        const char* end = std::strchr(at, ',');
        const size_t size = end == nullptr ? std::strlen(at) : static_cast<size_t>(end - at);
        if (size >= length && size - length < sizeof value && std::strncmp(at, name, length) == 0) {
            std::memcpy(value, at + length, size - length);
            value[size - length] = 0;
            if (visit(value)) return true;
        }
        at = end == nullptr ? nullptr : end + 1;
    }
    return false;
}

// The next layer's name in text, a layer option's value as the mount table
// shows it, from at on: the table's \ooo escapes undone, and overlayfs's own,
// by which a backslash makes the next character part of the name (a ':' or
// ',', a backslash). parted: a plain ':' ends the name, as between the lower
// layers; an escaped one (\072) is part of it. at moves past the name and
// its ':', to nullptr after the last; false for a name too long.
bool NextLayerName(const char*& at, bool parted, char (&name)[4096]) {
    size_t length = 0;
    bool escaped = false;
    while (*at != 0) {
        char next = *at;
        bool coded = false;
        if (at[0] == '\\' && at[1] >= '0' && at[1] <= '3' && at[2] >= '0' && at[2] <= '7' &&
            at[3] >= '0' && at[3] <= '7') {
            next = static_cast<char>((at[1] - '0') * 64 + (at[2] - '0') * 8 + (at[3] - '0'));
            coded = true;
            at += 4;
        } else {
            ++at;
        }
        if (!escaped && next == '\\') {
            escaped = true;
            continue;
        }
        if (!escaped && parted && !coded && next == ':') {
            name[length] = 0;
            return true;
        }
        escaped = false;
        if (length + 1 >= sizeof name) return false;
        name[length++] = next;
    }
    name[length] = 0;
    at = nullptr;
    return true;
}

// Whether the layer directory layer holds relative: 1 as a regular file, -1
// as anything else (a whiteout, a directory), which hides the layers below,
// 0 not at all. A layer named by a relative path lies in the directory the
// mounting program worked in, base; "" where that is not known.
int LayerHolds(const char* layer, const char* relative, const char* base, char (&path)[4096]) {
    if (layer[0] != '/') {
        PathText named;
        if (base[0] == 0 || !JoinName(named, base, layer) || !Join(path, named, "", relative))
            return 0;
    } else if (!Join(path, layer, "", relative)) {
        return 0;
    }
    struct stat info;
    if (lstat(path, &info) != 0) return 0;
    return S_ISREG(info.st_mode) ? 1 : -1;
}

// Whether the kernel's description of the descriptor fd of process gives
// inode number inode, which is known without asking the file.
bool DescribedInode(const char* process, const char* fd, ino_t inode) {
    DescriptorInfo info;
    return ReadDescriptorInfo(process, fd, info) && info.InodeKnown && info.Inode == inode;
}

// A FUSE view's server has the file below open while the view's file is
// open, as this process has it: the one file among the server's whose inode
// number and size the view shows, where there is one such.
bool ServerFileBelow(const struct stat& shown, char (&path)[4096], struct stat& below) {
    int found = 0;
    const auto lookAt = [&](const char* process, const char* fd) {
        char link[128], target[4096];
        struct stat file;
        std::snprintf(link, sizeof link, "/proc/%.32s/fd/%.32s", process, fd);
        const ssize_t length = readlink(link, target, sizeof target - 1);
        if (length <= 0 || target[0] != '/' || !DescribedInode(process, fd, shown.st_ino) ||
            stat(link, &file) != 0 || !S_ISREG(file.st_mode) || file.st_ino != shown.st_ino ||
            file.st_size != shown.st_size || file.st_dev == shown.st_dev)
            return;
        target[length] = 0;
        if (found > 0 && (file.st_dev != below.st_dev || file.st_ino != below.st_ino)) {
            found = 2;
        } else if (found == 0) {
            std::memcpy(path, target, static_cast<size_t>(length) + 1);
            below = file;
            found = 1;
        }
    };
    FindProcess([&](const char* process) {
        if (ServesFuseView(process, shown.st_dev))
            FindDescriptor(process, [&](const char* fd) {
                lookAt(process, fd);
                return false;
            });
        return false;
    });
    // Named by a path that leads to it from here.
    struct stat named;
    return found == 1 && stat(path, &named) == 0 && named.st_dev == below.st_dev &&
           named.st_ino == below.st_ino;
}

// The UUID overlayfs gives its mount and marks its upper layer's directory with.
struct OverlayUuid {
    uint8_t Length;
    uint8_t Bytes[16];
};
#ifndef FS_IOC_GETFSUUID
#define FS_IOC_GETFSUUID _IOR(0x15, 0, OverlayUuid)
#endif

bool UpperLayerMarked(const char* directory, const OverlayUuid& uuid) {
    static constexpr const char* Marks[] = {"trusted.overlay.uuid", "user.overlay.uuid"};
    for (const char* name : Marks) {
        uint8_t mark[sizeof uuid.Bytes + 1];
        if (getxattr(directory, name, mark, sizeof mark) == uuid.Length &&
            std::memcmp(mark, uuid.Bytes, uuid.Length) == 0)
            return true;
    }
    return false;
}

// Whether the directory base, from which an overlayfs mount's work
// directory is named work, holds that directory as overlayfs makes it (with
// its own "work" within), on the file system numbered device.
bool WorkDirectoryIn(const char* base, const char* work, dev_t device) {
    PathText named, within;
    struct stat info;
    return JoinName(named, base, work) && JoinName(within, named, "work") &&
           stat(within, &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == device;
}

// The directory an overlayfs mount's relative layer names start from: the
// mounting program's working directory, which the mount table does not
// give. Taken from the directories above the mount point in which the upper
// layer's name leads to a directory marked with the mount's UUID: a copy of
// the layer (cp -a keeps the mark) is told from the layer itself by the
// inode number the view's root shows, which is the upper directory's own
// where every layer lies on one file system; else the only one so marked.
// A mount that marks no layer (one without xattrs of its own, in a user
// namespace) is known by that inode number alone, with its work directory
// beside the layer. False where none is so found, or more than one is
// marked and none is told apart.
bool OverlayWorkingDirectory(const Mount& mount, char (&base)[4096]) {
    bool found = false;
    EachOptionValue(mount.Options, "upperdir=", [&](const char* value) {
        PathText upper, work;
        const char* at = value;
        if (!NextLayerName(at, false, upper) || upper[0] == '/' || upper[0] == 0) return true;
        const bool workNamed = EachOptionValue(mount.Options, "workdir=", [&](const char* given) {
            const char* from = given;
            return NextLayerName(from, false, work) && work[0] != '/' && work[0] != 0;
        });
        const int point = RetryInterrupted(
            [&] { return open(mount.Point, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
        OverlayUuid uuid{};
        struct stat root;
        const bool opened = point >= 0 && fstat(point, &root) == 0;
        const bool marked = opened && ioctl(point, FS_IOC_GETFSUUID, &uuid) == 0 &&
                            uuid.Length > 0 && uuid.Length <= sizeof uuid.Bytes;
        if (point >= 0) close(point);
        const bool wholeView = std::strcmp(mount.Root, "/") == 0;
        if (!opened || (!marked && !(wholeView && workNamed)) ||
            !CopyText(mount.Point, base, sizeof base))
            return true;
        PathText only;
        int count = 0;
        for (char* last = std::strrchr(base, '/'); !found && last != nullptr;
             last = std::strrchr(base, '/')) {
            last[last == base ? 1 : 0] = 0;
            PathText candidate;
            struct stat layer;
            const bool named = JoinName(candidate, base, upper);
            const bool shown = named && wholeView && stat(candidate, &layer) == 0 &&
                               S_ISDIR(layer.st_mode) && layer.st_ino == root.st_ino;
            if (marked && named && UpperLayerMarked(candidate, uuid)) {
                found = shown;
                if (++count == 1) std::memcpy(only, base, std::strlen(base) + 1);
            } else if (!marked) {
                found = shown && WorkDirectoryIn(base, work, layer.st_dev);
            }
            if (last == base) break;
        }
        if (!found && count == 1) {
            std::memcpy(base, only, std::strlen(only) + 1);
            found = true;
        }
        return true;
    });
    return found;
}

// The file the mount shows at its relative path, when the mount tells.
bool FileBelow(const Mount& mount, const char* relative, const struct stat& shown,
               char (&path)[4096], struct stat& below) {
    PathText within;
    if (!Join(within, "", mount.Root, relative)) return false;
    if (std::strcmp(mount.Type, "overlay") == 0) {
        // A file copied up keeps the inode number of the lower one it came from.
        PathText base;
        if (!OverlayWorkingDirectory(mount, base)) base[0] = 0;
        if (!OverlayLayerFile(mount.Options, within, path, base) || stat(path, &below) != 0)
            return false;
    } else if (std::strncmp(mount.Type, "fuse", 4) == 0) {
        // A pass-through file system names its source directory as its
        // source and shows that directory's inode numbers.
        struct stat source;
        if ((mount.Source[0] != '/' || stat(mount.Source, &source) != 0 ||
             !S_ISDIR(source.st_mode) || !Join(path, mount.Source, "", within) ||
             stat(path, &below) != 0 || below.st_ino != shown.st_ino) &&
            !ServerFileBelow(shown, path, below))
            return false;
    } else {
        return false;
    }
    return S_ISREG(below.st_mode) && below.st_size == shown.st_size && below.st_dev != shown.st_dev;
}

} // namespace

// Whether process has the FUSE file system numbered view's device open: is
// (one of) its servers. The kernel names the connection as its own device
// number.
bool ServesFuseView(const char* process, dev_t view) {
    const unsigned long long connection =
        (static_cast<unsigned long long>(major(view)) << 20) | minor(view);
    return FindDescriptor(process, [&](const char* fd) {
        char path[128], target[16] = {};
        std::snprintf(path, sizeof path, "/proc/%.32s/fd/%.32s", process, fd);
        DescriptorInfo info;
        return readlink(path, target, sizeof target - 1) > 0 &&
               std::strcmp(target, "/dev/fuse") == 0 && ReadDescriptorInfo(process, fd, info) &&
               info.ConnectionKnown && info.Connection == connection;
    });
}

bool OverlayLayerFile(const char* options, const char* relative, char (&path)[4096],
                      const char* base) {
    // The first layer that holds the name decides: a file there is the one
    // shown, anything else hides the layers below.
    int holds = 0;
    const auto layersHold = [&](const char* value, bool parted) {
        PathText layer;
        // Lower layers are parted by ':', data-only ones by "::".
        for (const char* at = value; holds == 0 && at != nullptr;) {
            if (!NextLayerName(at, parted, layer)) break;
            if (layer[0] != 0) holds = LayerHolds(layer, relative, base, path);
        }
        return holds != 0;
    };
    if (EachOptionValue(options,
                        "upperdir=", [&](const char* value) { return layersHold(value, false); }) ||
        EachOptionValue(options,
                        "lowerdir=", [&](const char* value) { return layersHold(value, true); }) ||
        // Added one by one, each by its name as it stands.
        EachOptionValue(options, "lowerdir+=", [&](const char* value) {
            PathText layer;
            if (std::strlen(value) >= sizeof layer) return false;
            std::strcpy(layer, value);
            Unescape(layer);
            holds = LayerHolds(layer, relative, base, path);
            return holds != 0;
        }))
        return holds > 0;
    return false;
}

int FilesBeneath(int descriptor, FileBeneath (&beneath)[MostFilesBeneath], const char* table) {
    char shownPath[4096];
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t length = readlink(link, shownPath, sizeof shownPath - 1);
    struct stat shown;
    int id;
    if (length <= 0 || fstat(descriptor, &shown) != 0 || !S_ISREG(shown.st_mode) ||
        !MountIdOf(descriptor, id))
        return 0;
    shownPath[length] = 0;
    const char* current = shownPath;
    Mount mount;
    int count = 0;
    // Each file below is opened here, on a mount of this process's table.
    for (; count < MostFilesBeneath && MountById(id, mount, table);
         table = "/proc/self/mountinfo") {
        const size_t point = std::strcmp(mount.Point, "/") == 0 ? 0 : std::strlen(mount.Point);
        // A file bound over another is a mount of its own, at the file's whole path.
        if (std::strncmp(current, mount.Point, point) != 0 ||
            (current[point] != '/' && current[point] != 0))
            break;
        FileBeneath& below = beneath[count];
        if (!FileBelow(mount, current + point, shown, below.Path, below.Identity)) break;
        // The mount the file below lies on, by an opening that reads nothing.
        const int opened =
            RetryInterrupted([&] { return open(below.Path, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
        if (opened < 0) break;
        const bool known = MountIdOf(opened, id);
        close(opened);
        if (!known) break;
        below.FuseView = std::strncmp(mount.Type, "fuse", 4) == 0 ? shown.st_dev : 0;
        shown = below.Identity;
        current = below.Path;
        ++count;
    }
    return count;
}
