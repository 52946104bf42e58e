#include "platform/host/open_image_host.h"
#include "platform/host/drive_in_use_host.h"
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

namespace {

struct OpenImageRecord {
    int Descriptor = -1;
    dev_t Device = 0;
    ino_t Inode = 0;
};
OpenImageRecord OpenImage;

} // namespace

void NoteOpenImage(int descriptor) {
    struct stat info;
    if (fstat(descriptor, &info) != 0) return;
    OpenImage = {descriptor, info.st_dev, info.st_ino};
}

void ForgetOpenImage(int descriptor) {
    if (OpenImage.Descriptor == descriptor) OpenImage = OpenImageRecord{};
}

bool MediumHoldsOpenImage(int descriptor, const struct stat& medium) {
    if (OpenImage.Descriptor < 0) return false;
    if (S_ISREG(medium.st_mode))
        return medium.st_dev == OpenImage.Device && medium.st_ino == OpenImage.Inode;
    if (!S_ISBLK(medium.st_mode)) return false;
    // The image lies on a file system mounted from this very device, or
    // from one of its partitions.
    if (medium.st_rdev == OpenImage.Device) return true;
    dev_t whole;
    if (WholeDeviceOf(OpenImage.Device, whole) && whole == medium.st_rdev) return true;
    if (major(medium.st_rdev) != LOOP_MAJOR) return false;
    loop_info64 loop{};
    return ioctl(descriptor, LOOP_GET_STATUS64, &loop) == 0 &&
           static_cast<dev_t>(loop.lo_device) == OpenImage.Device &&
           static_cast<ino_t>(loop.lo_inode) == OpenImage.Inode;
}
