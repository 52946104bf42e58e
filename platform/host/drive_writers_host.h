// Which other processes write a drive's file or device: another program's
// write takes no lock, so a run looks for descriptors open for writing on
// the drive, as the kernel describes each process's descriptors, in every
// mount namespace and through the stacked views above the drive's file.
#pragma once
#include "platform/host/stacked_file_host.h"
#include <sys/stat.h>

// True when another process has the file or device node described by medium
// (by its device and inode) open for writing, as this process may see the
// others: a file system mounted from a file through FUSE, an emulator's
// diskette, another program's write that takes no lock.
bool WrittenByAnotherProcess(const struct stat& medium);

// True when another process has one of the count files that stacked views
// keep the medium in (beneath, nearest first) open for writing. The server
// of a FUSE view opens the file below for each opener of the view, this
// process too, so it is not counted for that file or those below it; where
// the kernel does not tell which process serves the view, they are not
// looked at.
bool BeneathWrittenByAnotherProcess(const FileBeneath* beneath, int count);
