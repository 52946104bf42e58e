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
// the diskette is changed. Write access suffices.
uint8_t SetFloppySectors(int descriptor, uint16_t sectors);
// The same for the tracks, keeping the sectors, sides and data rate.
uint8_t SetFloppyTracks(int descriptor, uint16_t tracks);

// How far the drive steps: its cylinders, and the tracks of the diskette's
// format within them (half as many where the format steps twice a track, a
// 40-track diskette in an 80-track drive). Read access suffices.
struct FloppyReach {
    uint16_t Cylinders;
    uint16_t StepsPerTrack;
    uint16_t Tracks;
};
uint8_t FloppyDriveReach(int descriptor, FloppyReach& reach);

// Empties the driver's track buffer, so that the next read of the track the
// driver last read or wrote reaches the diskette. Needs write access; false
// with errno set when the driver refused.
bool EmptyFloppyTrackBuffer(int descriptor);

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
