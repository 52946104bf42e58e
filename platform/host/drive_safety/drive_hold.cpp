#include "platform/host/drive_safety/drive_hold.h"
#include "platform/host/interrupted_call_host.h"
#include <fcntl.h>

int OpenDeviceHeld(const char* path, int access) {
    return RetryInterrupted(
        [&] { return open(path, access | O_EXCL | O_DIRECT | O_NOCTTY | O_CLOEXEC); });
}
