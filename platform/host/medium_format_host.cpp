#include "platform/host/medium_format_host.h"
#include "platform/host/medium_failure_host.h"
#include "platform/track_format.h"
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t MostSectors = 255;
// A file of no diskette's size is given the common format's tracks and sides.
constexpr uint16_t CommonTracks = 80;
constexpr uint16_t CommonSides = 2;

// Filled by the first format: a run that formats nothing does not touch it.
const uint8_t* FillSide() {
    static uint8_t bytes[MostSectors * MediumSectorSize];
    static bool filled = false;
    if (!filled) std::memset(bytes, FormatFillByte, sizeof bytes);
    filled = true;
    return bytes;
}

// The path as one word of a shell command line: quoted where it holds
// anything but the characters of plain names.
void ShellWord(const char* path, char* word, size_t size) {
    bool plain = path[0] != 0;
    for (const char* at = path; *at != 0; ++at)
        if (std::strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,=",
                        *at) == nullptr)
            plain = false;
    if (plain) {
        std::snprintf(word, size, "%s", path);
        return;
    }
    size_t length = 0;
    word[length++] = '\'';
    for (const char* at = path; *at != 0 && length + 5 < size; ++at) {
        if (*at == '\'') {
            std::memcpy(word + length, "'\\''", 4);
            length += 4;
        } else
            word[length++] = *at;
    }
    word[length++] = '\'';
    word[length] = 0;
}

uint8_t FileSizeRefused(const char* path, uint64_t size, uint16_t sectors, uint16_t sides) {
    MediumGeometry now{CommonTracks, CommonSides, 0};
    GeometryOfSize(size, now);
    if (now.Sides < sides) now.Sides = sides;
    const uint64_t needed = uint64_t{now.Tracks} * now.Sides * sectors * MediumSectorSize;
    char word[PATH_MAX * 4 + 3];
    ShellWord(path, word, sizeof word);
    char reason[PATH_MAX * 4 + 256];
    std::snprintf(reason, sizeof reason,
                  "a file of %llu bytes holds no diskette of %u sectors per track; one of %u "
                  "tracks and %u sides needs %llu bytes: truncate -s %llu %s",
                  static_cast<unsigned long long>(size), unsigned{sectors}, unsigned{now.Tracks},
                  unsigned{now.Sides}, static_cast<unsigned long long>(needed),
                  static_cast<unsigned long long>(needed), word);
    return FailMedium(StatusUnknownMedia, reason);
}

} // namespace

bool StandardSectorIds(const uint8_t* ids, uint16_t track, uint16_t head, uint16_t sectors) {
    for (uint16_t sector = 0; sector < sectors; ++sector) {
        const uint8_t* id = ids + sector * 4;
        if (id[0] != track || id[1] != head || id[2] != sector + 1 || id[3] != FormatSizeCode)
            return false;
    }
    return true;
}

uint8_t FormatImageSide(Medium& medium, const char* path, uint16_t track, uint16_t head,
                        uint16_t sectors) {
    // The tracks stay the file's: a track past them is outside the diskette,
    // as on a drive.
    const uint64_t size = static_cast<uint64_t>(medium.Identity.st_size);
    MediumGeometry geometry;
    if (!GeometryOfSize(size, geometry, sectors)) return FileSizeRefused(path, size, sectors, 1);
    if (head >= geometry.Sides) return FileSizeRefused(path, size, sectors, 2);
    medium.Geometry = geometry;
    return WriteMedium(medium, track, head, 1, sectors, FillSide());
}

uint8_t BlockDeviceCannotFormat() {
    return FailMedium(StatusBadCommand,
                      "a block device that is no floppy drive formats no track; a USB floppy "
                      "drive formats whole 720 KiB and 1.44 MiB diskettes only (ufiformat): "
                      "format the diskette so and write without /F");
}
