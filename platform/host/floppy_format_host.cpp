#include "platform/host/floppy_format_host.h"
#include "platform/bios_disk.h"
#include "platform/host/drive_safety/drive_rules.h"
#include "platform/host/interrupted_call_host.h"
#include "platform/host/medium_failure_host.h"
#include "platform/track_format.h"
#include <cerrno>
#include <cstdio>
#include <linux/fd.h>
#include <sys/ioctl.h>

namespace {

// The controller's data rate (bits 0 and 1; the size code above them stays
// 0, which is 512 bytes) and its step rate and head unload time, as the
// driver's own 720 KiB and 1.44 MiB formats have them.
constexpr unsigned char DoubleDensityRate = 0x02;
constexpr unsigned char DoubleDensitySpecify = 0xDF;
constexpr unsigned char HighDensityRate = 0x00;
constexpr unsigned char HighDensitySpecify = 0xCF;
// The gap the controller is given for reads and writes; any format it can
// write takes it.
constexpr unsigned char ReadWriteGap = 12;
constexpr uint16_t Sides = 2;

// The driver answers a drive without a diskette as one whose change line
// still stands after its seek.
bool DisketteReported(int descriptor) {
    floppy_drive_struct drive{};
    return RetryInterrupted([&] { return ioctl(descriptor, FDPOLLDRVSTAT, &drive); }) == 0 &&
           (drive.flags & FD_DISK_NEWCHANGE) == 0;
}

uint8_t FormatStatus(int descriptor, int error) {
    switch (error) {
    case EROFS:
        return DisketteReported(descriptor)
                   ? FailMedium(StatusWriteProtected, "the diskette is write protected")
                   : FailMedium(StatusNotReady, "no diskette in the drive");
    case EINVAL:
        return DisketteReported(descriptor)
                   ? FailMedium(StatusSectorNotFound,
                                "the floppy driver refused to format the track side")
                   : FailMedium(StatusNotReady, "no diskette in the drive");
    case EBUSY:
        return FailMedium(StatusNotReady, DriveBusyReason);
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return DisketteReported(descriptor)
                   ? FailMediumWithErrno(StatusNotReady, error)
                   : FailMedium(StatusNotReady, "no diskette in the drive");
    default:
        return FailMediumWithErrno(StatusWriteFault, error);
    }
}

} // namespace

uint8_t SetWholeFloppyFormat(int descriptor, uint16_t sectors, MediumGeometry& geometry) {
    floppy_drive_params drive{};
    if (RetryInterrupted([&] { return ioctl(descriptor, FDGETDRVPRM, &drive); }) != 0)
        return FailMediumWithErrno(StatusNotReady, errno);
    const bool high = IsHighDensity(static_cast<uint8_t>(sectors));
    floppy_struct format{};
    format.sect = sectors;
    format.head = Sides;
    format.track = drive.tracks;
    format.size = format.sect * format.head * format.track;
    format.stretch = 0;
    format.rate = high ? HighDensityRate : DoubleDensityRate;
    format.spec1 = high ? HighDensitySpecify : DoubleDensitySpecify;
    format.gap = ReadWriteGap;
    format.fmt_gap = FormatGapFor(static_cast<uint8_t>(sectors));
    if (RetryInterrupted([&] { return ioctl(descriptor, FDSETPRM, &format); }) != 0)
        return FormatStatus(descriptor, errno);
    geometry = {static_cast<uint16_t>(format.track), Sides, sectors};
    return StatusOk;
}

uint8_t FormatFloppyTrack(int descriptor, uint16_t track, uint16_t head) {
    if (RetryInterrupted([&] { return ioctl(descriptor, FDFMTBEG); }) != 0)
        return FormatStatus(descriptor, errno);
    format_descr side{0, head, track};
    if (RetryInterrupted([&] { return ioctl(descriptor, FDFMTTRK, &side); }) != 0)
        return FormatStatus(descriptor, errno);
    // It also empties the driver's track buffer, which held the side as it
    // was before.
    if (RetryInterrupted([&] { return ioctl(descriptor, FDFMTEND); }) != 0)
        return FormatStatus(descriptor, errno);
    return StatusOk;
}
