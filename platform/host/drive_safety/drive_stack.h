// The one walk down a stack of loop devices: from a file or device to what
// each loop device stands on, as far as the regular file or device at the
// bottom (and, for a file system's stack, on through the device each file
// lies on). A partition of a loop device stands as that loop device.
#pragma once
#include "platform/host/drive_safety/drive_facts.h"
#include <sys/stat.h>

// A layer for the file or device node that info describes, named name.
void DescribeNamed(const char* name, const struct stat& info, StackLayer& layer);
// A device layer for the block device numbered number: its disk, whether it
// is a loop device (a loop partition standing as its loop), what holds it,
// and its node's name under /dev.
void DescribeDevice(dev_t number, StackLayer& layer);

// The stack from top down; descriptor is top's device open (-1 where it is
// not), so that its own loop need not be opened again. Where throughFiles,
// a regular file leads on to the device of the file system it lies on.
void WalkStack(const StackLayer& top, int descriptor, bool throughFiles, Stack& stack);

// The kernel's name (loop0, sda1) of the block device numbered number.
bool KernelDeviceName(dev_t number, char (&name)[64]);
