// A loop device stands for a USB floppy or any other block device that is not
// a Linux floppy drive. Attaching one needs privileges a machine may lack.
#pragma once
#include <fcntl.h>
#include <linux/loop.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

class LoopDevice {
public:
    LoopDevice(const std::string& backing, bool readOnly, uint32_t flags = 0) {
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int file = open(backing.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        for (int attempt = 0; control >= 0 && file >= 0 && attempt < 20 && Device < 0; ++attempt) {
            const int number = ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) break;
            Path = "/dev/loop" + std::to_string(number);
            const int device = open(Path.c_str(), O_RDWR | O_CLOEXEC);
            if (device < 0) break;
            loop_config config{};
            config.fd = static_cast<uint32_t>(file);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR | (readOnly ? LO_FLAGS_READ_ONLY : 0) | flags;
            if (ioctl(device, LOOP_CONFIGURE, &config) == 0)
                Device = device;
            else
                close(device); // taken by someone else meanwhile: try the next free one
        }
        if (file >= 0) close(file);
        if (control >= 0) close(control);
    }
    ~LoopDevice() {
        // The device lets go of its file when its last user closes it.
        if (Device >= 0) close(Device);
    }
    bool Attached() const { return Device >= 0; }
    std::string Path;

private:
    int Device = -1;
};
