// Where the three buffers go inside their one area of ReadBufferSize + two
// TrackBufferSize bytes, given the physical address of the area. A diskette
// transfer, into the track buffer or the verify buffer, must not cross a
// 64 KiB physical boundary. The area, shorter than 64 KiB, holds at most one
// boundary, and the read buffer is longer than a track buffer: so the
// boundary can always be put after both transfer buffers or inside the read
// buffer.
#pragma once
#include "platform/buffers.h"
#include <stdint.h>

constexpr uint32_t BufferAreaSize = uint32_t{ReadBufferSize} + 2 * uint32_t{TrackBufferSize};

inline BufferPlaces PlaceInArea(uint8_t* area, uint32_t areaAddress) {
    const uint32_t beforeBoundary = 0x10000 - (areaAddress & 0xFFFF);
    uint8_t* const afterOne = area + TrackBufferSize;
    // Both transfer buffers end before the boundary (or there is none).
    if (beforeBoundary >= 2 * uint32_t{TrackBufferSize})
        return {afterOne + TrackBufferSize, area, afterOne};
    // The boundary falls after the first track buffer, inside the read buffer.
    if (beforeBoundary >= TrackBufferSize) return {afterOne, area, afterOne + ReadBufferSize};
    // The boundary falls inside the read buffer at the start.
    return {area, area + ReadBufferSize, area + ReadBufferSize + TrackBufferSize};
}
