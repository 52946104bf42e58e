// Placement of the DOS program's two buffers in their one area, for every
// physical address DOS could load the area at.
#include "platform/dos/buffer_placement.h"
#include <gtest/gtest.h>

namespace {

uint8_t Area[BufferAreaSize];

struct Placed {
    uint32_t Read, Track; // physical addresses
};

Placed Place(uint32_t areaAddress) {
    const BufferPlaces places = PlaceInArea(Area, areaAddress);
    return {areaAddress + static_cast<uint32_t>(places.Read - Area),
            areaAddress + static_cast<uint32_t>(places.Track - Area)};
}

bool CrossesBoundary(uint32_t start, uint32_t size) {
    return (start >> 16) != ((start + size - 1) >> 16);
}

} // namespace

TEST(DosBufferPlacement, EveryAreaAddressGivesATrackBufferWithinOne64KiBBlock) {
    for (uint32_t address = 0; address < 0x100000; ++address) {
        const Placed placed = Place(address);
        ASSERT_FALSE(CrossesBoundary(placed.Track, TrackBufferSize)) << std::hex << address;
    }
}

TEST(DosBufferPlacement, BuffersFillTheAreaWithoutOverlap) {
    for (uint32_t address = 0; address < 0x100000; address += 3) {
        const Placed placed = Place(address);
        const bool trackFirst = placed.Track == address;
        ASSERT_TRUE(trackFirst || placed.Read == address) << std::hex << address;
        if (trackFirst)
            ASSERT_EQ(address + TrackBufferSize, placed.Read) << std::hex << address;
        else
            ASSERT_EQ(address + ReadBufferSize, placed.Track) << std::hex << address;
    }
}

TEST(DosBufferPlacement, TrackBufferGoesFirstExactlyWhenItEndsBeforeTheBoundary) {
    struct Case {
        uint32_t Address;
        bool TrackFirst;
    };
    const Case cases[] = {
        {0x10000, true},                        // the area starts on a boundary
        {0x20000 - TrackBufferSize, true},      // the track buffer ends right at it
        {0x20000 - TrackBufferSize + 1, false}, // one byte later it would cross
        {0x20000 - 1, false},                   // the boundary right after the first byte
        {0x30000 - ReadBufferSize, true},       // room for the track buffer, and more
        {0x30000 - BufferAreaSize, true},       // the whole area ends right at it
        {0x9FFF0 - 0x2E40, true},               // a typical load address
    };
    for (const Case& c : cases) {
        const Placed placed = Place(c.Address);
        EXPECT_EQ(c.TrackFirst, placed.Track == c.Address) << std::hex << c.Address;
    }
}
