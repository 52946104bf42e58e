// Whether a drive's medium holds data that something else uses: a file or a
// device behind a loop device, a block device that is mounted, swapped on or
// held by another device. Writing such a medium would destroy that data, so
// the diskette stand-in refuses it as write protected. Each finding comes
// with a short reason for standard error.
#pragma once
#include "platform/host/stacked_file_host.h"
#include <stddef.h>
#include <sys/stat.h>

// Room for a mount point of PATH_MAX bytes and the words around it.
constexpr size_t InUseReasonSize = 4096 + 128;

// A drive that another run of this program, or another program, has open
// for itself is busy: not in use for good, free again once that one ends.
constexpr const char* DriveBusyReason = "busy: another program is using it";

// True when a loop device other than the medium itself is backed by it (a
// regular file by device and inode, a block device by its number), or when
// the medium is a loop device whose own backing is so used or held; reason
// then names what holds it. descriptor is the medium open, for asking a loop
// device about its backing.
bool BacksLoopDevice(int descriptor, const struct stat& medium, char (&reason)[InUseReasonSize]);

// True when the regular file open on descriptor, described by medium, is read
// by a loop device that is in use (mounted, swapped on, held) through another
// path of a stacked file system (overlayfs, FUSE), where device and inode
// differ: that loop device reads the same bytes as the file, past its cache.
// The same for a medium that is a loop device over such a file, open for
// direct transfers.
bool ReadByHeldLoop(int descriptor, const struct stat& medium, char (&reason)[InUseReasonSize]);

// True when the regular file described by medium is swap space.
bool SwapFile(const struct stat& medium, char (&reason)[InUseReasonSize]);

// True when the block device, or a partition of it, is mounted (as this
// process sees the mounts), swapped on, or held by another block device; a
// partition also when its whole device is so held.
bool BlockDeviceHeld(dev_t device, char (&reason)[InUseReasonSize]);

// True when the medium, open on descriptor, is a loop device that stands on
// the regular file device and inode names, directly or through further loop
// devices.
bool LoopStandsOnFile(int descriptor, const struct stat& medium, dev_t device, ino_t inode);

// The regular file at the bottom of the stack of loop devices that the
// medium open on descriptor is (or is a partition of), by device and inode
// in file; false when the medium is no loop device or the stack ends in a
// device.
bool FileBelowLoop(int descriptor, const struct stat& medium, struct stat& file);

// The files below the stacked views that the regular file at the bottom of
// the stack of loop devices that the medium open on descriptor is lies on,
// as FilesBeneath finds them from the path its loop device was bound by; how
// many (none where there is no such file, or the path names it no more).
int FilesBelowLoop(int descriptor, const struct stat& medium,
                   FileBeneath (&beneath)[MostFilesBeneath]);

// The whole device that holds a partition, as the kernel lists its block
// devices; false for a device that is no partition.
bool WholeDeviceOf(dev_t partition, dev_t& whole);
