/*
 * Walks the numbered entries of /proc directories and parses a descriptor's fdinfo text. Both
 * walks share VisitEntries, which stops at the first entry its visitor accepts and answers false
 * alike for no match and for a directory that cannot be opened.
 */
#include "platform/host/process_table_host.h"
#include <cstdio>
#include <dirent.h>

namespace {

// Calls visit on each entry of directory whose name starts with a character
// from lowest to highest: the processes or descriptors, not "." and the like.
bool VisitEntries(const char* directory, char lowest, char highest,
                  bool (*visit)(const char*, void*), void* context) {
    DIR* entries = opendir(directory);
    if (entries == nullptr) return false;
    bool found = false;
    while (!found) {
        const dirent* entry = readdir(entries);
        if (entry == nullptr) break;
        // Only the first character is tested. The name belongs to the directory stream, so a
        // visitor that needs it later must copy it.
        if (entry->d_name[0] >= lowest && entry->d_name[0] <= highest)
            found = visit(entry->d_name, context);
    }
    closedir(entries);
    return found;
}

} // namespace

bool ReadDescriptorInfo(const char* process, const char* fd, DescriptorInfo& info) {
    char path[128], line[256];
    // The precision limits cut both names to 32 characters, so the path always fits.
    std::snprintf(path, sizeof path, "/proc/%.32s/fdinfo/%.32s", process, fd);
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) return false;
    info = DescriptorInfo{};
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // Each line is tried against each field still unknown; a known field is not parsed again.
        // The flags are read as octal.
        info.FlagsKnown = info.FlagsKnown || std::sscanf(line, "flags: %o", &info.Flags) == 1;
        info.MountKnown = info.MountKnown || std::sscanf(line, "mnt_id: %d", &info.MountId) == 1;
        info.InodeKnown = info.InodeKnown || std::sscanf(line, "ino: %llu", &info.Inode) == 1;
        info.ConnectionKnown = info.ConnectionKnown ||
                               std::sscanf(line, "fuse_connection: %llu", &info.Connection) == 1;
    }
    std::fclose(file);
    // True says only that the file opened; the Known flags tell which fields it gave.
    return true;
}

bool VisitProcesses(bool (*visit)(const char*, void*), void* context) {
    // Descriptors start at 0, process numbers at 1, hence the different lowest digits.
    return VisitEntries("/proc", '1', '9', visit, context);
}

bool VisitDescriptors(const char* process, bool (*visit)(const char*, void*), void* context) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%.32s/fd", process);
    return VisitEntries(path, '0', '9', visit, context);
}
