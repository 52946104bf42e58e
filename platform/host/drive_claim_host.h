// One run at a time per drive, and never over data in use: from its first
// write on, a run holds its drive's medium (an exclusive lock on a file, an
// exclusive open of a block device) until the medium changes or the program
// ends. A medium that holds data something else uses is refused as write
// protected; one that another program holds is busy (not ready), and a later
// attempt may find it free.
#pragma once
#include "platform/host/floppy_media_host.h"
#include "platform/host/stacked_file_host.h"
#include <stdint.h>
#include <sys/stat.h>

struct DriveClaim {
    int Descriptor = -1;
    // A floppy device is held by the medium's own descriptor, its only one.
    bool HeldByMedium = false;
    // The files that stacked file systems keep the drive's bytes in (a file
    // drive's, or those of the file below a loop device), each locked as
    // well: another run may name one of them.
    int Beneath[MostFilesBeneath];
    int BeneathCount = 0;
    // What the drive's path named when the run took it.
    struct stat Identity {};
};

// Takes the drive whose path is path and whose medium is open as medium: a
// BIOS diskette status, with the reason of a refusal noted for standard error.
uint8_t ClaimDrive(const char* path, const Medium& medium, DriveClaim& claim);
void ReleaseDrive(DriveClaim& claim);
inline bool DriveClaimed(const DriveClaim& claim) {
    return claim.Descriptor >= 0 || claim.HeldByMedium;
}
// Whether now, what the path names at present, is another file or device
// than the claim's.
bool OtherMediumThanClaimed(const struct stat& now, const DriveClaim& claim);
