#include "platform/host/open_image_host.h"
#include "platform/host/drive_in_use_host.h"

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
    // A loop device over the image, or over a loop device over it.
    return LoopStandsOnFile(descriptor, medium, OpenImage.Device, OpenImage.Inode);
}
