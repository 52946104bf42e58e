/*
 * Reads a mount table into memory and finds the mount a path lies on by the longest mount point
 * that matches. Read splits the text in place and fills Records; both buffers live until the
 * destructor. A list is meant for one Read, since RecordCount is not reset.
 */
#include "platform/host/drive_safety/mount_list.h"
#include "platform/host/mount_table_host.h"
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The whole of a file whose size stat cannot tell (a /proc table), with a
// final NUL; nullptr where it cannot be read.
char* ReadWhole(const char* path, size_t& length) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return nullptr;
    size_t room = 64 * 1024;
    length = 0;
    char* text = static_cast<char*>(std::malloc(room));
    while (text != nullptr) {
        // Each read has at least 4095 bytes of room, with one more kept for the final NUL: at
        // length 61441 of 65536 the buffer doubles to 131072.
        if (room - length < 4096) {
            char* larger = static_cast<char*>(std::realloc(text, room * 2));
            // A failed realloc leaves the old block allocated, so text is still freed below.
            if (larger == nullptr) break;
            text = larger;
            room *= 2;
        }
        const ssize_t got = read(file, text + length, room - length - 1);
        if (got <= 0) {
            close(file);
            text[length] = 0;
            return text;
        }
        length += static_cast<size_t>(got);
    }
    std::free(text);
    close(file);
    return nullptr;
}

} // namespace

MountList::~MountList() {
    std::free(Records);
    std::free(Text);
}

bool MountList::Read(const char* path) {
    size_t length = 0;
    Text = ReadWhole(path, length);
    if (Text == nullptr) return false;
    size_t lines = 0;
    for (size_t at = 0; at < length; ++at) lines += Text[at] == '\n';
    // One more than the newlines, for a last line that has none.
    Records = static_cast<MountRecord*>(std::malloc((lines + 1) * sizeof(MountRecord)));
    if (Records == nullptr) return false;
    for (char* line = Text; *line != 0;) {
        char* end = std::strchr(line, '\n');
        char* next = end != nullptr ? end + 1 : line + std::strlen(line);
        if (end != nullptr) *end = 0;
        MountEntry entry;
        if (ReadMountLine(line, entry)) {
            char* point = const_cast<char*>(entry.Point);
            char* source = const_cast<char*>(entry.Source);
            Unescape(point);
            Unescape(source);
            Records[RecordCount++] = {entry.Device, point, std::strlen(point), source};
        }
        line = next;
    }
    return true;
}

const MountRecord* MountList::MountOf(const char* path) const {
    const MountRecord* best = nullptr;
    for (int at = 0; at < RecordCount; ++at) {
        const MountRecord& mount = Records[at];
        const size_t length = mount.PointLength;
        // A point must end where a path component ends: /mnt does not match /mntx, as path[4] is
        // x. The root is excepted, its slash being the separator itself.
        const bool root = length == 1 && mount.Point[0] == '/';
        if (std::strncmp(path, mount.Point, length) != 0 ||
            !(root || path[length] == '/' || path[length] == 0))
            continue;
        // On equal lengths the later record wins, as a later mount hides an earlier one at the
        // same point.
        if (best == nullptr || length >= best->PointLength) best = &mount;
    }
    return best;
}
