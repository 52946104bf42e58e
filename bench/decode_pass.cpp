// The image input path over the stand-in platform, with the image on a
// descriptor: read through the system as the host program reads its image,
// so that the copy into the read buffer is the system's work and not counted
// as the decoder's. Any call of another service is a stand-in's exception,
// which ends the benchmark.
#include "bench/decode_pass.h"
#include "common/shared_state.h"
#include "control/program_driver.h"
#include "image/image_file.h"
#include "image/msa_format.h"
#include "image/track_decoder.h"
#include "support/fake_platform.h"
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr const char* ImagePath = "BENCH.MSA";
int ImageFileDescriptor = -1;

[[noreturn]] void Unexpected(const char* what) {
    fprintf(stderr, "benchmark: %s\n", what);
    abort();
}

} // namespace

void PrepareDecodePass(const Bytes& image) {
    Fake::Reset();
    if (ImageFileDescriptor >= 0) close(ImageFileDescriptor);
    ImageFileDescriptor = memfd_create("bench-image", 0);
    if (ImageFileDescriptor < 0 || write(ImageFileDescriptor, image.data(), image.size()) !=
                                       static_cast<ssize_t>(image.size()))
        Unexpected("the image cannot be placed in memory");
    Fake::AddFileOnDescriptor(ImagePath, ImageFileDescriptor);
    Fake::WatchEnd([](uint8_t status) {
        fprintf(stderr, "benchmark: the program stopped with status %u\n%s\n", status,
                Fake::Screen().c_str());
        abort();
    });
    ImageName.Assign("BENCH");
    SetDefaults();
    if (!ReadHeader()) Unexpected("the image is shorter than its header");
    CheckHeader();
    OpenImage();
}

void RunDecodePass(TrackSink sink, void* context) {
    if (!StartTrackReading()) Unexpected("nothing follows the header");
    size_t index = 0;
    for (uint16_t track = ImageParams.FirstTrack; track <= ImageParams.LastTrack; ++track) {
        for (uint16_t side = 0; side <= ImageParams.SidesMinusOne; ++side) {
            DecodeTrackSide();
            sink(index++, TrackBuffer, context);
        }
    }
    CloseImage();
}
