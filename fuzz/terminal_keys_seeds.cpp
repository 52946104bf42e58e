// Writes one seed of the key decoder's target for every sequence of the
// model's table into the directory named, so that a run reaches each of them
// from its first second and a wrong entry of the decoder's table shows at once.
#include "terminal_keys_model.h"
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    for (const NamedSequence& sequence : ModelSequences()) {
        const std::string path = std::string(argv[1]) + "/" + sequence.Name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(sequence.Bytes.data(), 1, sequence.Bytes.size(), out) !=
                                  sequence.Bytes.size()) {
            std::perror(path.c_str());
            return 1;
        }
        if (std::fclose(out) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
