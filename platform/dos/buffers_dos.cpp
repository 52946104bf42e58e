/*
 * Turns the buffer area's near offset into a physical address, segment times 16 plus offset, from
 * which PlaceInArea finds the 64 KiB boundary.
 */
#include "platform/dos/buffer_placement.h"
#include "platform/dos/real_mode.h"

namespace {

uint8_t BufferArea[BufferAreaSize];

} // namespace

BufferPlaces PlaceBuffers() {
    const uint32_t address = uint32_t{CodeSegment()} * 16 +
                             static_cast<uint16_t>(reinterpret_cast<uintptr_t>(BufferArea));
    return PlaceInArea(BufferArea, address);
}
