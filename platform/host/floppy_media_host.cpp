#include "platform/host/floppy_media_host.h"
#include <cerrno>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr uint16_t SidesTried[] = {2, 1};
constexpr uint16_t SectorsTried[] = {9, 10, 11, 18};
constexpr uint16_t FewestTracks = 80;
constexpr uint16_t MostTracks = 83;
constexpr mode_t AnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
// Size code 2 in the floppy driver's parameters: 128 << 2 bytes.
constexpr int SizeCode512 = 2;

bool IsFloppy(const struct stat& info) {
    return S_ISBLK(info.st_mode) && major(info.st_rdev) == FLOPPY_MAJOR;
}

uint8_t OpenStatusOfErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return StatusWriteProtected;
    default:
        return StatusNotReady;
    }
}

uint8_t FloppyGeometry(int descriptor, MediumGeometry& geometry) {
    floppy_struct parameters{};
    if (ioctl(descriptor, FDGETPRM, &parameters) != 0)
        return errno == ENXIO || errno == ENOMEDIUM ? StatusNotReady : StatusUnknownMedia;
    if (parameters.sect == 0 || parameters.sect > 0xFF || parameters.head == 0 ||
        parameters.head > 2 || parameters.track == 0 || parameters.track > 0xFF ||
        FD_SIZECODE(&parameters) != SizeCode512)
        return StatusUnknownMedia;
    geometry = {static_cast<uint16_t>(parameters.track), static_cast<uint16_t>(parameters.head),
                static_cast<uint16_t>(parameters.sect)};
    return StatusOk;
}

uint8_t SizedGeometry(int descriptor, const struct stat& info, MediumGeometry& geometry) {
    uint64_t size = static_cast<uint64_t>(info.st_size);
    if (S_ISBLK(info.st_mode)) {
        if (ioctl(descriptor, BLKGETSIZE64, &size) != 0) return StatusNotReady;
        int readOnly = 0;
        if (ioctl(descriptor, BLKROGET, &readOnly) == 0 && readOnly != 0)
            return StatusWriteProtected;
    }
    return GeometryOfSize(size, geometry) ? StatusOk : StatusUnknownMedia;
}

} // namespace

bool GeometryOfSize(uint64_t size, MediumGeometry& geometry) {
    // Ties (80 x 2 x 9 against 80 x 1 x 18 and the like) go to two sides,
    // the common format of the pair.
    for (const uint16_t sides : SidesTried)
        for (uint16_t tracks = FewestTracks; tracks <= MostTracks; ++tracks)
            for (const uint16_t sectors : SectorsTried)
                if (uint64_t{tracks} * sides * sectors * MediumSectorSize == size) {
                    geometry = {tracks, sides, sectors};
                    return true;
                }
    return false;
}

uint8_t OpenMedium(const char* path, Medium& medium) {
    medium = Medium{};
    struct stat info;
    if (stat(path, &info) != 0) return StatusNotReady;
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) return StatusUnknownMedia;
    // No write bit on an image file is its write-protect tab, whoever we are.
    if (S_ISREG(info.st_mode) && (info.st_mode & AnyWriteBit) == 0) return StatusWriteProtected;

    // Synchronous, so that a failure belongs to the track side that caused it.
    const int descriptor = open(path, O_RDWR | O_DSYNC | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return OpenStatusOfErrno(errno);
    medium.Descriptor = descriptor;
    if (fstat(descriptor, &info) != 0) {
        CloseMedium(medium);
        return StatusNotReady;
    }
    medium.Kind = IsFloppy(info)          ? MediumKind::FloppyDevice
                  : S_ISBLK(info.st_mode) ? MediumKind::BlockDevice
                                          : MediumKind::ImageFile;
    const uint8_t status = medium.Kind == MediumKind::FloppyDevice
                               ? FloppyGeometry(descriptor, medium.Geometry)
                               : SizedGeometry(descriptor, info, medium.Geometry);
    if (status != StatusOk) CloseMedium(medium);
    return status;
}

void CloseMedium(Medium& medium) {
    if (medium.Descriptor >= 0) close(medium.Descriptor);
    medium.Descriptor = -1;
}

uint8_t WriteMedium(const Medium& medium, uint16_t track, uint16_t head, uint16_t sector,
                    uint16_t count, const uint8_t* data) {
    const MediumGeometry& geometry = medium.Geometry;
    if (track >= geometry.Tracks || head >= geometry.Sides || sector < 1 ||
        sector + count - 1 > geometry.Sectors)
        return StatusSectorNotFound;

    const uint64_t firstSector =
        (uint64_t{track} * geometry.Sides + head) * geometry.Sectors + (sector - 1u);
    const uint64_t offset = firstSector * MediumSectorSize;
    const size_t length = size_t{count} * MediumSectorSize;
    size_t done = 0;
    while (done < length) {
        const ssize_t written = pwrite(medium.Descriptor, data + done, length - done,
                                       static_cast<off_t>(offset + done));
        if (written < 0) {
            if (errno == EINTR) continue;
            return WriteStatusOfErrno(errno, medium.Kind);
        }
        if (written == 0) return StatusWriteFault;
        done += static_cast<size_t>(written);
    }
    return StatusOk;
}

bool IsFloppyDevice(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && IsFloppy(info);
}

bool FloppyChanged(const char* path) {
    if (!IsFloppyDevice(path)) return false;
    // Without O_NONBLOCK the driver refuses the open of an empty drive.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    floppy_drive_struct state{};
    const bool changed =
        ioctl(descriptor, FDPOLLDRVSTAT, &state) == 0 && (state.flags & FD_DISK_CHANGED) != 0;
    close(descriptor);
    return changed;
}

uint8_t WriteStatusOfErrno(int error, MediumKind kind) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return StatusWriteProtected;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
        return StatusNotReady;
    // A device's I/O error is its report of a sector it could not write; on
    // an image file it is the host's own disk failing.
    case EIO:
        return kind == MediumKind::ImageFile ? StatusWriteFault : StatusSectorNotFound;
    default:
        return StatusWriteFault;
    }
}
