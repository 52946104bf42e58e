#include "platform/host/drive_claim_host.h"
#include "platform/host/drive_in_use_host.h"
#include "platform/host/drive_writers_host.h"
#include "platform/host/interrupted_call_host.h"
#include "platform/host/medium_failure_host.h"
#include <cerrno>
#include <fcntl.h>
#include <linux/major.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The first bytes of an MSA image, which no diskette image begins with.
constexpr uint8_t MsaIdBytes[] = {0x0E, 0x0F};

constexpr const char* SeemsTheImageReason =
    "in use: it starts as an MSA image does, and may be the image read through another path";

// Read through the page cache, so that any descriptor of a file or device will do.
bool StartsAsMsaImage(int descriptor) {
    uint8_t first[sizeof MsaIdBytes];
    const ssize_t got = RetryInterrupted([&] { return pread(descriptor, first, sizeof first, 0); });
    return got == static_cast<ssize_t>(sizeof first) && first[0] == MsaIdBytes[0] &&
           first[1] == MsaIdBytes[1];
}

// A descriptor of its own holds the lock, so that the medium's may be closed
// and opened again (after a failed request) without letting the drive go.
uint8_t LockFile(const char* path, const struct stat& medium, int& descriptor) {
    descriptor =
        RetryInterrupted([&] { return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    // A file that may be written but not read is still locked through a write open.
    if (descriptor < 0 && errno == EACCES)
        descriptor = RetryInterrupted(
            [&] { return open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (descriptor < 0) return FailMediumWithErrno(StatusNotReady, errno);
    struct stat info;
    uint8_t status = StatusOk;
    if (fstat(descriptor, &info) != 0 || info.st_dev != medium.st_dev ||
        info.st_ino != medium.st_ino)
        status = FailMedium(StatusNotReady, "the file changed while it was opened");
    else if (RetryInterrupted([&] { return flock(descriptor, LOCK_EX | LOCK_NB); }) != 0)
        status = errno == EWOULDBLOCK ? FailMedium(StatusNotReady, DriveBusyReason)
                                      : FailMediumWithErrno(StatusNotReady, errno);
    if (status != StatusOk) {
        close(descriptor);
        descriptor = -1;
    }
    return status;
}

// The file below a stacked view is locked as well where this process may
// open it; one it may not is left to the view's own lock.
uint8_t LockBeneath(const FileBeneath& file, DriveClaim& claim) {
    const int descriptor = RetryInterrupted(
        [&] { return open(file.Path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (descriptor < 0) return StatusOk;
    struct stat info;
    const bool same = fstat(descriptor, &info) == 0 && info.st_dev == file.Identity.st_dev &&
                      info.st_ino == file.Identity.st_ino;
    if (same && RetryInterrupted([&] { return flock(descriptor, LOCK_EX | LOCK_NB); }) == 0) {
        claim.Beneath[claim.BeneathCount++] = descriptor;
        return StatusOk;
    }
    const bool busy = same && errno == EWOULDBLOCK;
    close(descriptor);
    return busy ? FailMedium(StatusNotReady, DriveBusyReason) : StatusOk;
}

// The files below the stacked view of the file a loop device stands on,
// which another program may be writing by their own names.
uint8_t LockBeneathLoop(const Medium& medium, DriveClaim& claim) {
    FileBeneath beneath[MostFilesBeneath];
    const int count = FilesBelowLoop(medium.Descriptor, medium.Identity, beneath);
    uint8_t status = StatusOk;
    for (int at = 0; status == StatusOk && at < count; ++at)
        status = LockBeneath(beneath[at], claim);
    if (status == StatusOk && BeneathWrittenByAnotherProcess(beneath, count))
        status = FailMedium(StatusNotReady, DriveBusyReason);
    return status;
}

} // namespace

uint8_t ClaimDrive(const char* path, const Medium& medium, DriveClaim& claim) {
    ReleaseDrive(claim);
    char reason[InUseReasonSize];
    if (BacksLoopDevice(medium.Descriptor, medium.Identity, reason))
        return FailMedium(StatusWriteProtected, reason);
    int descriptor = -1;
    if (medium.Kind == MediumKind::ImageFile) {
        // The image itself, seen through a stacked file system (overlayfs,
        // FUSE) that gives it another device and inode.
        if (StartsAsMsaImage(medium.Descriptor))
            return FailMedium(StatusWriteProtected, SeemsTheImageReason);
        if (SwapFile(medium.Identity, reason)) return FailMedium(StatusWriteProtected, reason);
        // A file system's backing file seen by its loop device through such a path.
        if (ReadByHeldLoop(medium.Descriptor, medium.Identity, reason))
            return FailMedium(StatusWriteProtected, reason);
        FileBeneath beneath[MostFilesBeneath];
        const int count = FilesBeneath(medium.Descriptor, beneath);
        for (int at = 0; at < count; ++at)
            if (BacksLoopDevice(-1, beneath[at].Identity, reason))
                return FailMedium(StatusWriteProtected, reason);
        uint8_t status = LockFile(path, medium.Identity, descriptor);
        for (int at = 0; status == StatusOk && at < count; ++at)
            status = LockBeneath(beneath[at], claim);
        // Another program that writes it, by this name or another, takes no lock.
        if (status == StatusOk && (WrittenByAnotherProcess(medium.Identity) ||
                                   BeneathWrittenByAnotherProcess(beneath, count)))
            status = FailMedium(StatusNotReady, DriveBusyReason);
        if (status != StatusOk) {
            if (descriptor >= 0) close(descriptor);
            ReleaseDrive(claim);
            return status;
        }
    } else if (medium.Kind == MediumKind::FloppyDevice) {
        // Its medium's descriptor is exclusive already; a second open would
        // make the floppy driver refuse its format ioctls.
        if (WrittenByAnotherProcess(medium.Identity))
            return FailMedium(StatusNotReady, DriveBusyReason);
        claim.HeldByMedium = true;
    } else {
        descriptor = RetryInterrupted(
            [&] { return open(path, O_RDONLY | O_EXCL | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
        if (descriptor < 0) {
            if (errno != EBUSY) return FailMediumWithErrno(StatusNotReady, errno);
            if (BlockDeviceHeld(medium.Identity.st_rdev, reason))
                return FailMedium(StatusWriteProtected, reason);
            return FailMedium(StatusNotReady, DriveBusyReason);
        }
        struct stat info;
        if (fstat(descriptor, &info) != 0 || info.st_rdev != medium.Identity.st_rdev) {
            close(descriptor);
            return FailMedium(StatusNotReady, "the device changed while it was opened");
        }
        // A loop device over the image seen through a stacked file system.
        if (major(info.st_rdev) == LOOP_MAJOR && StartsAsMsaImage(descriptor)) {
            close(descriptor);
            return FailMedium(StatusWriteProtected, SeemsTheImageReason);
        }
        // Or over a file system's backing file that a loop device in use
        // reads through such a file system.
        if (ReadByHeldLoop(medium.Descriptor, medium.Identity, reason)) {
            close(descriptor);
            return FailMedium(StatusWriteProtected, reason);
        }
        // A program that writes the device without claiming it, or the file
        // below a loop device, which another run (or program) may be writing
        // by its own name.
        struct stat file;
        if (WrittenByAnotherProcess(medium.Identity) ||
            (FileBelowLoop(medium.Descriptor, medium.Identity, file) &&
             WrittenByAnotherProcess(file))) {
            close(descriptor);
            return FailMedium(StatusNotReady, DriveBusyReason);
        }
        // Another run may name the file a stacked view keeps that file in.
        const uint8_t status = LockBeneathLoop(medium, claim);
        if (status != StatusOk) {
            close(descriptor);
            ReleaseDrive(claim);
            return status;
        }
    }
    claim.Descriptor = descriptor;
    claim.Identity = medium.Identity;
    return StatusOk;
}

void ReleaseDrive(DriveClaim& claim) {
    if (claim.Descriptor >= 0) close(claim.Descriptor);
    claim.Descriptor = -1;
    claim.HeldByMedium = false;
    for (int at = 0; at < claim.BeneathCount; ++at) close(claim.Beneath[at]);
    claim.BeneathCount = 0;
}

bool OtherMediumThanClaimed(const struct stat& now, const DriveClaim& claim) {
    const struct stat& then = claim.Identity;
    return now.st_dev != then.st_dev || now.st_ino != then.st_ino ||
           (now.st_mode & S_IFMT) != (then.st_mode & S_IFMT) || now.st_rdev != then.st_rdev;
}
