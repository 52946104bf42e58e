// The hold a run keeps on its drive, so that no second run, no mount and no
// formatter takes it while the run writes: an exclusive open of each block
// device of the drive's stack and an exclusive lock on the regular file at
// its bottom, taken before the first write and kept until the medium changes
// or the program ends, prompts and all.
#pragma once
#include "platform/host/drive_safety/drive_facts.h"
#include <sys/stat.h>

struct DriveHold {
    // The drive's own descriptor holds it (a floppy device: the driver's
    // format ioctls refuse while a drive has a second open).
    bool HeldByMedium = false;
    int Devices[MostStackLayers];
    int DeviceCount = 0;
    int FileLock = -1;
    bool Taken = false;
    // What the drive's path named when the run took it.
    struct stat Identity {};
};

enum class HoldAnswer { Held, TakenElsewhere, Failed };

// Opens the block device at path exclusively and past the page cache, for
// reading and writing where access is O_RDWR, as a floppy device's one
// descriptor for the run. -1 with errno set on failure; EBUSY where something
// else has the device (a mount, a holder, swap, another exclusive open,
// another node of the same floppy drive).
int OpenDeviceHeld(const char* path, int access);

// Takes the hold on the drive whose stack is drive, named path and open as
// identity; mediumHolds where its own descriptor is exclusive already. A
// device or file this user may not open is left out. Failed sets errno.
HoldAnswer TakeHold(const Stack& drive, const struct stat& identity, bool mediumHolds,
                    DriveHold& hold);
void ReleaseHold(DriveHold& hold);
