// Arbitrary bytes as the image file, through the program's image input path,
// checked step by step against the reference model: the same stop with the
// same text and exit status, or the same bytes in the track buffer after
// every track side, with the reading at the same place.
#include "common/shared_state.h"
#include "control/program_driver.h"
#include "fuzz/image_model.h"
#include "image/image_file.h"
#include "image/msa_format.h"
#include "image/track_decoder.h"
#include "platform/buffers.h"
#include "support/fake_platform.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr const char* ImagePath = "FUZZ.MSA";
constexpr size_t NoFault = SIZE_MAX;
constexpr size_t ConsoleCapacity = 4096;
constexpr uint16_t FaultCode = 23;
// Enough for every checked image; keeps a run of the unchecked decoder short
// when the header asks for huge tracks.
constexpr uint64_t MostBytesPutUnchecked = uint64_t{1} << 18;

[[noreturn]] void Finding(const char* what) {
    fprintf(stderr, "finding: %s\n", what);
    abort();
}

void Expect(bool holds, const char* what) {
    if (!holds) Finding(what);
}

// The stand-in platform with this input as the image, the one file there
// is. From a read whose end would pass failOffset on, reads deliver the bytes
// before it and fail with failCode. The image input path reads no key (the
// stand-in's empty queue throws) and calls no BIOS.
void StartRun(const uint8_t* image, size_t size, size_t failOffset = NoFault,
              uint16_t failCode = 0) {
    Fake::Reset();
    Fake::AddFile(ImagePath, Bytes(image, image + size));
    if (failOffset != NoFault)
        Fake::FailReadAt(ImagePath, static_cast<uint32_t>(failOffset), failCode);
    Fake::WatchBios([](const BiosRegisters&) { Finding("the image input path called the BIOS"); },
                    nullptr);
    Fake::WatchConsole([](const char*, uint16_t length) {
        if (Fake::Screen().size() + length > ConsoleCapacity)
            Finding("more console text than any stop writes");
    });
}

void ExpectSameTrack(const ImageModel& model) {
    Expect(TrackPos <= TrackBufferSize, "TrackPos beyond the track buffer");
    Expect(TrackPos == model.TrackPos(), "TrackPos differs");
    Expect(memcmp(TrackBuffer, model.TrackBuffer(), TrackBufferSize) == 0, "track buffer differs");
    Expect(ImageParams.RecordLength == model.RecordLength(), "RecordLength differs");
    Expect(ImageParams.Compressed == model.Compressed(), "Compressed differs");
}

void ExpectSameReading(const ImageModel& model) {
    if (!model.ReadingKnown()) return;
    Expect(ReadPos == model.ReadPos(), "ReadPos differs");
    Expect(BytesRead == model.BytesRead(), "BytesRead differs");
    Expect(ImageEof == model.ImageEof(), "ImageEof differs");
}

void ExpectSameDecoderState(const ImageModel& model) {
    ExpectSameTrack(model);
    ExpectSameReading(model);
}

void ExpectSameBlock(const ImageModel& model) {
    Expect(memcmp(ReadBuffer, model.BlockInHand(), model.BytesRead()) == 0,
           "read buffer does not hold the block in hand");
}

void ExpectSameStop(const ImageModel& model, bool modelStopped, const ProgramEnded& ended) {
    Expect(modelStopped, "stopped where the model goes on");
    const ModelStop& stop = model.Stopped();
    Expect(ended.Status == stop.Status, "exit status differs");
    const size_t length = strlen(stop.Text);
    Expect(Fake::Screen().size() == length && memcmp(Fake::Screen().data(), stop.Text, length) == 0,
           "stop text differs");
}

bool Stopped(bool modelGoesOn, const ImageModel& model) {
    return !modelGoesOn && !model.NothingAfterHeader();
}

// The second pass over the records the geometry names, as the driver runs it.
void DecodeEveryRecord(ImageModel& model, bool& modelStopped, uint64_t mostBytesPut) {
    for (uint32_t track = ImageParams.FirstTrack; track <= ImageParams.LastTrack; ++track) {
        for (uint32_t side = 0; side <= (ImageParams.SidesMinusOne == 1 ? 1u : 0u); ++side) {
            modelStopped = !model.DecodeTrackSide();
            DecodeTrackSide();
            Expect(!modelStopped, "went on where the model stops");
            ExpectSameDecoderState(model);
            if (model.BytesPut() > mostBytesPut) return;
        }
    }
}

void WholeInputPath(const uint8_t* data, size_t size) {
    StartRun(data, size);
    ImageModel model(data, size);
    ImageName.Assign("FUZZ");
    bool modelStopped = false;
    try {
        SetDefaults();
        const bool header = ReadHeader();
        Expect(header == model.ReadHeader(), "ReadHeader differs");
        if (!header) return;

        modelStopped = !model.CheckHeader();
        CheckHeader();
        Expect(!modelStopped, "accepted a header the model refuses");
        Expect(ImageParams.SectorsPerTrack == model.SectorsPerTrack() &&
                   ImageParams.SidesMinusOne == model.SidesMinusOne() &&
                   ImageParams.FirstTrack == model.FirstTrack() &&
                   ImageParams.LastTrack == model.LastTrack() && ImageParams.BytesPerSector == 512,
               "geometry differs");
        Expect(ImageParams.Compressed == model.Compressed(),
               "Compressed after the pre-scan differs");
        Expect(!Fake::FileIsOpen(), "the pre-scan left the image open");

        OpenImage();
        const bool more = model.StartTrackReading();
        modelStopped = Stopped(more, model);
        Expect(StartTrackReading() == more, "StartTrackReading differs");
        if (!more) return;

        DecodeEveryRecord(model, modelStopped, UINT64_MAX);
        ExpectSameBlock(model);
        CloseImage();
        Expect(!Fake::FileIsOpen(), "the image stayed open after the pass");
        Expect(Fake::Screen().empty(), "text written on a complete pass");
    } catch (const ProgramEnded& ended) {
        ExpectSameStop(model, modelStopped, ended);
        ExpectSameDecoderState(model);
    }
}

// The decoder alone, on the geometry the header names without any check,
// optionally with the image failing to read from an offset on.
void UncheckedDecoding(const uint8_t* data, size_t size, size_t failOffset) {
    StartRun(data, size, failOffset, FaultCode);
    ImageModel model(data, size, failOffset, FaultCode);
    ImageName.Assign("FUZZ");
    bool modelStopped = false;
    try {
        SetDefaults();
        if (size >= MsaHeaderSize) {
            model.TakeHeaderUnchecked();
            ImageParams.SectorsPerTrack = model.SectorsPerTrack();
            ImageParams.SidesMinusOne = model.SidesMinusOne();
            ImageParams.FirstTrack = model.FirstTrack();
            ImageParams.LastTrack = model.LastTrack();
        }
        OpenImage();
        const bool more = model.StartTrackReading();
        modelStopped = Stopped(more, model);
        Expect(StartTrackReading() == more, "StartTrackReading differs");
        if (!more) return;

        DecodeEveryRecord(model, modelStopped, MostBytesPutUnchecked);
        ExpectSameBlock(model);
    } catch (const ProgramEnded& ended) {
        ExpectSameStop(model, modelStopped, ended);
        ExpectSameDecoderState(model);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WholeInputPath(data, size);
    UncheckedDecoding(data, size, NoFault);
    // With more than one block after the header, the reads fail from a place
    // the input chooses: the later blocks must be read exactly when needed.
    const size_t firstLaterBlock = MsaHeaderSize + ReadBufferSize;
    if (size > firstLaterBlock + 2) {
        const size_t choice = data[size - 2] * 256u + data[size - 1];
        UncheckedDecoding(data, size, firstLaterBlock + choice % (size - firstLaterBlock));
    }
    return 0;
}
