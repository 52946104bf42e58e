/*
 * Both file readers here go through one bounded read cut at the first line end, then parse or trim
 * that line in place.
 */
#include "platform/host/drive_safety/sysfs_text.h"
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr char GoneMark[] = " (deleted)";

} // namespace

bool ReadFirstLine(const char* path, char* line, size_t size) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    // One byte stays free for the terminator, so size must not be 0; a longer line is cut short.
    const ssize_t got = read(file, line, size - 1);
    close(file);
    if (got <= 0) return false;
    line[got] = 0;
    line[std::strcspn(line, "\n")] = 0;
    return line[0] != 0;
}

bool ReadDeviceNumberFile(const char* path, dev_t& number) {
    char line[64];
    unsigned numberMajor = 0, numberMinor = 0;
    if (!ReadFirstLine(path, line, sizeof line) ||
        std::sscanf(line, "%u:%u", &numberMajor, &numberMinor) != 2)
        return false;
    number = makedev(numberMajor, numberMinor);
    return true;
}

bool TakeOffGoneMark(char* name) {
    const size_t length = std::strlen(name), mark = sizeof GoneMark - 1;
    // A name no longer than the mark stays whole; "/a.img (deleted)" has 16 characters, the mark
    // 10, so the cut falls at 6.
    if (length <= mark || std::strcmp(name + length - mark, GoneMark) != 0) return false;
    name[length - mark] = 0;
    return true;
}

bool ReadBackingName(const char* path, char (&name)[4096], bool& gone) {
    // Cleared first, so a failed read also leaves it false.
    gone = false;
    if (!ReadFirstLine(path, name, sizeof name)) return false;
    gone = TakeOffGoneMark(name);
    return true;
}
