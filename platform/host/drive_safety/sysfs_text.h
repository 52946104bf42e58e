// The kernel's small text files under /sys and /proc that the drive checks
// read: a device number, a loop device's backing file name. Reading them
// never waits on a file system.
#pragma once
#include <stddef.h>
#include <sys/types.h>

// The first line of the file, without its line end; false when it cannot be
// read or is empty.
bool ReadFirstLine(const char* path, char* line, size_t size);
// A "major:minor" file.
bool ReadDeviceNumberFile(const char* path, dev_t& number);
// A loop device's backing_file: the name, gone set and the kernel's
// " (deleted)" taken off where the file's name is gone.
bool ReadBackingName(const char* path, char (&name)[4096], bool& gone);
// Takes the kernel's mark of a name that is gone off name; whether it was there.
bool TakeOffGoneMark(char* name);
