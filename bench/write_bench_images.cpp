// Writes each benchmark image as NAME.MSA and the diskette it holds as
// NAME.RAW into a directory, for whole runs of the program.
// Usage: write_bench_images DIRECTORY
#include "bench/bench_images.h"
#include <stdio.h>
#include <string>

namespace {

bool WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: write_bench_images DIRECTORY\n");
        return 2;
    }
    for (const BenchImage& image : BenchImages()) {
        const std::string base = std::string(argv[1]) + "/" + Upper(image.Name);
        if (!WriteFile(base + ".MSA", image.Image) || !WriteFile(base + ".RAW", image.Decoded)) {
            perror(base.c_str());
            return 1;
        }
        printf("%s %zu\n", image.Name.c_str(), image.Image.size());
    }
    return 0;
}
