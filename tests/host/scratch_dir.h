// A temporary directory for tests of the host platform against the real
// file system, removed with everything in it when the test ends.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

using ByteVector = std::vector<uint8_t>;

// Makes a new directory on construction and deletes its whole tree on destruction, so the paths
// that MakeDir and MakeFile return are of use only while the object lives. ReadWholeFile and
// TextBytes give the same byte vectors that MakeFile writes.
class ScratchDir {
public:
    ScratchDir() {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the pattern would start at the root
        // directory.
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") +
                              "/kestrin-host-test-XXXXXX";
        // mkdtemp writes the real name over the X's, so it needs the writable buffer.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        Root = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing, which in a destructor
        // would end the program.
        std::filesystem::remove_all(Root, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string Path(const std::string& relative) const { return Root + "/" + relative; }

    std::string MakeDir(const std::string& relative) const {
        std::filesystem::create_directories(Path(relative));
        return Path(relative);
    }

    std::string MakeFile(const std::string& relative, const ByteVector& contents,
                         mode_t mode = 0644) const {
        const std::string path = Path(relative);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(contents.data()),
                   static_cast<std::streamsize>(contents.size()));
        // The stream above is closed by now, and chmod sets the exact mode whatever the umask.
        chmod(path.c_str(), mode);
        return path;
    }

    std::string Root;
};

inline ByteVector ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline ByteVector TextBytes(const std::string& text) {
    return ByteVector(text.begin(), text.end());
}
