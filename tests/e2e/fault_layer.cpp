// A fault layer for the end-to-end tests, loaded into the program with
// LD_PRELOAD and steered by the environment; the program itself knows
// nothing of it. It sits on pwrite and pread, the calls by which the
// diskette stand-in writes and reads a medium (the image is read with read):
//   KESTRIN_FAULT_LOG=path        every write attempt appends its offset there
//   KESTRIN_FAULT_FROM=offset     writes at this offset or beyond fail ...
//   KESTRIN_FAULT_ERRNO=number    ... with this error (default EIO) ...
//   KESTRIN_FAULT_WHILE=path      ... for as long as this file exists
//   KESTRIN_FAULT_STALL_AT=offset the first write at this offset creates
//   KESTRIN_FAULT_STALLED=path    this file and then waits until
//   KESTRIN_FAULT_RESUME=path     this one exists
//   KESTRIN_FAULT_BLOCK_WRITES=path every write creates this file and then
//                                 waits as a write to a slow device does,
//                                 until a caught signal breaks it off (EINTR)
// A medium that takes a write but keeps other bytes, reporting success:
//   KESTRIN_FAULT_CORRUPT_AT=offset   writes at exactly this offset store ...
//   KESTRIN_FAULT_CORRUPT_BYTES=a,b   ... these bytes of the write inverted ...
//   KESTRIN_FAULT_CORRUPT_TIMES=n     ... for the first n such writes (default: all)
// A medium that cannot be read back:
//   KESTRIN_FAULT_READ_LOG=path       every read attempt appends its offset there
//   KESTRIN_FAULT_READ_AT=offset      reads at exactly this offset fail ...
//   KESTRIN_FAULT_READ_ERRNO=number   ... with this error (default EIO) ...
//   KESTRIN_FAULT_READ_TIMES=n        ... for the first n such reads (default: all)
// A medium that moves less than asked, or ends:
//   KESTRIN_FAULT_MOST=n              every pwrite and pread moves at most n bytes
//   KESTRIN_FAULT_END_AT=offset       pwrite and pread move only the bytes before
//                                     offset: one that starts there moves none (0)
// On read, by which the image is read:
//   KESTRIN_FAULT_BLOCK_READS=path every read of a regular file creates this
//                                 file and then blocks as a read of an empty
//                                 pipe does, for good: a signal caught without
//                                 SA_RESTART makes it fail with EINTR, one
//                                 caught with SA_RESTART lets it wait on
//   KESTRIN_FAULT_SLOW_READS=ms    every read of a regular file first takes
//                                 this long, signals or not, and then reads,
//                                 as a read from a slow medium completes
// A path that comes to name another file between a look at it and its open:
//   KESTRIN_FAULT_RENAME_AT_OPEN=n just before the nth open of ...
//   KESTRIN_FAULT_RENAME_TO=path   ... this path, the file at ...
//   KESTRIN_FAULT_RENAME_FROM=path ... this one is renamed over it
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using PwriteCall = ssize_t (*)(int, const void*, size_t, off_t);
using PreadCall = ssize_t (*)(int, void*, size_t, off_t);

bool Exists(const char* path) {
    struct stat info;
    return path != nullptr && stat(path, &info) == 0;
}

long long Setting(const char* name, long long otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::atoll(text) : otherwise;
}

void Log(const char* setting, off_t offset) {
    const char* path = std::getenv(setting);
    if (path == nullptr) return;
    const int log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) return;
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%lld\n", static_cast<long long>(offset));
    if (write(log, line, static_cast<size_t>(length)) < 0) {
        // A lost line shows as a wrong count in the test.
    }
    close(log);
}

bool Stalled;

void StallIfAsked(off_t offset) {
    if (Stalled || offset != Setting("KESTRIN_FAULT_STALL_AT", -1)) return;
    Stalled = true;
    const int mark =
        open(std::getenv("KESTRIN_FAULT_STALLED"), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (mark >= 0) close(mark);
    const char* resume = std::getenv("KESTRIN_FAULT_RESUME");
    const timespec pause{0, 5 * 1000 * 1000};
    while (!Exists(resume)) nanosleep(&pause, nullptr);
}

bool BrokenOffAfterWaiting() {
    const char* mark = std::getenv("KESTRIN_FAULT_BLOCK_WRITES");
    if (mark == nullptr) return false;
    const int created = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (created >= 0) close(created);
    pause();
    errno = EINTR;
    return true;
}

bool Fails(off_t offset) {
    const long long from = Setting("KESTRIN_FAULT_FROM", -1);
    if (from < 0 || offset < from) return false;
    const char* active = std::getenv("KESTRIN_FAULT_WHILE");
    return active == nullptr || Exists(active);
}

// Whether this request at offset is one of the first `times` (the setting
// named; unset: every one) met at the offset of the setting `at`.
bool Counted(const char* at, const char* times, off_t offset, long long& met) {
    if (offset != Setting(at, -1)) return false;
    const long long limit = Setting(times, -1);
    if (limit >= 0 && met >= limit) return false;
    ++met;
    return true;
}

// The length of a transfer at offset that the medium's limits let through.
size_t Limited(size_t length, off_t offset) {
    const long long most = Setting("KESTRIN_FAULT_MOST", -1);
    if (most >= 0 && length > static_cast<size_t>(most)) length = static_cast<size_t>(most);
    const long long end = Setting("KESTRIN_FAULT_END_AT", -1);
    if (end >= 0 && offset + static_cast<long long>(length) > end)
        length = offset >= end ? 0 : static_cast<size_t>(end - offset);
    return length;
}

long long CorruptedWrites;
// Large enough for a side of 255 sectors, and aligned for a device's direct
// writes.
alignas(4096) unsigned char Corrupted[255 * 512];

// The write's bytes with the chosen ones inverted, or the write's own when
// this write is not to be spoilt or does not fit.
const void* Stored(const void* data, size_t length, off_t offset) {
    if (length > sizeof Corrupted ||
        !Counted("KESTRIN_FAULT_CORRUPT_AT", "KESTRIN_FAULT_CORRUPT_TIMES", offset,
                 CorruptedWrites))
        return data;
    std::memcpy(Corrupted, data, length);
    const char* next = std::getenv("KESTRIN_FAULT_CORRUPT_BYTES");
    while (next != nullptr && *next != 0) {
        char* end = nullptr;
        const long long at = std::strtoll(next, &end, 10);
        if (end == next) break;
        if (at >= 0 && static_cast<size_t>(at) < length) Corrupted[at] ^= 0xFF;
        next = *end == ',' ? end + 1 : nullptr;
    }
    return Corrupted;
}

ssize_t Written(PwriteCall& real, const char* name, int descriptor, const void* data, size_t length,
                off_t offset) {
    Log("KESTRIN_FAULT_LOG", offset);
    StallIfAsked(offset);
    if (BrokenOffAfterWaiting()) return -1;
    if (Fails(offset)) {
        errno = static_cast<int>(Setting("KESTRIN_FAULT_ERRNO", EIO));
        return -1;
    }
    if (real == nullptr) real = reinterpret_cast<PwriteCall>(dlsym(RTLD_NEXT, name));
    length = Limited(length, offset);
    if (length == 0) return 0;
    return real(descriptor, Stored(data, length, offset), length, offset);
}

long long FailedReads;

ssize_t Read(PreadCall& real, const char* name, int descriptor, void* data, size_t length,
             off_t offset) {
    Log("KESTRIN_FAULT_READ_LOG", offset);
    if (Counted("KESTRIN_FAULT_READ_AT", "KESTRIN_FAULT_READ_TIMES", offset, FailedReads)) {
        errno = static_cast<int>(Setting("KESTRIN_FAULT_READ_ERRNO", EIO));
        return -1;
    }
    if (real == nullptr) real = reinterpret_cast<PreadCall>(dlsym(RTLD_NEXT, name));
    length = Limited(length, offset);
    if (length == 0) return 0;
    return real(descriptor, data, length, offset);
}

} // namespace

extern "C" ssize_t pwrite(int descriptor, const void* data, size_t length, off_t offset) {
    static PwriteCall real;
    return Written(real, "pwrite", descriptor, data, length, offset);
}

extern "C" ssize_t pwrite64(int descriptor, const void* data, size_t length, off_t offset) {
    static PwriteCall real;
    return Written(real, "pwrite64", descriptor, data, length, offset);
}

extern "C" ssize_t pread(int descriptor, void* data, size_t length, off_t offset) {
    static PreadCall real;
    return Read(real, "pread", descriptor, data, length, offset);
}

extern "C" ssize_t pread64(int descriptor, void* data, size_t length, off_t offset) {
    static PreadCall real;
    return Read(real, "pread64", descriptor, data, length, offset);
}

namespace {

using ReadCall = ssize_t (*)(int, void*, size_t);

bool IsRegularFile(int descriptor) {
    struct stat info;
    return fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

// An empty pipe whose writing end stays open: a read of it waits in the
// kernel as a read of a FIFO or a slow device does.
int NeverReadable() {
    static int ends[2] = {-1, -1};
    if (ends[0] < 0 && pipe(ends) != 0) return -1;
    return ends[0];
}

} // namespace

extern "C" ssize_t read(int descriptor, void* buffer, size_t count) {
    static ReadCall real;
    if (real == nullptr) real = reinterpret_cast<ReadCall>(dlsym(RTLD_NEXT, "read"));
    const long long slow = Setting("KESTRIN_FAULT_SLOW_READS", 0);
    if (slow > 0 && IsRegularFile(descriptor)) {
        timespec left{static_cast<time_t>(slow / 1000), static_cast<long>(slow % 1000) * 1000000};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    const char* mark = std::getenv("KESTRIN_FAULT_BLOCK_READS");
    if (mark == nullptr || !IsRegularFile(descriptor)) return real(descriptor, buffer, count);
    const int created = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (created >= 0) close(created);
    return real(NeverReadable(), buffer, count);
}

namespace {

using OpenCall = int (*)(const char*, int, ...);
long long OpensOfRenameTarget;

void RenameIfAsked(const char* path) {
    const char* to = std::getenv("KESTRIN_FAULT_RENAME_TO");
    const char* from = std::getenv("KESTRIN_FAULT_RENAME_FROM");
    if (to == nullptr || from == nullptr || path == nullptr || std::strcmp(path, to) != 0) return;
    if (++OpensOfRenameTarget == Setting("KESTRIN_FAULT_RENAME_AT_OPEN", -1)) rename(from, to);
}

int Opened(OpenCall& real, const char* name, const char* path, int flags, mode_t mode) {
    RenameIfAsked(path);
    if (real == nullptr) real = reinterpret_cast<OpenCall>(dlsym(RTLD_NEXT, name));
    return real(path, flags, mode);
}

mode_t ModeOf(int flags, va_list modes) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(modes, mode_t) : 0;
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    static OpenCall real;
    va_list modes;
    va_start(modes, flags);
    const mode_t mode = ModeOf(flags, modes);
    va_end(modes);
    return Opened(real, "open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    static OpenCall real;
    va_list modes;
    va_start(modes, flags);
    const mode_t mode = ModeOf(flags, modes);
    va_end(modes);
    return Opened(real, "open64", path, flags, mode);
}
