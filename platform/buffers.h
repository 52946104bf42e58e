// Storage of the fixed buffers. The platform places them: on a PC a diskette
// transfer must not cross a 64 KiB physical boundary, so the track buffer and
// the buffer that a side is read back into may have to sit at a particular
// end of the space.
#pragma once
#include <stdint.h>

constexpr uint16_t ReadBufferSize = 16384;
constexpr uint16_t TrackBufferSize = 10244;

struct BufferPlaces {
    uint8_t* Read;             // ReadBufferSize bytes
    uint8_t* Track;            // TrackBufferSize bytes
    uint8_t* Verify = nullptr; // TrackBufferSize bytes, for the read-back of /V
};

BufferPlaces PlaceBuffers();
