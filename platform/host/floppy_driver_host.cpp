#include "platform/host/floppy_driver_host.h"
#include "platform/bios_disk.h"
#include "platform/host/interrupted_call_host.h"
#include "platform/host/medium_failure_host.h"
#include <cerrno>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Size code 2 in the driver's parameters: 128 << 2 bytes.
constexpr int SizeCode512 = 2;
// The gaps of the parameter table's own 10-sector double-density format of
// 512-byte sectors (gap=12 fmt_gap=35). The write gap suits any format the
// controller can write; the format gap serves formatting only, which this
// program never does.
constexpr unsigned char ReadWriteGap = 12;
constexpr unsigned char FormatGap = 35;

uint8_t IoctlStatus(int error) {
    switch (error) {
    case ENXIO:
    case ENOMEDIUM:
    case ENODEV:
        return FailMediumWithErrno(StatusNotReady, error);
    case EROFS:
    case EPERM:
    case EACCES:
        return FailMediumWithErrno(StatusWriteProtected, error);
    default:
        return FailMediumWithErrno(StatusUnknownMedia, error);
    }
}

} // namespace

bool IsFloppy(const struct stat& info) {
    return S_ISBLK(info.st_mode) && major(info.st_rdev) == FLOPPY_MAJOR;
}

bool IsAutodetectingFloppy(const struct stat& info) {
    // The driver's minor number holds the format in bits 2 to 6; 0 is "guess".
    return IsFloppy(info) && ((minor(info.st_rdev) >> 2) & 0x1F) == 0;
}

uint8_t FloppyGeometry(int descriptor, MediumGeometry& geometry) {
    floppy_struct parameters{};
    if (RetryInterrupted([&] { return ioctl(descriptor, FDGETPRM, &parameters); }) != 0)
        return IoctlStatus(errno);
    if (parameters.sect == 0 || parameters.sect > 0xFF || parameters.head == 0 ||
        parameters.head > 2 || parameters.track == 0 || parameters.track > 0xFF ||
        FD_SIZECODE(&parameters) != SizeCode512)
        return FailMedium(StatusUnknownMedia,
                          "the floppy driver's format for it is no diskette of 512-byte sectors");
    geometry = {static_cast<uint16_t>(parameters.track), static_cast<uint16_t>(parameters.head),
                static_cast<uint16_t>(parameters.sect)};
    return StatusOk;
}

namespace {

// Changes the driver's format for the diskette as change says; the size
// follows the sectors, sides and tracks.
template <typename Change> uint8_t ChangeFloppyFormat(int descriptor, Change change) {
    floppy_struct parameters{};
    if (RetryInterrupted([&] { return ioctl(descriptor, FDGETPRM, &parameters); }) != 0)
        return IoctlStatus(errno);
    change(parameters);
    parameters.size = parameters.sect * parameters.head * parameters.track;
    parameters.name = nullptr;
    if (RetryInterrupted([&] { return ioctl(descriptor, FDSETPRM, &parameters); }) != 0)
        return IoctlStatus(errno);
    return StatusOk;
}

} // namespace

uint8_t SetFloppySectors(int descriptor, uint16_t sectors) {
    return ChangeFloppyFormat(descriptor, [&](floppy_struct& parameters) {
        parameters.sect = sectors;
        parameters.gap = ReadWriteGap;
        parameters.fmt_gap = FormatGap;
    });
}

uint8_t SetFloppyTracks(int descriptor, uint16_t tracks) {
    return ChangeFloppyFormat(descriptor,
                              [&](floppy_struct& parameters) { parameters.track = tracks; });
}

uint8_t FloppyDriveReach(int descriptor, FloppyReach& reach) {
    floppy_drive_params drive{};
    floppy_struct parameters{};
    if (RetryInterrupted([&] { return ioctl(descriptor, FDGETDRVPRM, &drive); }) != 0 ||
        RetryInterrupted([&] { return ioctl(descriptor, FDGETPRM, &parameters); }) != 0)
        return IoctlStatus(errno);
    // The driver refuses a format of more tracks than this.
    const uint16_t steps = (parameters.stretch & FD_STRETCH) != 0 ? 2 : 1;
    reach = {drive.tracks, steps, static_cast<uint16_t>(drive.tracks / steps)};
    return StatusOk;
}

bool EmptyFloppyTrackBuffer(int descriptor) {
    // It leaves the driver's record of diskette changes as it was.
    return RetryInterrupted([&] { return ioctl(descriptor, FDFLUSH); }) == 0;
}

namespace {

bool AskDriveState(int descriptor, unsigned long request, FloppyChangeState& state) {
    floppy_drive_struct drive{};
    if (RetryInterrupted([&] { return ioctl(descriptor, request, &drive); }) != 0) return false;
    state = {static_cast<uint32_t>(drive.generation), (drive.flags & FD_DISK_CHANGED) != 0};
    return true;
}

} // namespace

bool PollFloppyChange(int descriptor, FloppyChangeState& state) {
    return AskDriveState(descriptor, FDPOLLDRVSTAT, state);
}

bool KnownFloppyChange(int descriptor, FloppyChangeState& state) {
    return AskDriveState(descriptor, FDGETDRVSTAT, state);
}

bool PollFloppyChange(const char* path, FloppyChangeState& state) {
    struct stat info;
    if (stat(path, &info) != 0 || !IsFloppy(info)) return false;
    // Without O_NONBLOCK the driver refuses the open of an empty drive, and an
    // ordinary open would itself clear the change it is asked about.
    const int descriptor =
        RetryInterrupted([&] { return open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (descriptor < 0) return false;
    const bool known = PollFloppyChange(descriptor, state);
    close(descriptor);
    return known;
}
