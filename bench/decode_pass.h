// The image input path over an image held in memory, on the stand-in
// platform: the first pass (header check and pre-scan) and the second
// (every track side decoded), as the program runs them before each write.
#pragma once
#include "bench/bench_images.h"

// Checks the image and opens it for the second pass. Ends the process on any
// stop: every benchmark image is sound.
void PrepareDecodePass(const Bytes& image);
// The second pass: StartTrackReading and DecodeTrackSide for every record.
// Each track side is handed to sink (track index from 0, its bytes).
using TrackSink = void (*)(size_t index, const uint8_t* track, void* context);
void RunDecodePass(TrackSink sink, void* context);
