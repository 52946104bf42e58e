// A link-time fake of the system calls below the host's diskette stand-in:
// open, close, stat, fstat, pread, pwrite, flock and the floppy driver's
// ioctls, for paths the test names and the descriptors opened on them. Every
// other path and descriptor goes through to the C library untouched.
//
// A fake floppy drive behaves as the kernel's floppy driver does: the drive's
// change line rises when a diskette goes in or out; a request meeting it
// fails (EIO) and raises the driver's change flag; an ordinary open then
// takes the new diskette (the generation goes up, the flag falls, the format
// is guessed anew), while an open with O_NONBLOCK looks without touching it.
// The driver keeps the cylinder it last read or wrote in a buffer and answers
// reads of it from there until FDFLUSH (which needs write access), a new diskette
// or a new format.
//
// Its format ioctls behave as the kernel's: FDFMTBEG refuses an empty drive
// and a write-protected diskette (EROFS); FDFMTTRK refuses a drive with a
// second open (EBUSY) and a side outside the format last set or a format
// without a format gap (EINVAL), and fills the side with F6h; FDFMTEND
// empties the track buffer and takes note of the diskette as an ordinary open
// would. A blank diskette has no format to find: an ordinary open fails
// (ENXIO), FDGETPRM answers ENODEV until a format is set, and a transfer on a
// side that was never formatted fails (EIO).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace FakeDevices {

using Bytes = std::vector<uint8_t>;

struct DisketteFormat {
    uint16_t Tracks;
    uint16_t Heads;
    uint16_t Sectors;
    uint32_t Size() const { return uint32_t{Tracks} * Heads * Sectors * 512; }
};

// Forgets every fake path; descriptors still open on them fail from now on.
void Reset();

// A floppy drive's node (the driver's block major) at path: minor 0 is the
// node that guesses each diskette's format. The drive steps driveTracks
// tracks. It starts empty, with the change flag set as after boot.
void AddFloppyDrive(const std::string& path, unsigned minor = 0, uint16_t driveTracks = 83);
// A diskette of that format, every byte fill, goes in; the driver will take it
// for guessed (its own format when guessed.Sectors is 0).
void InsertDiskette(const std::string& path, DisketteFormat format, uint8_t fill,
                    bool writeProtected = false, DisketteFormat guessed = {0, 0, 0});
// A diskette that was never formatted goes in, with room for format.
void InsertBlankDiskette(const std::string& path, DisketteFormat format,
                         bool writeProtected = false);
void RemoveDiskette(const std::string& path);
// The medium's bytes replaced in place, as no program sees it happen.
void SetContents(const std::string& path, const Bytes& contents);

// A regular file of these bytes; a new one at the same path is another file.
void AddImageFile(const std::string& path, const Bytes& contents, mode_t mode = 0644);
// A block device of another driver (a USB floppy drive, say) holding these
// bytes, with that logical block size: a transfer of a descriptor opened
// with O_DIRECT whose offset, length or memory is not aligned to it fails
// with EINVAL, and a short transfer there moves whole blocks. A new one at
// the same path is another device.
void AddBlockDevice(const std::string& path, const Bytes& contents, uint32_t logicalBlock = 512,
                    bool readOnly = false);

// Faults of the medium at path.
// A diskette that takes every write and keeps none: only the driver's track
// buffer holds what was written, until FDFLUSH or the next cylinder.
void KeepNothing(const std::string& path);
// Every pread and pwrite moves at most most bytes.
void LimitTransfers(const std::string& path, size_t most);
// The medium ends at offset: a transfer moves the bytes before it, then 0.
void EndMediumAt(const std::string& path, uint64_t offset);
// A pwrite (or pread) that would touch offset fails with error, times times
// (-1: always).
void FailWritesAt(const std::string& path, uint64_t offset, int error, int times = -1);
void FailReadsAt(const std::string& path, uint64_t offset, int error, int times = -1);
// Every ioctl of that request on the path fails with error.
void FailIoctl(const std::string& path, unsigned long request, int error);

// From now on /proc lists no process, so that a look for other programs
// that hold or write a drive finds none and costs nothing.
void HideProcesses(bool hide);

// What the program did, in order.
struct Call {
    std::string Name; // "open", "close", "pread", "pwrite", "ioctl", "flock"
    std::string Path;
    int Descriptor;
    int Flags;             // open: its flags; flock: its operation
    unsigned long Request; // ioctl
    uint64_t Offset;       // pread, pwrite
    size_t Length;         // pread, pwrite
    int Result;
};
const std::vector<Call>& Calls();
void ClearCalls();
// The calls of that name, in order.
std::vector<Call> CallsNamed(const std::string& name);

// The medium's bytes: the diskette in the drive (empty without one) or the file.
const Bytes& Contents(const std::string& path);
// Descriptors open on the path now.
size_t OpenDescriptors(const std::string& path);
// The sectors per track and tracks the driver now assumes for the diskette.
DisketteFormat AssumedFormat(const std::string& path);
// The rest of the format last set, as the driver keeps it.
struct DriverFormat {
    unsigned Size, Stretch;
    uint8_t Gap, Rate, Spec1, FormatGap;
};
DriverFormat AssumedParameters(const std::string& path);
// Each track side formatted on the drive, in order, with the format's
// sectors per track and format gap.
struct SideFormatted {
    uint16_t Track, Head, Sectors;
    uint8_t FormatGap;
    bool operator==(const SideFormatted&) const = default;
};
std::vector<SideFormatted> SidesFormatted(const std::string& path);

} // namespace FakeDevices
