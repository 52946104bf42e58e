/*
 * Claims a drive's stack layer by layer, from the drive's own node downwards, with exclusive opens
 * for block devices and a lock for a regular file. The open descriptors are the claim, so they
 * stay in DriveHold until ReleaseHold closes them. The first layer that is taken or fails stops
 * the walk and gives back what was already claimed.
 */
#include "platform/host/drive_safety/drive_hold.h"
#include "platform/host/interrupted_call_host.h"
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Errors that leave a layer unclaimed but still let the run go on: no permission, node or device
// gone, read-only file system.
bool LeftOut(int error) {
    return error == EACCES || error == EPERM || error == ENOENT || error == ENXIO ||
           error == ENODEV || error == EROFS;
}

int OpenToLock(const char* name) {
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int file = RetryInterrupted([&] { return open(name, O_RDONLY | flags); });
    // A file that may be written but not read is still locked through a write open.
    if (file < 0 && errno == EACCES)
        file = RetryInterrupted([&] { return open(name, O_WRONLY | flags); });
    return file;
}

// Without O_CREAT, O_EXCL on a block device makes Linux answer EBUSY while a mount or another
// exclusive open has it.
HoldAnswer HoldDevice(const StackLayer& layer, DriveHold& hold) {
    const int device = RetryInterrupted(
        [&] { return open(layer.Name, O_RDONLY | O_EXCL | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (device < 0) {
        if (errno == EBUSY) return HoldAnswer::TakenElsewhere;
        return LeftOut(errno) ? HoldAnswer::Held : HoldAnswer::Failed;
    }
    hold.Devices[hold.DeviceCount++] = device;
    return HoldAnswer::Held;
}

HoldAnswer LockFile(const StackLayer& layer, DriveHold& hold) {
    const int file = OpenToLock(layer.Name);
    if (file < 0) return LeftOut(errno) ? HoldAnswer::Held : HoldAnswer::Failed;
    struct stat info;
    // Another file by now under that name is not this one's lock.
    if (fstat(file, &info) != 0 || info.st_dev != layer.FileSystem || info.st_ino != layer.Inode) {
        close(file);
        return HoldAnswer::Held;
    }
    // The lock belongs to this open file, so closing the descriptor drops it; LOCK_NB answers at
    // once instead of waiting for the other holder.
    if (RetryInterrupted([&] { return flock(file, LOCK_EX | LOCK_NB); }) != 0) {
        const int error = errno;
        close(file);
        errno = error;
        return error == EWOULDBLOCK ? HoldAnswer::TakenElsewhere : HoldAnswer::Failed;
    }
    hold.FileLock = file;
    return HoldAnswer::Held;
}

} // namespace

int OpenDeviceHeld(const char* path, int access) {
    return RetryInterrupted(
        [&] { return open(path, access | O_EXCL | O_DIRECT | O_NOCTTY | O_CLOEXEC); });
}

HoldAnswer TakeHold(const Stack& drive, const struct stat& identity, bool mediumHolds,
                    DriveHold& hold) {
    ReleaseHold(hold);
    HoldAnswer answer = HoldAnswer::Held;
    for (int at = 0; answer == HoldAnswer::Held && at < drive.Count; ++at) {
        const StackLayer& layer = drive.Layers[at];
        if (layer.Name[0] == 0) continue;
        // For a loop device over a file, layer 0 is opened exclusively and layer 1 locked. With
        // mediumHolds, layer 0 is only noted, since a second exclusive open would meet the drive's
        // own and give EBUSY.
        if (layer.Kind == LayerKind::File)
            answer = LockFile(layer, hold);
        else if (at == 0 && mediumHolds)
            hold.HeldByMedium = true;
        else
            answer = HoldDevice(layer, hold);
    }
    if (answer != HoldAnswer::Held) {
        // The closes in ReleaseHold may change errno, which the caller reads after Failed.
        const int error = errno;
        ReleaseHold(hold);
        errno = error;
        return answer;
    }
    hold.Taken = true;
    hold.Identity = identity;
    return answer;
}

// Leaves the hold empty, so a repeated call closes nothing twice; Identity keeps its old value.
void ReleaseHold(DriveHold& hold) {
    for (int at = 0; at < hold.DeviceCount; ++at) close(hold.Devices[at]);
    hold.DeviceCount = 0;
    if (hold.FileLock >= 0) close(hold.FileLock);
    hold.FileLock = -1;
    hold.HeldByMedium = false;
    hold.Taken = false;
}
