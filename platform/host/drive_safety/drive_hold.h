// The hold a run keeps on its drive, so that no second run, no mount and no
// formatter takes it while the run writes: exclusive opens of block devices
// and locks on files, taken once and kept until the medium changes or the
// program ends.
#pragma once

// Opens the block device at path exclusively and past the page cache, for
// reading and writing where access is O_RDWR. The descriptor serves every
// request of the run as well as holding the drive: the floppy driver refuses
// its format ioctls while a drive has a second open. -1 with errno set on
// failure; EBUSY where something else has the device (a mount, a holder,
// swap, another exclusive open, another node of the same floppy drive).
int OpenDeviceHeld(const char* path, int access);
