// Minimal file service; replaced by the DOS-style one.
#include "platform/file.h"
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

const char HostPathSeparator = '/';

namespace {
uint16_t Result;
uint16_t DosCode(int error) {
    switch (error) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: return 4;
    case EACCES: case EROFS: case EISDIR: return 5;
    default: return 31;
    }
}
} // namespace

FileHandle FileOpen(const char* path) {
    const int fd = open(path, O_RDWR);
    Result = fd < 0 ? DosCode(errno) : 0;
    return static_cast<FileHandle>(fd);
}
uint16_t FileRead(FileHandle file, uint8_t* buffer, uint16_t count) {
    uint16_t total = 0;
    while (total < count) {
        const ssize_t got = read(file, buffer + total, count - total);
        if (got < 0) { Result = 154; return total; }
        if (got == 0) break;
        total = static_cast<uint16_t>(total + got);
    }
    Result = 0;
    return total;
}
void FileClose(FileHandle file) { Result = close(file) == 0 ? 0 : 31; }
uint16_t FileResult() {
    const uint16_t result = Result;
    Result = 0;
    return result;
}
