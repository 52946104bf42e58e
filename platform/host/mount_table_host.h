// One line of a mount table as the kernel writes it in /proc/PID/mountinfo,
// and the kernel's escapes in its paths.
#pragma once
#include <stddef.h>
#include <sys/types.h>

// One mount. The texts are as the kernel escapes them (a blank, tab, line
// end or backslash as \ooo), within the line they were split from.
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

// Splits one line of the table in place; false for a line that is no mount.
bool ReadMountLine(char* line, MountEntry& mount);

// Undoes the kernel's \ooo escapes of a path in place.
void Unescape(char* text);
