/*
 * Hands out three buffers kept in static storage.
 */
#include "platform/buffers.h"

namespace {
uint8_t HostReadBuffer[ReadBufferSize];
uint8_t HostTrackBuffer[TrackBufferSize];
uint8_t HostVerifyBuffer[TrackBufferSize];
} // namespace

// Every call gives the same three, so callers share their contents.
BufferPlaces PlaceBuffers() {
    return {HostReadBuffer, HostTrackBuffer, HostVerifyBuffer};
}
