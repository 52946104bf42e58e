#include "platform/host/drive_writers_host.h"
#include "platform/host/interrupted_call_host.h"
#include "platform/host/mount_table_host.h"
#include "platform/host/process_table_host.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The mounts this process sees, by the kernel's mount IDs (unique across
// mount namespaces), as far as there is room: those of the medium's file
// system, and those of file systems where device nodes are made, whose
// files can be looked at without waiting on any server.
constexpr size_t MostKnownMounts = 4096;

struct KnownMounts {
    int Medium[MostKnownMounts];
    size_t MediumCount = 0;
    int Nodes[MostKnownMounts];
    size_t NodesCount = 0;
    int Others[MostKnownMounts];
    size_t OthersCount = 0;
    // False where a mount did not find room in its list, so that one not
    // listed is looked up in the table.
    bool Complete = true;
    // overlayfs views, whose files lie in their layers (a container host
    // has one for each container).
    int Overlays[MostKnownMounts];
    size_t OverlaysCount = 0;
};

void Note(int* ids, size_t& count, int id, bool& complete) {
    if (count < MostKnownMounts)
        ids[count++] = id;
    else
        complete = false;
}

bool Listed(const int* ids, size_t count, int id) {
    for (size_t at = 0; at < count; ++at)
        if (ids[at] == id) return true;
    return false;
}

bool IsNodeFileSystem(const MountEntry& mount) {
    return std::strcmp(mount.Type, "devtmpfs") == 0 || std::strcmp(mount.Type, "tmpfs") == 0;
}

void KnowMounts(dev_t device, KnownMounts& known) {
    FindMount([&](const MountEntry& mount) {
        if (mount.Device == device) Note(known.Medium, known.MediumCount, mount.Id, known.Complete);
        if (IsNodeFileSystem(mount))
            Note(known.Nodes, known.NodesCount, mount.Id, known.Complete);
        else
            Note(known.Others, known.OthersCount, mount.Id, known.Complete);
        if (std::strcmp(mount.Type, "overlay") == 0)
            Note(known.Overlays, known.OverlaysCount, mount.Id, known.Complete);
        return false;
    });
}

// Whether the mount numbered id is an overlayfs view; one of another mount
// namespace is looked up in process's own table, which goes into table.
bool IsOverlayView(const char* process, int id, const KnownMounts& known, char (&table)[64]) {
    std::snprintf(table, sizeof table, "/proc/self/mountinfo");
    if (Listed(known.Overlays, known.OverlaysCount, id)) return true;
    if (known.Complete && Listed(known.Others, known.OthersCount, id)) return false;
    bool overlay = false;
    std::snprintf(table, sizeof table, "/proc/%.32s/mountinfo", process);
    FindMount(
        [&](const MountEntry& mount) {
            overlay = mount.Id == id && std::strcmp(mount.Type, "overlay") == 0;
            return mount.Id == id;
        },
        table);
    return overlay;
}

// Whether the descriptor fd of process, open on a file of an overlayfs view
// that table lists, writes medium in one of the view's layers.
bool WritesThroughView(const char* process, const char* fd, const struct stat& medium,
                       const char* table) {
    char path[128];
    std::snprintf(path, sizeof path, "/proc/%.32s/fd/%.32s", process, fd);
    const int opened = RetryInterrupted([&] { return open(path, O_PATH | O_CLOEXEC); });
    if (opened < 0) return false;
    FileBeneath beneath[MostFilesBeneath];
    const int count = FilesBeneath(opened, beneath, table);
    close(opened);
    for (int at = 0; at < count; ++at)
        if (beneath[at].Identity.st_dev == medium.st_dev &&
            beneath[at].Identity.st_ino == medium.st_ino)
            return true;
    return false;
}

// Whether the mount numbered id holds device nodes; one of another mount
// namespace is looked up in process's own table.
bool HoldsDeviceNodes(const char* process, int id, const KnownMounts& known) {
    if (Listed(known.Nodes, known.NodesCount, id)) return true;
    if (known.Complete && Listed(known.Others, known.OthersCount, id)) return false;
    bool holds = false;
    char table[64];
    std::snprintf(table, sizeof table, "/proc/%.32s/mountinfo", process);
    FindMount(
        [&](const MountEntry& mount) {
            holds = mount.Id == id && IsNodeFileSystem(mount);
            return mount.Id == id;
        },
        table);
    return holds;
}

// Whether the descriptor fd of process is open for writing on the file
// medium names, as the kernel describes the descriptor: its inode number and
// a mount of medium's file system. The file itself is not asked, since it
// may lie on a file system whose server does not answer; but where the
// inode number matches on a mount this process does not see (one of another
// mount namespace, a btrfs subvolume within another's mount), or, for a
// block device, the descriptor is a node on a file system of device nodes
// (another node of it, in a container's /dev, say), its file is looked at.
bool WritesFile(const char* process, const char* fd, const struct stat& medium,
                const KnownMounts& known) {
    DescriptorInfo info;
    if (!ReadDescriptorInfo(process, fd, info) || !info.FlagsKnown || !info.MountKnown ||
        !info.InodeKnown || (info.Flags & O_ACCMODE) == O_RDONLY)
        return false;
    const int mount = info.MountId;
    const bool sameNumber = info.Inode == medium.st_ino;
    if (sameNumber && Listed(known.Medium, known.MediumCount, mount)) return true;
    // A writer through an overlayfs view, under the view's device and inode.
    char table[64];
    if (S_ISREG(medium.st_mode) && IsOverlayView(process, mount, known, table))
        return WritesThroughView(process, fd, medium, table);
    const bool device = S_ISBLK(medium.st_mode);
    if (!sameNumber && !device) return false;
    // Pipes, sockets and the like have no path, and are no medium.
    char path[128], target[8];
    std::snprintf(path, sizeof path, "/proc/%.32s/fd/%.32s", process, fd);
    if (readlink(path, target, sizeof target) <= 0 || target[0] != '/') return false;
    if (!sameNumber && !HoldsDeviceNodes(process, mount, known)) return false;
    struct stat file;
    if (stat(path, &file) != 0) return false;
    if (device && S_ISBLK(file.st_mode) && file.st_rdev == medium.st_rdev) return true;
    return file.st_dev == medium.st_dev && file.st_ino == medium.st_ino;
}

bool ProcessWritesFile(const char* process, const struct stat& medium, const KnownMounts& known) {
    return FindDescriptor(process,
                          [&](const char* fd) { return WritesFile(process, fd, medium, known); });
}

constexpr size_t MostSpared = 64;

// The processes that do not count as writers: this one, and the servers of
// the FUSE views above a file.
struct Spared {
    int Processes[MostSpared];
    size_t Count = 0;
};

bool IsSpared(const Spared& spared, int process) {
    for (size_t at = 0; at < spared.Count; ++at)
        if (spared.Processes[at] == process) return true;
    return false;
}

// Spares the servers of the FUSE view numbered view; false when none is known.
bool SpareFuseServers(dev_t view, Spared& spared) {
    bool found = false;
    FindProcess([&](const char* process) {
        if (!ServesFuseView(process, view)) return false;
        found = true;
        if (spared.Count < MostSpared) spared.Processes[spared.Count++] = std::atoi(process);
        return false;
    });
    return found;
}

bool WrittenByOthers(const struct stat& medium, const Spared& spared) {
    KnownMounts known;
    KnowMounts(medium.st_dev, known);
    return FindProcess([&](const char* process) {
        return !IsSpared(spared, std::atoi(process)) && ProcessWritesFile(process, medium, known);
    });
}

Spared ThisProcess() {
    Spared spared;
    spared.Processes[spared.Count++] = static_cast<int>(getpid());
    return spared;
}

} // namespace

bool WrittenByAnotherProcess(const struct stat& medium) {
    return WrittenByOthers(medium, ThisProcess());
}

bool BeneathWrittenByAnotherProcess(const FileBeneath* beneath, int count) {
    Spared spared = ThisProcess();
    for (int at = 0; at < count; ++at) {
        if (beneath[at].FuseView != 0 && !SpareFuseServers(beneath[at].FuseView, spared))
            return false;
        if (WrittenByOthers(beneath[at].Identity, spared)) return true;
    }
    return false;
}
