// What the host's floppy driver knows about a Linux floppy device: the
// geometry it assumes for the diskette, how it is told another one, and its
// record of diskette changes.
#pragma once
#include <stdint.h>
#include <sys/stat.h>

struct MediumGeometry {
    uint16_t Tracks;
    uint16_t Sides;
    uint16_t Sectors;
};

// A block device of the floppy driver: /dev/fdN or one of its format nodes.
bool IsFloppy(const struct stat& info);
// The node that guesses each diskette's format (/dev/fdN), as against a node
// of one fixed format (/dev/fd0u800).
bool IsAutodetectingFloppy(const struct stat& info);

// The geometry the driver assumes for the diskette open on descriptor, as a
// BIOS diskette status.
uint8_t FloppyGeometry(int descriptor, MediumGeometry& geometry);

// Tells the driver that the diskette has sectors sectors per track, keeping
// its tracks, sides and data rate, as a BIOS diskette status. It holds until
// the diskette is changed.
uint8_t SetFloppySectors(int descriptor, uint16_t sectors);

// The driver's record of diskette changes on a drive: a new diskette seen by
// an open bumps the generation; the change flag rises when the drive's change
// line says so and falls at the next ordinary open.
struct FloppyChangeState {
    uint32_t Generation = 0;
    bool Changed = false;
    bool operator==(const FloppyChangeState&) const = default;
};
// False when the drive cannot be asked (no such drive, not a floppy).
bool PollFloppyChange(const char* path, FloppyChangeState& state);
bool PollFloppyChange(int descriptor, FloppyChangeState& state);
// The record as the driver last left it, without asking the drive: cheap
// enough for every request.
bool KnownFloppyChange(int descriptor, FloppyChangeState& state);
