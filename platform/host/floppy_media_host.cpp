#include "platform/host/floppy_media_host.h"
#include "platform/host/drive_safety/drive_hold.h"
#include "platform/host/drive_safety/drive_rules.h"
#include "platform/host/floppy_driver_host.h"
#include "platform/host/interrupted_call_host.h"
#include "platform/host/medium_failure_host.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <span>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr uint16_t SidesTried[] = {2, 1};
constexpr uint16_t SectorsTried[] = {9, 10, 11, 18};
constexpr uint16_t FewestTracks = 80;
constexpr uint16_t MostTracks = 84;
constexpr mode_t AnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

// Direct transfers need memory aligned to the device's logical block; no
// block device has one larger than a page. Large enough for 255 sectors.
constexpr size_t DirectAlignment = 4096;
constexpr size_t DirectBufferSize = 255 * MediumSectorSize;
alignas(DirectAlignment) uint8_t DirectBuffer[DirectBufferSize];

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

bool IsWriteRefusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// A block device's exclusive open fails while a mount, a holder or swap
// space has it, another exclusive open has it, or another node of the same
// floppy drive is open: the drive safety tells which.
uint8_t OpenRefused(int error, Medium& medium) {
    if (error == EBUSY) {
        medium.RefusedBusy = true;
        return FailMedium(StatusNotReady, DriveBusyReason);
    }
    return FailMediumWithErrno(OpenStatusOfErrno(error), error);
}

uint8_t UnknownSize(uint64_t size) {
    char reason[160];
    std::snprintf(reason, sizeof reason,
                  "unrecognised medium size: %llu bytes; sizes taken: 80 to 84 tracks x 1 or 2 "
                  "sides x 9, 10, 11 or 18 sectors x 512 bytes",
                  static_cast<unsigned long long>(size));
    return FailMedium(StatusUnknownMedia, reason);
}

uint8_t SizedGeometry(const Medium& medium, MediumGeometry& geometry, uint16_t sectors) {
    uint64_t size = static_cast<uint64_t>(medium.Identity.st_size);
    if (S_ISBLK(medium.Identity.st_mode)) {
        if (ioctl(medium.Descriptor, BLKGETSIZE64, &size) != 0)
            return FailMediumWithErrno(StatusNotReady, errno);
        int readOnly = 0;
        if (medium.Writable && ioctl(medium.Descriptor, BLKROGET, &readOnly) == 0 && readOnly != 0)
            return FailMedium(StatusWriteProtected, "the device is read-only");
    }
    if (GeometryOfSize(size, geometry, sectors)) return StatusOk;
    // A file about to be formatted is opened whatever its size, so that the
    // checks of what it is come before the format's own refusal of the size.
    if (sectors != 0 && S_ISREG(medium.Identity.st_mode)) {
        geometry = {0, 0, 0};
        return StatusOk;
    }
    return UnknownSize(size);
}

uint8_t OutsideGeometry(const MediumGeometry& geometry) {
    char reason[160];
    std::snprintf(reason, sizeof reason,
                  "the request lies outside the medium's %u tracks, %u sides and %u sectors",
                  unsigned{geometry.Tracks}, unsigned{geometry.Sides}, unsigned{geometry.Sectors});
    return FailMedium(StatusSectorNotFound, reason);
}

bool WithinGeometry(const MediumGeometry& geometry, uint16_t track, uint16_t head, uint16_t sector,
                    uint16_t count) {
    return track < geometry.Tracks && head < geometry.Sides && sector >= 1 &&
           sector + count - 1 <= geometry.Sectors;
}

off_t OffsetOf(const MediumGeometry& geometry, uint16_t track, uint16_t head, uint16_t sector) {
    const uint64_t first =
        (uint64_t{track} * geometry.Sides + head) * geometry.Sectors + (sector - 1u);
    return static_cast<off_t>(first * MediumSectorSize);
}

// One transfer of the whole request; a short one goes on from where it
// stopped. False with errno set on failure, or with errno 0 when the medium
// ended first.
template <typename Transfer> bool TransferAll(size_t length, Transfer transfer) {
    size_t done = 0;
    while (done < length) {
        const ssize_t moved = RetryInterrupted([&] { return transfer(done); });
        if (moved < 0) return false;
        if (moved == 0) {
            errno = 0;
            return false;
        }
        done += static_cast<size_t>(moved);
    }
    return true;
}

} // namespace

bool GeometryOfSize(uint64_t size, MediumGeometry& geometry, uint16_t sectors) {
    // Ties (80 x 2 x 9 against 80 x 1 x 18 and the like) go to two sides,
    // the common format of the pair.
    const uint16_t only[] = {sectors};
    for (const uint16_t sides : SidesTried)
        for (uint16_t tracks = FewestTracks; tracks <= MostTracks; ++tracks)
            for (const uint16_t tried : sectors != 0 ? std::span<const uint16_t>(only)
                                                     : std::span<const uint16_t>(SectorsTried))
                if (uint64_t{tracks} * sides * tried * MediumSectorSize == size) {
                    geometry = {tracks, sides, tried};
                    return true;
                }
    return false;
}

uint8_t OpenMedium(const char* path, bool forWriting, Medium& medium, uint16_t formatSectors) {
    medium = Medium{};
    struct stat info;
    if (stat(path, &info) != 0) return FailMediumWithErrno(StatusNotReady, errno);
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode))
        return FailMedium(StatusUnknownMedia, "neither a regular file nor a block device");
    // No write bit on an image file is its write-protect tab, whoever we are.
    if (forWriting && S_ISREG(info.st_mode) && (info.st_mode & AnyWriteBit) == 0)
        return FailMedium(StatusWriteProtected, "the file has no write permission");

    // An image file's writes are synchronous, so that a failure belongs to
    // the track side that caused it. A device's go past the page cache: a
    // cached write would read and rewrite the whole page around it,
    // neighbouring track sides included.
    const int access = forWriting ? O_RDWR : O_RDONLY;
    int descriptor = -1;
    bool writable = forWriting;
    if (IsFloppy(info)) {
        // One descriptor for the whole run, reads included, which is also its
        // hold on the drive; a write-protected diskette is still read.
        writable = true;
        descriptor = OpenDeviceHeld(path, O_RDWR);
        if (descriptor < 0 && !forWriting && IsWriteRefusal(errno)) {
            writable = false;
            descriptor = OpenDeviceHeld(path, O_RDONLY);
        }
    } else {
        const int mode = S_ISBLK(info.st_mode) ? O_DIRECT : forWriting ? O_DSYNC : 0;
        descriptor =
            RetryInterrupted([&] { return open(path, access | mode | O_NOCTTY | O_CLOEXEC); });
    }
    if (descriptor < 0) return OpenRefused(errno, medium);
    medium.Descriptor = descriptor;
    medium.Writable = writable;
    if (fstat(descriptor, &medium.Identity) != 0) {
        FailMediumWithErrno(StatusNotReady, errno);
        CloseMedium(medium);
        return StatusNotReady;
    }
    medium.Kind = IsFloppy(medium.Identity)          ? MediumKind::FloppyDevice
                  : S_ISBLK(medium.Identity.st_mode) ? MediumKind::BlockDevice
                                                     : MediumKind::ImageFile;
    medium.Autodetecting = IsAutodetectingFloppy(medium.Identity);
    const uint8_t status = medium.Kind == MediumKind::FloppyDevice
                               ? FloppyGeometry(descriptor, medium.Geometry)
                               : SizedGeometry(medium, medium.Geometry, formatSectors);
    if (status != StatusOk) CloseMedium(medium);
    return status;
}

uint8_t OpenFloppyForFormat(const char* path, Medium& medium) {
    medium = Medium{};
    struct stat info;
    if (stat(path, &info) != 0) return FailMediumWithErrno(StatusNotReady, errno);
    // Without O_NONBLOCK the driver refuses to open a diskette whose first
    // block it cannot read. The descriptor is the run's hold on the drive.
    const int descriptor = OpenDeviceHeld(path, O_RDWR | O_NONBLOCK);
    if (descriptor < 0) return OpenRefused(errno, medium);
    medium.Descriptor = descriptor;
    medium.Writable = true;
    if (fstat(descriptor, &medium.Identity) != 0 || !IsFloppy(medium.Identity)) {
        FailMedium(StatusNotReady, "the drive changed while it was opened");
        CloseMedium(medium);
        return StatusNotReady;
    }
    medium.Kind = MediumKind::FloppyDevice;
    medium.Autodetecting = IsAutodetectingFloppy(medium.Identity);
    return StatusOk;
}

void CloseMedium(Medium& medium) {
    if (medium.Descriptor >= 0) close(medium.Descriptor);
    medium.Descriptor = -1;
}

uint8_t WriteMedium(const Medium& medium, uint16_t track, uint16_t head, uint16_t sector,
                    uint16_t count, const uint8_t* data) {
    if (!WithinGeometry(medium.Geometry, track, head, sector, count))
        return OutsideGeometry(medium.Geometry);
    const off_t offset = OffsetOf(medium.Geometry, track, head, sector);
    const size_t length = size_t{count} * MediumSectorSize;
    const int descriptor = medium.Descriptor;
    const uint8_t* source = data;
    if (medium.Kind != MediumKind::ImageFile) {
        if (length > DirectBufferSize) return StatusSectorNotFound;
        std::memcpy(DirectBuffer, data, length);
        source = DirectBuffer;
    }
    if (TransferAll(length, [&](size_t done) {
            return pwrite(descriptor, source + done, length - done,
                          offset + static_cast<off_t>(done));
        }))
        return StatusOk;
    if (errno == 0) return FailMedium(StatusWriteFault, "the medium ended before the last sector");
    return FailMediumWithErrno(WriteStatusOfErrno(errno, medium.Kind), errno);
}

uint8_t ReadMedium(const Medium& medium, uint16_t track, uint16_t head, uint16_t sector,
                   uint16_t count, uint8_t* data) {
    if (!WithinGeometry(medium.Geometry, track, head, sector, count))
        return OutsideGeometry(medium.Geometry);
    const off_t offset = OffsetOf(medium.Geometry, track, head, sector);
    const size_t length = size_t{count} * MediumSectorSize;
    const int descriptor = medium.Descriptor;
    const bool direct = medium.Kind != MediumKind::ImageFile;
    if (direct && length > DirectBufferSize) return StatusSectorNotFound;
    // The floppy driver answers a read of the track it last read or wrote
    // from its own buffer, past the diskette: without this a side just
    // written would read back as written whatever the diskette holds. A
    // descriptor open for reading alone has written nothing of ours there.
    if (medium.Kind == MediumKind::FloppyDevice && medium.Writable &&
        !EmptyFloppyTrackBuffer(descriptor))
        return FailMediumWithErrno(ReadStatusOfErrno(errno, medium.Kind), errno);
    uint8_t* target = direct ? DirectBuffer : data;
    if (!TransferAll(length, [&](size_t done) {
            return pread(descriptor, target + done, length - done,
                         offset + static_cast<off_t>(done));
        }))
        return errno == 0
                   ? FailMedium(StatusSectorNotFound, "the medium ended before the last sector")
                   : FailMediumWithErrno(ReadStatusOfErrno(errno, medium.Kind), errno);
    if (direct) std::memcpy(data, DirectBuffer, length);
    return StatusOk;
}

bool IsFloppyDevice(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && IsFloppy(info);
}

uint8_t WriteStatusOfErrno(int error, MediumKind kind) {
    if (IsWriteRefusal(error)) return StatusWriteProtected;
    switch (error) {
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

uint8_t ReadStatusOfErrno(int error, MediumKind) {
    switch (error) {
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
        return StatusNotReady;
    // A sector that cannot be read back is bad data, whatever holds it.
    default:
        return StatusDataError;
    }
}
