// The mounts this process sees, as the kernel lists them in
// /proc/self/mountinfo: one reader for every question asked of them.
#pragma once
#include <stddef.h>
#include <sys/types.h>

// One mount. The texts are as the kernel escapes them (a blank, tab, line
// end or backslash as \ooo) and last only while the visit runs.
struct MountEntry {
    int Id;
    // The device number of its file system.
    dev_t Device;
    // The directory of the file system that is mounted, and where.
    const char* Root;
    const char* Point;
    const char* Type;
    const char* Source;
    // The file system's own options, such as overlayfs's layers.
    const char* Options;
};

// Calls visit(mount, context) on each mount of the table at path (this
// process's, or another's under /proc) until it returns true; whether it did.
bool VisitMounts(const char* path, bool (*visit)(const MountEntry&, void*), void* context);

template <typename Visit> bool FindMount(Visit visit, const char* path = "/proc/self/mountinfo") {
    auto call = [](const MountEntry& mount, void* context) {
        return (*static_cast<Visit*>(context))(mount);
    };
    return VisitMounts(path, call, &visit);
}

// Splits one line of the table in place; false for a line that is no mount.
bool ReadMountLine(char* line, MountEntry& mount);

// Undoes the kernel's \ooo escapes of a path in place.
void Unescape(char* text);
