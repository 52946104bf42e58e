// Where the two buffers go inside their one area of ReadBufferSize +
// TrackBufferSize bytes, given the physical address of the area. A diskette
// transfer must not cross a 64 KiB physical boundary; the area, shorter than
// 64 KiB, holds at most one boundary, and since the track buffer is the
// shorter of the two, either it fits before the boundary or the read buffer
// takes the bytes before it.
#pragma once
#include "platform/buffers.h"
#include <stdint.h>

constexpr uint32_t BufferAreaSize = uint32_t{ReadBufferSize} + TrackBufferSize;

inline BufferPlaces PlaceInArea(uint8_t* area, uint32_t areaAddress) {
    const uint32_t beforeBoundary = 0x10000 - (areaAddress & 0xFFFF);
    if (beforeBoundary >= TrackBufferSize) return {area + TrackBufferSize, area};
    return {area, area + ReadBufferSize};
}
