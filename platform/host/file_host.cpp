// DOS file services on a POSIX host. DOS names know no case and the program
// builds its paths with backslashes, so a path is translated component by
// component before the host sees it. The image is opened for reading only,
// and only a regular file is taken.
#include "platform/host/file_host.h"
#include "platform/file.h"
#include "platform/host/break_host.h"
#include "platform/host/open_image_host.h"
#include "platform/host/reason_host.h"
#include "platform/host/shown_name_host.h"
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint16_t Result;
// As the screen shows it: control bytes escaped.
std::string OpenedPath;
std::string ShownOpenedPath;

// The file last opened, by the program's name for it. The program opens the
// image again by that name for the pass that writes; that pass must read the
// file the summary and the checks were made of, so another file put at its
// path meanwhile, or the file written over in place, is not taken.
struct OpenedFile {
    std::string Path;
    struct stat Info {};
};
OpenedFile LastOpened;

const char* ChangeSinceOpened(const char* path, const struct stat& now) {
    if (LastOpened.Path != path) return nullptr;
    const struct stat& then = LastOpened.Info;
    if (now.st_dev != then.st_dev || now.st_ino != then.st_ino)
        return "another file has been put here since it was checked";
    if (now.st_size != then.st_size || now.st_mtim.tv_sec != then.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != then.st_mtim.tv_nsec)
        return "the file has been written since it was checked";
    return nullptr;
}

char UpperCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(const char* name, const std::string& component) {
    size_t i = 0;
    for (; name[i] != 0 && i < component.size(); ++i)
        if (UpperCase(name[i]) != UpperCase(component[i])) return false;
    return name[i] == 0 && i == component.size();
}

std::string Join(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

// Finds a spelling of component in directory without regard to case. Of
// several spellings the smallest is taken, so that the same file is opened
// every time.
bool FindSpelling(const std::string& directory, const std::string& component,
                  std::string& spelling) {
    DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) return false;
    spelling.clear();
    while (const dirent* entry = readdir(listing)) {
        // A directory of many entries on a slow medium takes long to list.
        EndIfBreakPending();
        if (!SameIgnoringCase(entry->d_name, component)) continue;
        if (spelling.empty() || std::strcmp(entry->d_name, spelling.c_str()) < 0)
            spelling = entry->d_name;
    }
    closedir(listing);
    return !spelling.empty();
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A missing file is 2 only when its directory is there; otherwise the path is
// what was not found.
uint16_t MissingCode(const std::string& hostPath) {
    struct stat info;
    const std::string parent = ParentOf(hostPath);
    return stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? DosFileNotFound
                                                                     : DosPathNotFound;
}

// Only a regular file is an image: a FIFO or a device could block a read for
// good, or hand over data that is not a file's.
bool IsRegularFile(int descriptor) {
    struct stat info;
    return fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

// Whether the path names something other than a regular file, for an open
// that failed: a socket or a device without a driver cannot even be opened.
bool NamesOtherThanRegularFile(const std::string& hostPath) {
    struct stat info;
    return stat(hostPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

} // namespace

std::string HostPathOf(const char* dosPath) {
    std::string path(dosPath);
    for (char& c : path)
        if (c == '\\') c = '/';

    std::string result = !path.empty() && path[0] == '/' ? "/" : "";
    bool following = true;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty()) continue;

        std::string joined = Join(result, component);
        if (following) {
            struct stat info;
            std::string spelling;
            // Past a component that cannot be looked up the open meets the
            // same fault and reports it.
            if (stat(joined.c_str(), &info) != 0) {
                if (errno == ENOENT && FindSpelling(result, component, spelling))
                    joined = Join(result, spelling);
                else
                    following = false;
            }
        }
        result = joined;
    }
    return result;
}

uint16_t DosErrorOfErrno(int error) {
    switch (error) {
    case ENOENT:
        return DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DosPathNotFound;
    case EMFILE:
    case ENFILE:
        return DosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return DosAccessDenied;
    case ENOMEM:
        return DosInsufficientMemory;
    case ENOMEDIUM:
        return DosNoDiskInDrive;
    case EIO:
        return DosCriticalDataError;
    default:
        return DosGeneralFailure;
    }
}

FileHandle FileOpen(const char* path) {
    const std::string hostPath = HostPathOf(path);
    // Read only: the program never writes to the image, and an image on a
    // read-only share or from a package must do. Without blocking, so that a
    // FIFO or a device is refused below instead of hanging the open.
    const int descriptor = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        ReportPathReason(hostPath.c_str(), std::strerror(error));
        if (error == ENOENT)
            Result = MissingCode(hostPath);
        else if (NamesOtherThanRegularFile(hostPath))
            Result = DosAccessDenied;
        else
            Result = DosErrorOfErrno(error);
        return -1;
    }
    if (!IsRegularFile(descriptor) || fcntl(descriptor, F_SETFL, 0) != 0) {
        ReportPathReason(hostPath.c_str(), "not a regular file");
        close(descriptor);
        Result = DosAccessDenied;
        return -1;
    }
    if (descriptor > INT16_MAX) {
        ReportPathReason(hostPath.c_str(), std::strerror(EMFILE));
        close(descriptor);
        Result = DosTooManyOpenFiles;
        return -1;
    }
    struct stat info {};
    const char* changed = fstat(descriptor, &info) == 0 ? ChangeSinceOpened(path, info) : nullptr;
    if (changed != nullptr) {
        ReportPathReason(hostPath.c_str(), changed);
        close(descriptor);
        Result = DosFileNotFound;
        return -1;
    }
    LastOpened = {path, info};
    Result = 0;
    OpenedPath = hostPath;
    ShownOpenedPath = ShownName(hostPath.c_str());
    NoteOpenImage(descriptor);
    return static_cast<FileHandle>(descriptor);
}

const char* FileOpenedPath() {
    return ShownOpenedPath.c_str();
}

namespace {

// The image is read ahead in large pieces: the pre-scan asks for many small
// ones. A piece that fails leaves the file where it was, and the request is
// then read as asked, so an error still belongs to the request that reaches it.
struct ReadAheadBuffer {
    int Descriptor = -1;
    uint8_t Bytes[65536];
    size_t Start = 0;
    size_t End = 0;
};
ReadAheadBuffer ReadAhead;

void ForgetReadAhead(int descriptor) {
    if (ReadAhead.Descriptor != descriptor) return;
    ReadAhead.Descriptor = -1;
    ReadAhead.Start = ReadAhead.End = 0;
}

// Reads what it can of count bytes straight from the file.
ssize_t ReadDirect(int descriptor, uint8_t* buffer, size_t count) {
    ssize_t got;
    while ((got = read(descriptor, buffer, count)) < 0 && errno == EINTR) EndIfBreakPending();
    // A slow medium may finish a read that Ctrl-C came in the middle of:
    // the break is noticed then, not only after a read that it broke off.
    const int error = errno;
    EndIfBreakPending();
    errno = error;
    return got;
}

} // namespace

uint16_t FileRead(FileHandle file, uint8_t* buffer, uint16_t count) {
    if (ReadAhead.Descriptor != file) {
        ForgetReadAhead(ReadAhead.Descriptor);
        ReadAhead.Descriptor = file;
    }
    uint16_t total = 0;
    Result = 0;
    while (total < count) {
        if (ReadAhead.Start == ReadAhead.End) {
            const ssize_t got = ReadDirect(file, ReadAhead.Bytes, sizeof ReadAhead.Bytes);
            if (got < 0) {
                const ssize_t direct = ReadDirect(file, buffer + total, count - total);
                if (direct < 0) {
                    Result = DosErrorOfErrno(errno);
                    ReportPathReason(OpenedPath.c_str(), std::strerror(errno));
                    break;
                }
                if (direct == 0) break;
                total = static_cast<uint16_t>(total + direct);
                continue;
            }
            if (got == 0) break;
            ReadAhead.Start = 0;
            ReadAhead.End = static_cast<size_t>(got);
        }
        size_t piece = ReadAhead.End - ReadAhead.Start;
        if (piece > size_t{count} - total) piece = size_t{count} - total;
        std::memcpy(buffer + total, ReadAhead.Bytes + ReadAhead.Start, piece);
        ReadAhead.Start += piece;
        total = static_cast<uint16_t>(total + piece);
    }
    return total;
}

void FileClose(FileHandle file) {
    ForgetOpenImage(file);
    ForgetReadAhead(file);
    // After EINTR the descriptor is gone all the same on Linux.
    Result = close(file) == 0 || errno == EINTR ? 0 : DosErrorOfErrno(errno);
}

uint16_t FileResult() {
    const uint16_t result = Result;
    Result = 0;
    return result;
}
