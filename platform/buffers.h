// Storage of the fixed buffers. The platform places them: on a PC a diskette
// transfer must not cross a 64 KiB physical boundary, so the track buffer and
// the buffer that a side is read back into may have to sit at a particular
// end of the space.
#pragma once
#include "platform/bios_disk.h"
#include <stdint.h>

constexpr uint16_t ReadBufferSize = 16384;
// The track buffer holds the most sectors a track side may have, and 4 bytes
// more, as it always has: the surplus of a run that overshoots the track
// lands beyond it, and past these 4 bytes on its last byte.
constexpr uint16_t TrackBufferSectors = 20;
constexpr uint16_t TrackBufferSlack = 4;
constexpr uint16_t TrackBufferSize = TrackBufferSectors * BiosSectorSize + TrackBufferSlack;

struct BufferPlaces {
    uint8_t* Read;             // ReadBufferSize bytes
    uint8_t* Track;            // TrackBufferSize bytes
    uint8_t* Verify = nullptr; // TrackBufferSize bytes, for the read-back of /V
};

BufferPlaces PlaceBuffers();
