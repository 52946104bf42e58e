// A loop device stands for a USB floppy or any other block device that is not
// a Linux floppy drive. Attaching one needs privileges a machine may lack.
#pragma once
#include <fcntl.h>
#include <linux/loop.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Taken by every test that binds a loop device, here and in the end-to-end
// tests (tests/e2e/harness.py). A program that binds one opens a free device
// for writing before it binds it, and keeps it open while it tries the next
// when another took that one first: meanwhile it writes, as the kernel tells,
// the device another test has just bound for its drive, which is busy then.
constexpr const char* LoopAttachLock = "/tmp/kestrin-tests-loop-attach.lock";

class LoopDevice {
public:
    LoopDevice(const std::string& backing, bool readOnly, uint32_t flags = 0) {
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int file = open(backing.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        const int lock =
            control < 0 ? -1 : open(LoopAttachLock, O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (lock >= 0) flock(lock, LOCK_EX);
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
        if (lock >= 0) close(lock);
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
