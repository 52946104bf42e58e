/*
 * Implements the program's file calls on files kept in a map by path, with bytes held in memory or
 * read from a descriptor the test supplies. Opening, reading and closing each show the call to the
 * test's watcher first, which may order a fault for that call; otherwise the faults set for the
 * path apply. The outcome is left in a shared result for FileResult to fetch. Misuse, such as a
 * second opening while a file is open, throws logic_error instead of giving a result.
 */
#include "support/fake_files.h"
#include "image/track_decoder.h"
#include "platform/buffers.h"
#include "platform/file.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer by a macro, Clang through __has_feature. The latter has an
// #if of its own below, because a preprocessor without it could not parse the call.
#define KESTRIN_FAKE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRIN_FAKE_ASAN 1
#endif
#endif
#ifdef KESTRIN_FAKE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// A handle is this number plus an index into Handles, which only grows until ResetFiles. The third
// successful opening gives 7, and a closed handle is never given out again.
constexpr FileHandle FirstHandle = 5;

struct FakeFile {
    Bytes Contents;
    int Descriptor = -1;
    uint32_t DescriptorSize = 0;
    uint16_t OpenResult = 0;
    uint16_t CloseResult = 0;
    uint32_t FailOffset = UINT32_MAX;
    uint16_t ReadResult = 0;

    uint32_t Size() const {
        return Descriptor >= 0 ? DescriptorSize : static_cast<uint32_t>(Contents.size());
    }
};

struct OpenFile {
    std::string Path;
    uint32_t Position = 0;
    bool Open = false;
};

struct CallFault {
    bool Due = false;
    uint16_t Result = 0;
    // The part of a read to deliver, in 255ths: 255 is all of it, 0 nothing.
    uint8_t Share = 255;
};

struct FilesState {
    std::map<std::string, FakeFile> Files;
    std::vector<OpenFile> Handles;
    std::vector<std::string> Opened;
    std::map<std::string, std::string> Spellings;
    std::string OpenedPath;
    std::map<std::string, std::function<void(unsigned)>> OpenHooks;
    uint16_t Result = 0;
    std::function<void(const Fake::FileCall&)> Watcher;
    CallFault Fault;
};

FilesState Files;

// The reference points into Handles, which a later FileOpen may move. It holds during a call
// because FileOpen refuses while a file is open.
OpenFile& HandleOf(FileHandle handle, const char* call) {
    const size_t index = static_cast<size_t>(handle - FirstHandle);
    if (handle < FirstHandle || index >= Files.Handles.size() || !Files.Handles[index].Open)
        throw std::logic_error(std::string(call) + " of a file that is not open");
    return Files.Handles[index];
}

uint32_t SizeOf(const std::string& path) {
    auto file = Files.Files.find(path);
    return file == Files.Files.end() ? 0 : file->second.Size();
}

// The watcher's view of the call; a fault it orders holds for this call alone.
CallFault Watch(const Fake::FileCall& call) {
    // Cleared first so that a FailThisCall made outside the watcher has no effect, and again below
    // so that none reaches the next call.
    Files.Fault = {};
    if (Files.Watcher) Files.Watcher(call);
    const CallFault fault = Files.Fault;
    Files.Fault = {};
    return fault;
}

} // namespace

FileHandle FileOpen(const char* path) {
    for (const OpenFile& open : Files.Handles)
        if (open.Open) throw std::logic_error("an opening while the image is open");
    const CallFault fault = Watch({Fake::FileCallKind::Open, path, nullptr, 0, 0, SizeOf(path)});
    Files.Opened.push_back(path);
    // The hook runs before the file is looked up, so it can still add or change it for this
    // opening. Openings of the path count from 1, failed ones included.
    auto hook = Files.OpenHooks.find(path);
    if (hook != Files.OpenHooks.end()) {
        unsigned opening = 0;
        for (const std::string& opened : Files.Opened) opening += opened == path ? 1 : 0;
        hook->second(opening);
    }
    auto file = Files.Files.find(path);
    // A missing file outranks an ordered fault, and a fault with result 0 leaves the decision to
    // the file's own OpenResult.
    Files.Result = file == Files.Files.end()        ? DosFileNotFound
                   : fault.Due && fault.Result != 0 ? fault.Result
                                                    : file->second.OpenResult;
    if (Files.Result != 0) return -1;
    auto spelled = Files.Spellings.find(path);
    Files.OpenedPath = spelled == Files.Spellings.end() ? path : spelled->second;
    Files.Handles.push_back({path, 0, true});
    return static_cast<FileHandle>(Files.Handles.size() - 1 + FirstHandle);
}

const char* FileOpenedPath() {
    return Files.OpenedPath.c_str();
}

uint16_t FileRead(FileHandle handle, uint8_t* buffer, uint16_t count) {
    OpenFile& open = HandleOf(handle, "a read");
    if (buffer >= TrackBuffer && buffer < TrackBuffer + TrackBufferSize)
        throw std::logic_error("a read into the track buffer");
#ifdef KESTRIN_FAKE_ASAN
    // The whole request must fit its buffer, however few bytes come.
    if (__asan_region_is_poisoned(buffer, count) != nullptr)
        throw std::logic_error("a read request beyond its buffer");
#endif
    FakeFile& file = Files.Files.at(open.Path);
    const CallFault fault = Watch(
        {Fake::FileCallKind::Read, open.Path.c_str(), buffer, count, open.Position, file.Size()});
    // Asked again because the watcher may just have cut the file.
    const uint32_t size = file.Size();
    // A count of 512 with Share 128 gives 65536 / 255 = 257 bytes.
    const uint64_t wanted = fault.Due ? uint64_t{count} * fault.Share / 255 : count;
    // The max keeps end from falling below Position when the file was cut behind it, which would
    // make delivered wrap: at Position 1000 in a file of 600 bytes, end is 1000 and nothing is
    // delivered.
    uint64_t end = std::min<uint64_t>(open.Position + wanted, std::max(size, open.Position));
    Files.Result = fault.Due ? fault.Result : 0;
    // Bytes before the failing offset still arrive: 512 asked for at 1024 with FailOffset 1200
    // deliver 176 along with ReadResult.
    if (!fault.Due && end > file.FailOffset) {
        end = std::max<uint64_t>(open.Position, file.FailOffset);
        Files.Result = file.ReadResult;
    }
    const uint32_t delivered = static_cast<uint32_t>(end - open.Position);
    if (delivered > 0) {
        if (file.Descriptor >= 0) {
            if (pread(file.Descriptor, buffer, delivered, open.Position) !=
                static_cast<ssize_t>(delivered))
                throw std::runtime_error("the file's descriptor cannot be read");
        } else {
            std::memcpy(buffer, file.Contents.data() + open.Position, delivered);
        }
    }
    open.Position += delivered;
    // A read cut short with no error: the file now ends there.
    if (fault.Due && fault.Result == 0 && open.Position < size)
        Fake::CutFile(open.Path, open.Position);
    return static_cast<uint16_t>(delivered);
}

void FileClose(FileHandle handle) {
    OpenFile& open = HandleOf(handle, "a close");
    const CallFault fault =
        Watch({Fake::FileCallKind::Close, open.Path.c_str(), nullptr, 0, 0, SizeOf(open.Path)});
    // The file counts as closed even when the close reports an error, so another opening is
    // allowed.
    open.Open = false;
    Files.Result = fault.Due ? fault.Result : Files.Files.at(open.Path).CloseResult;
}

// Fetching clears the result, so a second call in a row gives 0 even after a failure.
uint16_t FileResult() {
    const uint16_t result = Files.Result;
    Files.Result = 0;
    return result;
}

namespace Fake {

// Faults already set for the path stay in force, so they may be ordered before or after the file
// is added.
void AddFile(const std::string& path, const Bytes& contents) {
    FakeFile& file = Files.Files[path];
    file.Contents = contents;
    file.Descriptor = -1;
}
// The size is fixed here, and later growth is not seen. Seeking moves the descriptor's offset,
// which reads ignore because they use pread. The descriptor is never closed here, so that stays
// with the caller.
void AddFileOnDescriptor(const std::string& path, int descriptor) {
    FakeFile& file = Files.Files[path];
    file.Contents.clear();
    file.Descriptor = descriptor;
    const off_t size = lseek(descriptor, 0, SEEK_END);
    if (size < 0) throw std::runtime_error("the file's descriptor has no size");
    file.DescriptorSize = static_cast<uint32_t>(size);
}
void SpellOpenedPath(const std::string& path, const std::string& spelled) {
    Files.Spellings[path] = spelled;
}
// Creates an empty file when the path has none, so the opening reports this result and not
// DosFileNotFound.
void FailOpen(const std::string& path, uint16_t result) {
    Files.Files[path].OpenResult = result;
}
void FailReadAt(const std::string& path, uint32_t offset, uint16_t result) {
    Files.Files[path].FailOffset = offset;
    Files.Files[path].ReadResult = result;
}
void FailClose(const std::string& path, uint16_t result) {
    Files.Files[path].CloseResult = result;
}
void OnOpen(const std::string& path, const std::function<void(unsigned opening)>& hook) {
    Files.OpenHooks[path] = hook;
}
const std::vector<std::string>& OpenedPaths() {
    return Files.Opened;
}
bool FileIsOpen() {
    for (const OpenFile& open : Files.Handles)
        if (open.Open) return true;
    return false;
}
void WatchFiles(const std::function<void(const FileCall&)>& watcher) {
    Files.Watcher = watcher;
}
void FailThisCall(uint16_t result, uint8_t share) {
    Files.Fault = {true, result, share};
}
// Only ever shortens. For a file on a descriptor just the remembered size falls; the real file
// keeps its bytes.
void CutFile(const std::string& path, uint32_t size) {
    FakeFile& file = Files.Files.at(path);
    if (file.Descriptor >= 0)
        file.DescriptorSize = std::min(file.DescriptorSize, size);
    else if (size < file.Contents.size())
        file.Contents.resize(size);
}
void ResetFiles() {
    Files = FilesState{};
}

} // namespace Fake
