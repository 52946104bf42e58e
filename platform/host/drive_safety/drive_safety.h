// Drive safety before a run's first write to a drive: the facts gathered
// once, the rules judged over them, then the hold taken. A refusal is write
// protected (03h), a drive another run or program has taken is busy (80h);
// either way the reason is noted for standard error.
#pragma once
#include "platform/host/drive_safety/drive_hold.h"
#include "platform/host/floppy_media_host.h"
#include <stdint.h>
#include <sys/stat.h>

// Takes the drive at path, its medium open as medium, for the run's writes:
// a BIOS diskette status.
uint8_t TakeDriveForWriting(const char* path, const Medium& medium, DriveHold& hold);

// The drive at path, whose exclusive open was refused: in use where the
// facts tell why, else busy.
uint8_t ExplainRefusedOpen(const char* path);

// Whether now, what the drive's path names at present, is another file or
// device than the one held.
bool OtherMediumThanHeld(const struct stat& now, const DriveHold& hold);
