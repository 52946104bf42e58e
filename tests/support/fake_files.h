// The stand-in's file service: files in memory (or, for the benchmarks, on
// a descriptor) by the exact path the program opens, with failures to order.
// Its own checks throw std::logic_error: a read or close of a file that is
// not open, an opening while the image is open, a read into the track
// buffer, and (under AddressSanitizer) a read request larger than its buffer.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace Fake {

void AddFile(const std::string& path, const Bytes& contents);
// A file whose bytes are read from descriptor, so that the copy is the
// system's work (the benchmarks count the program's instructions alone).
void AddFileOnDescriptor(const std::string& path, int descriptor);
// The system's own spelling of path, which FileOpenedPath then gives.
void SpellOpenedPath(const std::string& path, const std::string& spelled);
void FailOpen(const std::string& path, uint16_t result);
// Every read that reaches the given offset delivers the bytes before it and fails.
void FailReadAt(const std::string& path, uint32_t offset, uint16_t result);
void FailClose(const std::string& path, uint16_t result);
// Runs before every opening of the path with its number, from 1; it may
// change the file (AddFile) so that the two passes over an image differ.
void OnOpen(const std::string& path, const std::function<void(unsigned opening)>& hook);
const std::vector<std::string>& OpenedPaths();
bool FileIsOpen();

// Every file call, as a watcher sees it just before the call is served.
enum class FileCallKind { Open, Read, Close };
struct FileCall {
    FileCallKind Kind;
    const char* Path;      // the path opened, or the open file's
    const uint8_t* Buffer; // of a read
    uint16_t Count;        // of a read
    uint32_t Position;     // of a read: where it starts
    uint32_t Size;         // the file's size now; 0 for a file not there
};
void WatchFiles(const std::function<void(const FileCall& call)>& watcher);
// From a watcher: the call in hand fails with result (0: no error). A read
// delivers share 255ths of its request at most, and with result 0 the file
// then ends where the read stopped.
void FailThisCall(uint16_t result, uint8_t share = 255);
// Cuts the file to size bytes (no more than it has).
void CutFile(const std::string& path, uint32_t size);

void ResetFiles();

} // namespace Fake
