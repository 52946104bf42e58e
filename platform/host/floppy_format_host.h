// Formatting on a Linux floppy device with the driver's own format ioctls:
// the whole format of a diskette told to the driver at once, without asking
// the diskette (a blank or foreign one has no format the driver could find),
// and one track side formatted with it. Each answers a BIOS diskette status.
#pragma once
#include "platform/host/floppy_driver_host.h"
#include <stdint.h>

// Tells the driver that the diskette open on descriptor has sectors sectors
// per track on two sides, over as many tracks as the drive steps, with the
// data rate and step rate of the sectors' density, single steps and the gaps
// of the track format table; geometry receives that format. The descriptor
// needs write access.
uint8_t SetWholeFloppyFormat(int descriptor, uint16_t sectors, MediumGeometry& geometry);

// Formats one track side with the format the driver was last told: the
// driver writes the ID fields (sectors 1 to N, its own skew) and fills every
// sector with the format's fill byte. The descriptor must be the drive's only
// open one, with write access.
uint8_t FormatFloppyTrack(int descriptor, uint16_t track, uint16_t head);
