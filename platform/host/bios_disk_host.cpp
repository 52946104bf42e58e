// Stand-in for the PC BIOS diskette service on a POSIX host. The drive table
// is two paths from the environment, the host's cabling.
#include "platform/bios_disk.h"
#include "platform/host/drive_safety/break_watch.h"
#include "platform/host/drive_safety/drive_safety.h"
#include "platform/host/floppy_driver_host.h"
#include "platform/host/floppy_format_host.h"
#include "platform/host/floppy_media_host.h"
#include "platform/host/interrupted_call_host.h"
#include "platform/host/medium_failure_host.h"
#include "platform/host/medium_format_host.h"
#include "platform/host/reason_host.h"
#include "platform/track_format.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint8_t DriveCount = 2;

uint8_t LastStatus[DriveCount];
// The host has no segments to put into ES:BX, so the buffer is kept here.
uint8_t* TransferAddress;

const char* DrivePath(uint8_t drive) {
    const char* path = std::getenv(drive == 0 ? "KESTRIN_DRIVE_A" : "KESTRIN_DRIVE_B");
    // Empty is unset, as shells and most programs take a variable.
    if (path != nullptr && path[0] != 0) return path;
    return drive == 0 ? "/dev/fd0" : "/dev/fd1";
}

void SetAH(BiosRegisters& registers, uint8_t value) {
    registers.AX = MakeWord(value, LowByte(registers.AX));
}

void SetCarry(BiosRegisters& registers, bool set) {
    registers.Flags =
        static_cast<uint16_t>(set ? registers.Flags | CarryFlag : registers.Flags & ~CarryFlag);
}

void AnswerStatus(BiosRegisters& registers, uint8_t status) {
    SetAH(registers, status);
    SetCarry(registers, status != StatusOk);
}

struct OncePerDiskette {
    bool Done = false;
    uint32_t Generation = 0;
    bool DoneFor(uint32_t generation) const { return Done && Generation == generation; }
    void MarkFor(uint32_t generation) { *this = {true, generation}; }
};

// A medium stays open from one request to the next while its path still
// names the same file or device (an image file also unchanged in size and
// mode) and, for a floppy drive, the driver has seen no diskette change.
struct DriveState {
    Medium Open;
    FloppyChangeState OpenedAt;
    // The diskettes (by the driver's generation) whose sectors per track and
    // whose tracks this program set, and the one whose whole format it set
    // for formatting, with that format.
    OncePerDiskette SectorsSet;
    OncePerDiskette TracksSet;
    OncePerDiskette FormatSet;
    MediumGeometry Formatted{};
    // What 16h last reported on, so that it tells only of later changes.
    bool ChangeSeen = false;
    FloppyChangeState SeenAt;
    // The medium this run writes, held from its first write; a floppy
    // drive's diskette by the driver's generation at that time.
    DriveHold Hold;
    uint32_t ClaimedGeneration = 0;
    // A change flag already up at the claim (an open for formatting leaves
    // it as the boot left it) is no change since.
    bool ClaimedChanged = false;
    // The last track written on the claimed medium, -1 before any.
    int32_t LastTrackWritten = -1;
};
DriveState Drives[DriveCount];

bool SameMedium(const struct stat& now, const struct stat& opened) {
    if (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino ||
        now.st_mode != opened.st_mode || now.st_rdev != opened.st_rdev)
        return false;
    return !S_ISREG(now.st_mode) || now.st_size == opened.st_size;
}

bool FloppyStillInserted(DriveState& state) {
    FloppyChangeState now;
    return KnownFloppyChange(state.Open.Descriptor, now) && !now.Changed &&
           now.Generation == state.OpenedAt.Generation;
}

// What a request does with the drive's medium.
enum class MediumUse { Reading, Writing, Formatting };

uint8_t OpenFor(MediumUse use, uint16_t formatSectors, const char* path, Medium& medium) {
    if (use == MediumUse::Formatting && IsFloppyDevice(path))
        return OpenFloppyForFormat(path, medium);
    return OpenMedium(path, use != MediumUse::Reading, medium,
                      use == MediumUse::Formatting ? formatSectors : 0);
}

// What the drive's path names at the start of a request, looked at once: it
// tells both whether the path has come to name another medium than the one
// held and whether the open medium is still the one it names.
struct PathLook {
    bool Taken = false;
    bool Named = false;
    struct stat Info;
};

// Nullptr where the path names nothing for now.
const struct stat* LookAtPath(const char* path, PathLook& look) {
    if (!look.Taken) {
        look.Named = stat(path, &look.Info) == 0;
        look.Taken = true;
    }
    return look.Named ? &look.Info : nullptr;
}

// formatSectors: the sectors per track a format is about to give the medium.
uint8_t ReadyMedium(uint8_t drive, MediumUse use, uint16_t formatSectors, PathLook& look,
                    Medium*& medium) {
    DriveState& state = Drives[drive];
    const char* path = DrivePath(drive);
    const bool forWriting = use != MediumUse::Reading;
    Medium& open = state.Open;
    if (open.Descriptor >= 0) {
        const struct stat* now = LookAtPath(path, look);
        const bool same = now != nullptr && SameMedium(*now, open.Identity) &&
                          (open.Writable || !forWriting) &&
                          (open.Kind != MediumKind::FloppyDevice || FloppyStillInserted(state));
        if (!same) CloseMedium(open);
    }
    if (open.Descriptor < 0) {
        const uint8_t status = OpenFor(use, formatSectors, path, open);
        if (status != StatusOk && open.RefusedBusy && forWriting) return ExplainRefusedOpen(path);
        if (status != StatusOk) return status;
        if (open.Kind == MediumKind::FloppyDevice) {
            // Where the drive cannot be asked, the driver's record as it
            // stands; without even that, a diskette whose format is set anew.
            if (!PollFloppyChange(open.Descriptor, state.OpenedAt) &&
                !KnownFloppyChange(open.Descriptor, state.OpenedAt))
                state.OpenedAt = {0, true};
            // This open took note of a new diskette itself; it is no change
            // for a later 16h to report.
            state.SeenAt = state.OpenedAt;
            state.ChangeSeen = true;
            // The driver keeps a format set until the diskette changes.
            if (open.Geometry.Sectors == 0 && state.FormatSet.DoneFor(state.OpenedAt.Generation))
                open.Geometry = state.Formatted;
        }
    }
    medium = &open;
    return StatusOk;
}

uint8_t BeyondDriveReach(const char* path, uint16_t track, const FloppyReach& reach) {
    // Only root can let the drive step further.
    char reason[PATH_MAX + 160];
    std::snprintf(reason, sizeof reason,
                  "the drive steps to %u cylinders; as root: floppycontrol -d %s --cylinders %u",
                  unsigned{reach.Cylinders}, path, (track + 1u) * reach.StepsPerTrack);
    return FailMedium(StatusSectorNotFound, reason);
}

// A BIOS request carries no format, and the floppy driver's guess may fall
// short of it: it takes a 10- or 11-sector diskette for a 9-sector one, and
// every diskette for one of 80 tracks. A request past that guess tells the
// driver more, as setting the format by hand would, once for the sectors (the
// request's last) and once for the tracks (as far as the drive steps) of each
// diskette.
uint8_t FitFloppyGeometry(DriveState& state, const char* path, uint16_t track,
                          uint16_t lastSector) {
    Medium& medium = state.Open;
    if (medium.Kind != MediumKind::FloppyDevice) return StatusOk;
    const bool moreSectors = lastSector > medium.Geometry.Sectors;
    // A node of one fixed format leaves its tracks to the transfer's own check.
    const bool moreTracks = track >= medium.Geometry.Tracks && medium.Autodetecting;
    if (!moreSectors && !moreTracks) return StatusOk;
    char reason[PATH_MAX + 160];
    const uint32_t diskette = state.OpenedAt.Generation;
    if (moreSectors) {
        if (!medium.Autodetecting || state.SectorsSet.DoneFor(diskette)) {
            std::snprintf(reason, sizeof reason,
                          "the floppy driver's format for this diskette has %u sectors per track",
                          unsigned{medium.Geometry.Sectors});
            return FailMedium(StatusSectorNotFound, reason);
        }
        const uint8_t status = SetFloppySectors(medium.Descriptor, lastSector);
        if (status != StatusOk) return status;
        state.SectorsSet.MarkFor(diskette);
        // The driver's format is the request's now: a later format sets its own again.
        state.FormatSet = {};
    }
    if (moreTracks) {
        FloppyReach reach;
        uint8_t status = FloppyDriveReach(medium.Descriptor, reach);
        if (status != StatusOk) return status;
        if (track >= reach.Tracks) return BeyondDriveReach(path, track, reach);
        if (state.TracksSet.DoneFor(diskette)) {
            std::snprintf(reason, sizeof reason,
                          "the floppy driver's format for this diskette has %u tracks",
                          unsigned{medium.Geometry.Tracks});
            return FailMedium(StatusSectorNotFound, reason);
        }
        status = SetFloppyTracks(medium.Descriptor, reach.Tracks);
        if (status != StatusOk) return status;
        state.TracksSet.MarkFor(diskette);
        state.FormatSet = {};
    }
    return FloppyGeometry(medium.Descriptor, medium.Geometry);
}

// The medium changed since the run took the drive: the drive's path names
// another file or device, or the floppy driver has seen another diskette.
// Like a BIOS with a change line, the next request hears of it once and the
// one after that meets the new medium, taken afresh.
uint8_t AnswerChange(uint8_t drive) {
    DriveState& state = Drives[drive];
    char reason[64];
    std::snprintf(reason, sizeof reason, "medium changed after track %d was written",
                  static_cast<int>(state.LastTrackWritten));
    const bool written = state.LastTrackWritten >= 0;
    ReleaseHold(state.Hold);
    CloseMedium(state.Open);
    state.LastTrackWritten = -1;
    // The driver forgets a format set once it meets the change.
    state.FormatSet = {};
    // Before anything was written the change takes nothing away.
    return written ? FailMedium(StatusMediaChanged, reason) : StatusMediaChanged;
}

bool PathNamesOtherMedium(uint8_t drive, PathLook& look) {
    const DriveState& state = Drives[drive];
    if (!state.Hold.Taken) return false;
    // A path that names nothing for now is an empty drive, not yet a change.
    const struct stat* now = LookAtPath(DrivePath(drive), look);
    return now != nullptr && OtherMediumThanHeld(*now, state.Hold);
}

// The change flag as it stood when the run took the drive.
bool ChangedAtClaim(const DriveState& state, const FloppyChangeState& now) {
    return state.Hold.Taken && state.ClaimedChanged && now.Generation == state.ClaimedGeneration;
}

bool FloppyChangedSinceClaim(const DriveState& state) {
    FloppyChangeState now;
    return state.Hold.Taken && state.Open.Kind == MediumKind::FloppyDevice &&
           KnownFloppyChange(state.Open.Descriptor, now) &&
           ((now.Changed && !ChangedAtClaim(state, now)) ||
            now.Generation != state.ClaimedGeneration);
}

// Takes the drive before its first write: never over the program's own image
// or data in use, and one run at a time.
uint8_t ClaimForWriting(uint8_t drive) {
    DriveState& state = Drives[drive];
    const char* path = DrivePath(drive);
    Medium& medium = state.Open;
    if (state.Hold.Taken) return StatusOk;
    const uint8_t status = TakeDriveForWriting(path, medium, state.Hold);
    if (status != StatusOk) return status;
    FloppyChangeState now;
    if (medium.Kind == MediumKind::FloppyDevice && KnownFloppyChange(medium.Descriptor, now)) {
        state.ClaimedGeneration = now.Generation;
        state.ClaimedChanged = now.Changed;
    }
    state.LastTrackWritten = -1;
    return StatusOk;
}

// Readies the drive's medium for a request, and takes the drive before the
// first request that changes the medium. A disk change met on the way is the
// answer. look: the request's look at the path, if it has taken one already.
uint8_t ReadyForRequest(uint8_t drive, MediumUse use, Medium*& medium, PathLook look = {},
                        uint16_t formatSectors = 0) {
    DriveState& state = Drives[drive];
    if (PathNamesOtherMedium(drive, look)) return AnswerChange(drive);
    uint8_t status = ReadyMedium(drive, use, formatSectors, look, medium);
    if (status != StatusOk) return status;
    // The path may have come to name another medium after the look above,
    // before it was opened afresh.
    if (state.Hold.Taken && OtherMediumThanHeld(medium->Identity, state.Hold))
        return AnswerChange(drive);
    if (FloppyChangedSinceClaim(state)) return AnswerChange(drive);
    if (use == MediumUse::Reading) return StatusOk;
    status = ClaimForWriting(drive);
    if (status != StatusOk) CloseMedium(*medium);
    return status;
}

// A failed request is met again by a fresh open, which also takes note of a
// diskette changed meanwhile.
uint8_t AnswerFailure(uint8_t drive, uint8_t status) {
    Medium& medium = Drives[drive].Open;
    if (medium.Kind == MediumKind::FloppyDevice) {
        // The driver fails every request once the diskette has gone or been
        // changed; the BIOS calls that a change, and the next request meets
        // the new diskette.
        FloppyChangeState now;
        if (status != StatusWriteProtected && PollFloppyChange(medium.Descriptor, now) &&
            now.Changed && !ChangedAtClaim(Drives[drive], now))
            return AnswerChange(drive);
    }
    CloseMedium(medium);
    return status;
}

uint8_t TransferRequested(const BiosRegisters& registers, bool writing) {
    const uint8_t count = LowByte(registers.AX);
    if (count == 0 || TransferAddress == nullptr) return StatusBadCommand;
    const uint8_t drive = LowByte(registers.DX);
    DriveState& state = Drives[drive];
    Medium* medium = nullptr;
    uint8_t status =
        ReadyForRequest(drive, writing ? MediumUse::Writing : MediumUse::Reading, medium);
    if (status != StatusOk) return status;
    const uint16_t track = HighByte(registers.CX), head = HighByte(registers.DX);
    const uint16_t sector = LowByte(registers.CX);
    status = FitFloppyGeometry(state, DrivePath(drive), track,
                               static_cast<uint16_t>(sector + count - 1));
    if (status == StatusOk)
        status = writing ? WriteMedium(*medium, track, head, sector, count, TransferAddress)
                         : ReadMedium(*medium, track, head, sector, count, TransferAddress);
    if (status != StatusOk) return AnswerFailure(drive, status);
    if (writing && state.Hold.Taken) state.LastTrackWritten = track;
    return StatusOk;
}

// The driver formats with the whole format of the diskette, set once per
// diskette before its first format; a node of one fixed format formats its
// own format only.
uint8_t FormatFloppySide(uint8_t drive, uint16_t track, uint16_t head, uint16_t sectors) {
    DriveState& state = Drives[drive];
    Medium& medium = state.Open;
    const char* path = DrivePath(drive);
    char reason[160];
    if (!medium.Autodetecting) {
        const uint8_t status = FloppyGeometry(medium.Descriptor, medium.Geometry);
        if (status != StatusOk) return status;
        if (medium.Geometry.Sectors != sectors) {
            std::snprintf(reason, sizeof reason, "the drive's node formats %u sectors per track",
                          unsigned{medium.Geometry.Sectors});
            return FailMedium(StatusSectorNotFound, reason);
        }
    } else if (!state.FormatSet.DoneFor(state.OpenedAt.Generation) || state.OpenedAt.Changed ||
               medium.Geometry.Sectors != sectors) {
        const uint8_t status = SetWholeFloppyFormat(medium.Descriptor, sectors, medium.Geometry);
        if (status != StatusOk) return status;
        state.Formatted = medium.Geometry;
        state.FormatSet.MarkFor(state.OpenedAt.Generation);
    }
    if (track >= medium.Geometry.Tracks)
        return BeyondDriveReach(path, track, {medium.Geometry.Tracks, 1, medium.Geometry.Tracks});
    if (head >= medium.Geometry.Sides)
        return FailMedium(StatusSectorNotFound, "the drive has two heads");
    const uint8_t status = FormatFloppyTrack(medium.Descriptor, track, head);
    if (status != StatusOk) return status;
    // The end of the format lets the driver take note of the diskette, as an
    // ordinary open would: no change for this program to report. A diskette
    // changed before it would have failed the format, the driver's format
    // dropped.
    FloppyChangeState now;
    if (KnownFloppyChange(medium.Descriptor, now)) {
        state.OpenedAt = now;
        state.SeenAt = now;
        state.ChangeSeen = true;
        state.ClaimedGeneration = now.Generation;
        state.ClaimedChanged = now.Changed;
        state.FormatSet.MarkFor(now.Generation);
    }
    return StatusOk;
}

// Function 05h: sectors sectors on the side, laid out as a PC formats them.
uint8_t FormatRequested(const BiosRegisters& registers) {
    const uint8_t sectors = LowByte(registers.AX);
    const uint8_t drive = LowByte(registers.DX);
    const uint16_t track = HighByte(registers.CX), head = HighByte(registers.DX);
    if (sectors == 0 || TransferAddress == nullptr) return StatusBadCommand;
    if (!StandardSectorIds(TransferAddress, track, head, sectors))
        return FailMedium(StatusBadCommand,
                          "a side is formatted here only as sectors 1 to N of 512 bytes");
    char reason[96];
    if (!FitsTheTrack(sectors)) {
        std::snprintf(reason, sizeof reason, "%u sectors fit no track a PC controller formats",
                      unsigned{sectors});
        return FailMedium(StatusBadSectorCount, reason);
    }
    const char* path = DrivePath(drive);
    PathLook look;
    const struct stat* info = LookAtPath(path, look);
    // Nothing is opened on a drive that cannot format.
    if (info != nullptr && S_ISBLK(info->st_mode) && !IsFloppy(*info))
        return BlockDeviceCannotFormat();
    Medium* medium = nullptr;
    uint8_t status = ReadyForRequest(drive, MediumUse::Formatting, medium, look, sectors);
    if (status != StatusOk) return status;
    status = medium->Kind == MediumKind::ImageFile
                 ? FormatImageSide(*medium, path, track, head, sectors)
                 : FormatFloppySide(drive, track, head, sectors);
    if (status == StatusOk) return StatusOk;
    // The driver's format answers an empty drive and a write-protected
    // diskette as such, whatever its record of changes says. Before the
    // first written side the drive is let go, as if never taken: the
    // diskette put in next is the run's.
    if (status == StatusNotReady || status == StatusWriteProtected) {
        if (Drives[drive].LastTrackWritten < 0) ReleaseHold(Drives[drive].Hold);
        CloseMedium(*medium);
        return status;
    }
    return AnswerFailure(drive, status);
}

// The driver notes a change when the drive's change line says so or when an
// open meets a new diskette. Like a BIOS that seeks to clear the change line,
// an ordinary open acknowledges the change once it has been reported.
bool ChangedSinceLastAsked(uint8_t drive) {
    DriveState& state = Drives[drive];
    const char* path = DrivePath(drive);
    FloppyChangeState now;
    if (!PollFloppyChange(path, now)) return false;
    const bool changed =
        now.Changed || (state.ChangeSeen && now.Generation != state.SeenAt.Generation);
    if (changed) {
        const int descriptor = RetryInterrupted([&] { return open(path, O_RDONLY | O_CLOEXEC); });
        if (descriptor >= 0) close(descriptor);
        PollFloppyChange(path, now);
    }
    state.SeenAt = now;
    state.ChangeSeen = true;
    return changed;
}

// Notes the status of a request on the drive, for 01h, and sends its reason
// to standard error: the screen shows the status alone.
uint8_t Answered(uint8_t drive, uint8_t status) {
    LastStatus[drive] = status;
    if (status == StatusOk)
        ForgetDriveReasons(drive);
    else if (MediumFailure()[0] != 0)
        ReportDriveReason(drive, DrivePath(drive), MediumFailure());
    return status;
}

} // namespace

void RaiseDiskInterrupt(BiosRegisters& registers) {
    const uint8_t function = HighByte(registers.AX);
    const uint8_t drive = LowByte(registers.DX);
    if (drive >= DriveCount) {
        if (function == WriteDiskSectors || function == ReadDiskSectors) registers.AX = 0;
        AnswerStatus(registers, StatusBadCommand);
        return;
    }
    ForgetMediumFailure();
    // Until the run has taken the drive (its first write), Ctrl-C ends the
    // program even inside a call that waits for good: a look at a path on a
    // file system whose server has stopped.
    const BreakWatch watch(!Drives[drive].Hold.Taken && function != GetDiskStatus);
    switch (function) {
    case GetDiskStatus:
        // Only AH: the status of the last operation, which this query leaves as it was.
        AnswerStatus(registers, LastStatus[drive]);
        break;
    case ReadDiskSectors:
    case WriteDiskSectors: {
        const uint8_t count = LowByte(registers.AX);
        const uint8_t status =
            Answered(drive, TransferRequested(registers, function == WriteDiskSectors));
        registers.AX = status == StatusOk ? MakeWord(StatusOk, count) : MakeWord(status, 0);
        SetCarry(registers, status != StatusOk);
        break;
    }
    case FormatDiskTrack:
        AnswerStatus(registers, Answered(drive, FormatRequested(registers)));
        break;
    case GetDiskType:
        SetAH(registers,
              IsFloppyDevice(DrivePath(drive)) ? DiskTypeChangeLine : DiskTypeNoChangeLine);
        SetCarry(registers, false);
        break;
    case DetectDiskChange:
        AnswerStatus(registers, ChangedSinceLastAsked(drive) ? StatusMediaChanged : StatusOk);
        break;
    default:
        LastStatus[drive] = StatusBadCommand;
        AnswerStatus(registers, StatusBadCommand);
        break;
    }
}

// The host's drives take their geometry from the medium and the request.
void SetDisketteFormat(uint8_t) {}

void SetTransferAddress(BiosRegisters&, const uint8_t* buffer) {
    // The same buffer serves reads, as ES:BX does on a PC.
    TransferAddress = const_cast<uint8_t*>(buffer);
}
