// Decoded bytes per second of the second pass, for each benchmark image.
#include "bench/bench_images.h"
#include "bench/decode_pass.h"
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Same starts true and is only ever cleared, so one wrong track side decides the result whatever
// follows.
struct Check {
    const Bytes* Decoded;
    bool Same;
};

void CompareTrack(size_t index, const uint8_t* track, void* context) {
    Check& check = *static_cast<Check*>(context);
    // Track sides lie end to end in the decoded bytes: index 3 starts at 3 * 4608 = 13824.
    if (memcmp(track, check.Decoded->data() + index * BenchTrackLength, BenchTrackLength) != 0)
        check.Same = false;
}

void Ignore(size_t, const uint8_t* track, void*) {
    benchmark::DoNotOptimize(track[0]);
}

void Decode(benchmark::State& state, const BenchImage& image) {
    // A benchmark of a decoder that decodes wrongly would measure nothing.
    Check check{&image.Decoded, true};
    PrepareDecodePass(image.Image);
    RunDecodePass(CompareTrack, &check);
    if (!check.Same) {
        fprintf(stderr, "the %s image decodes wrongly\n", image.Name.c_str());
        abort();
    }
    // A pass ends by closing the image, so each iteration has to prepare it again; the pause keeps
    // that work out of the measured time.
    for (auto _ : state) {
        state.PauseTiming();
        PrepareDecodePass(image.Image);
        state.ResumeTiming();
        RunDecodePass(Ignore, nullptr);
        benchmark::ClobberMemory();
    }
    // Each iteration decodes 737280 bytes, whatever the size of the packed image.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BenchDecodedBytes));
    state.counters["image_bytes"] = static_cast<double>(image.Image.size());
}

} // namespace

int main(int argc, char** argv) {
    static const std::vector<BenchImage> images = BenchImages();
    // Registration must come before RunSpecifiedBenchmarks, which runs only what is registered by
    // then.
    for (const BenchImage& image : images)
        benchmark::RegisterBenchmark(("Decode/" + image.Name).c_str(), Decode, image);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
