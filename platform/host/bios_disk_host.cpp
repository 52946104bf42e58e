// Stand-in for the PC BIOS diskette service on a POSIX host. The drive table
// is two paths from the environment, the host's cabling.
#include "platform/bios_disk.h"
#include "platform/host/floppy_media_host.h"
#include <cstdlib>
#include <sys/stat.h>

namespace {

constexpr uint8_t GetStatus = 0x01;
constexpr uint8_t WriteSectors = 0x03;
constexpr uint8_t GetDiskType = 0x15;
constexpr uint8_t DetectChange = 0x16;

constexpr uint8_t DiskTypeNoChangeLine = 0x01;
constexpr uint8_t DiskTypeChangeLine = 0x02;
constexpr uint8_t DriveCount = 2;

uint8_t LastStatus[DriveCount];
// The host has no segments to put into ES:BX, so the buffer is kept here.
const uint8_t* TransferAddress;

const char* DrivePath(uint8_t drive) {
    const char* path = std::getenv(drive == 0 ? "KESTRIN_DRIVE_A" : "KESTRIN_DRIVE_B");
    if (path != nullptr) return path;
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

// An image file stays open from one write to the next while its path still
// names the same file, unchanged in size and mode; anything else is opened
// anew for every write, so a diskette swapped between calls is the one written.
struct KeptMedium {
    Medium Open;
    struct stat Identity;
};
KeptMedium KeptOpen[DriveCount];

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mode == b.st_mode;
}

uint8_t WriteRequested(const BiosRegisters& registers) {
    const uint8_t count = LowByte(registers.AX);
    if (count == 0 || TransferAddress == nullptr) return StatusBadCommand;
    const uint8_t drive = LowByte(registers.DX);
    const char* path = DrivePath(drive);
    KeptMedium& kept = KeptOpen[drive];
    struct stat identity;
    const bool found = stat(path, &identity) == 0;
    if (kept.Open.Descriptor >= 0 && !(found && SameFile(identity, kept.Identity)))
        CloseMedium(kept.Open);

    Medium medium = kept.Open;
    if (medium.Descriptor < 0) {
        const uint8_t status = OpenMedium(path, medium);
        if (status != StatusOk) return status;
    }
    const uint8_t status = WriteMedium(medium, HighByte(registers.CX), HighByte(registers.DX),
                                       LowByte(registers.CX), count, TransferAddress);
    if (status == StatusOk && medium.Kind == MediumKind::ImageFile && found) {
        kept.Open = medium;
        kept.Identity = identity;
    } else {
        CloseMedium(medium);
        kept.Open = Medium{};
    }
    return status;
}

} // namespace

void RaiseDiskInterrupt(BiosRegisters& registers) {
    const uint8_t function = HighByte(registers.AX);
    const uint8_t drive = LowByte(registers.DX);
    if (drive >= DriveCount) {
        if (function == WriteSectors) registers.AX = 0;
        AnswerStatus(registers, StatusBadCommand);
        return;
    }
    switch (function) {
    case GetStatus:
        // Only AH: the status of the last operation, which this query leaves as it was.
        AnswerStatus(registers, LastStatus[drive]);
        break;
    case WriteSectors: {
        const uint8_t count = LowByte(registers.AX);
        const uint8_t status = WriteRequested(registers);
        LastStatus[drive] = status;
        registers.AX = status == StatusOk ? MakeWord(StatusOk, count) : MakeWord(status, 0);
        SetCarry(registers, status != StatusOk);
        break;
    }
    case GetDiskType:
        SetAH(registers,
              IsFloppyDevice(DrivePath(drive)) ? DiskTypeChangeLine : DiskTypeNoChangeLine);
        SetCarry(registers, false);
        break;
    case DetectChange:
        AnswerStatus(registers, FloppyChanged(DrivePath(drive)) ? StatusMediaChanged : StatusOk);
        break;
    default:
        LastStatus[drive] = StatusBadCommand;
        AnswerStatus(registers, StatusBadCommand);
        break;
    }
}

void SetTransferAddress(BiosRegisters&, const uint8_t* buffer) {
    TransferAddress = buffer;
}
