// One second pass over one benchmark image, with only that pass counted when
// run under callgrind (--instr-atstart=no). Prints the image's name, decoded
// bytes and size, so that a script can divide the count.
// Usage: decode_count plain|typical|runs
#include "bench/bench_images.h"
#include "bench/decode_pass.h"
#include <stdio.h>
#include <string.h>
#include <valgrind/callgrind.h>

namespace {

void Keep(size_t, const uint8_t* track, void* context) {
    *static_cast<uint8_t*>(context) ^= track[0];
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: decode_count plain|typical|runs\n");
        return 2;
    }
    for (const BenchImage& image : BenchImages()) {
        if (image.Name != argv[1]) continue;
        uint8_t kept = 0;
        PrepareDecodePass(image.Image);
        CALLGRIND_START_INSTRUMENTATION;
        RunDecodePass(Keep, &kept);
        CALLGRIND_STOP_INSTRUMENTATION;
        printf("%s %zu %zu %u\n", image.Name.c_str(), BenchDecodedBytes, image.Image.size(), kept);
        return 0;
    }
    fprintf(stderr, "no image named %s\n", argv[1]);
    return 2;
}
