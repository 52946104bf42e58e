// Placement of the DOS program's three buffers in their one area, for every
// physical address DOS could load the area at.
#include "platform/dos/buffer_placement.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <utility>

namespace {

uint8_t Area[BufferAreaSize];

struct Placed {
    uint32_t Read, Track, Verify; // physical addresses
};

Placed Place(uint32_t areaAddress) {
    const BufferPlaces places = PlaceInArea(Area, areaAddress);
    return {areaAddress + static_cast<uint32_t>(places.Read - Area),
            areaAddress + static_cast<uint32_t>(places.Track - Area),
            areaAddress + static_cast<uint32_t>(places.Verify - Area)};
}

bool CrossesBoundary(uint32_t start, uint32_t size) {
    return (start >> 16) != ((start + size - 1) >> 16);
}

} // namespace

TEST(DosBufferPlacement, EveryAreaAddressGivesTransferBuffersWithinOne64KiBBlock) {
    for (uint32_t address = 0; address < 0x100000; ++address) {
        const Placed placed = Place(address);
        ASSERT_FALSE(CrossesBoundary(placed.Track, TrackBufferSize)) << std::hex << address;
        ASSERT_FALSE(CrossesBoundary(placed.Verify, TrackBufferSize)) << std::hex << address;
    }
}

TEST(DosBufferPlacement, BuffersFillTheAreaWithoutOverlap) {
    for (uint32_t address = 0; address < 0x100000; address += 3) {
        const Placed placed = Place(address);
        std::pair<uint32_t, uint32_t> pieces[] = {{placed.Read, ReadBufferSize},
                                                  {placed.Track, TrackBufferSize},
                                                  {placed.Verify, TrackBufferSize}};
        std::sort(std::begin(pieces), std::end(pieces));
        uint32_t next = address;
        for (const auto& [start, size] : pieces) {
            ASSERT_EQ(next, start) << std::hex << address;
            next = start + size;
        }
        ASSERT_EQ(address + BufferAreaSize, next) << std::hex << address;
    }
}

TEST(DosBufferPlacement, TheBoundaryFallsAfterBothTransferBuffersOrInsideTheReadBuffer) {
    struct Case {
        uint32_t Address;
        uint32_t TrackOffset, VerifyOffset; // from the area's start
    };
    constexpr uint32_t T = TrackBufferSize;
    constexpr uint32_t R = ReadBufferSize;
    const Case cases[] = {
        {0x10000, 0, T},                  // the area starts on a boundary
        {0x20000 - 2 * T, 0, T},          // the verify buffer ends right at it
        {0x20000 - 2 * T + 1, 0, T + R},  // one byte later it would cross
        {0x20000 - T, 0, T + R},          // the track buffer ends right at it
        {0x20000 - T + 1, R, R + T},      // one byte later it would cross
        {0x20000 - 1, R, R + T},          // the boundary right after the first byte
        {0x30000 - BufferAreaSize, 0, T}, // the whole area ends right at it
        {0x9FFF0 - 0x3800, 0, T + R},     // a typical load address
    };
    for (const Case& c : cases) {
        const Placed placed = Place(c.Address);
        EXPECT_EQ(c.Address + c.TrackOffset, placed.Track) << std::hex << c.Address;
        EXPECT_EQ(c.Address + c.VerifyOffset, placed.Verify) << std::hex << c.Address;
    }
}
