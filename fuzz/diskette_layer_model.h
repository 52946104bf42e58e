// What the host's diskette service must do with one medium, apart from the
// code that does it: the geometry a size stands for, the status a failing
// system call is answered with, and the texts of the reasons it gives.
#pragma once
#include <stdint.h>
#include <string>

struct LayerGeometry {
    uint16_t Tracks = 0;
    uint16_t Sides = 0;
    uint16_t Sectors = 0;
    bool Holds(unsigned track, unsigned head, unsigned sector, unsigned count) const {
        return track < Tracks && head < Sides && sector >= 1 && count >= 1 &&
               sector + count - 1 <= Sectors;
    }
    uint64_t Offset(unsigned track, unsigned head, unsigned sector) const {
        return ((uint64_t{track} * Sides + head) * Sectors + sector - 1) * 512;
    }
};

// The diskette formats a file or block device of this size holds: 80 to 84
// tracks, two sides before one, 9, 10, 11 or 18 sectors (or sectors alone,
// where given). False for any other size.
bool LayerGeometryOfSize(uint64_t size, LayerGeometry& geometry, uint16_t sectors = 0);

// Other: a path that names something else (a character device, a directory).
enum class LayerMedium { ImageFile, Floppy, BlockDevice, Other };

// The BIOS status of a failed write or read with this errno.
uint8_t LayerWriteStatus(int error, LayerMedium medium);
uint8_t LayerReadStatus(int error);

std::string LayerUnknownSizeReason(uint64_t size);
std::string LayerOutsideReason(const LayerGeometry& geometry);
constexpr const char* LayerEndedReason = "the medium ended before the last sector";
constexpr const char* LayerNoWriteBitReason = "the file has no write permission";
constexpr const char* LayerReadOnlyDeviceReason = "the device is read-only";
