/*
 * Pure functions that turn a medium's size into a geometry, an errno into a BIOS status byte, and
 * a refusal into its text; they share no state and can be called in any order.
 */
#include "fuzz/diskette_layer_model.h"
#include <cerrno>
#include <cstdio>

bool LayerGeometryOfSize(uint64_t size, LayerGeometry& geometry, uint16_t only) {
    static const uint16_t Sectors[] = {9, 10, 11, 18};
    // Two sides must come first because sizes can coincide: 737280 bytes is 80 x 2 x 9 x 512 but
    // also 80 x 1 x 18 x 512, and the first match wins.
    for (uint16_t sides = 2; sides >= 1; --sides)
        for (uint16_t tracks = 80; tracks <= 84; ++tracks)
            for (const uint16_t sectors : Sectors) {
                const uint16_t tried = only != 0 ? only : sectors;
                // The 64-bit product matters when the caller gives a large sector count: 84 x 2 x
                // 65535 x 512 exceeds 32 bits.
                if (uint64_t{tracks} * sides * tried * 512 == size) {
                    geometry = {tracks, sides, tried};
                    return true;
                }
            }
    // The caller's geometry is left untouched here.
    return false;
}

uint8_t LayerWriteStatus(int error, LayerMedium medium) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return 0x03;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
        return 0x80;
    case EIO:
        // The medium decides the status for this errno alone.
        return medium == LayerMedium::ImageFile ? 0xCC : 0x04;
    default:
        return 0xCC;
    }
}

uint8_t LayerReadStatus(int error) {
    switch (error) {
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
        return 0x80;
    default:
        return 0x10;
    }
}

std::string LayerUnknownSizeReason(uint64_t size) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "unrecognised medium size: %llu bytes; sizes taken: 80 to 84 tracks x 1 or 2 "
                  "sides x 9, 10, 11 or 18 sectors x 512 bytes",
                  static_cast<unsigned long long>(size));
    return text;
}

std::string LayerOutsideReason(const LayerGeometry& geometry) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the request lies outside the medium's %u tracks, %u sides and %u sectors",
                  unsigned{geometry.Tracks}, unsigned{geometry.Sides}, unsigned{geometry.Sectors});
    return text;
}
