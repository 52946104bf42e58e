// The host's diskette service (its INT 13h handler, functions 01h, 02h, 03h,
// 05h, 15h and 16h) over the fake of the system calls and floppy ioctls below it,
// judged by a model of its own. The input chooses drive A:'s medium (an
// image file of some size, a floppy drive's node with its diskette, its
// driver's guess and the drive's reach, or another block device with its
// size and logical block), then a script of requests and events: a diskette
// taken out or put in, the path made to name another medium, a write or
// read that fails with an errno at an offset, an ioctl that fails, a medium
// that ends early, short transfers, a diskette that keeps nothing.
//
// After each request: the registers as a BIOS answers (status, AL, carry);
// every byte of the medium outside the request's sectors as it was, the
// request's own as written or, after a failure, as they were or as written;
// a read that succeeds brings what the medium holds, and nothing beyond its
// sectors; a format that succeeds leaves its side filled with F6h; at most one reason line, none
// after a success or for a reason already told since the drive's last success. While the script has
// not changed the medium underneath, the model also names the status and reason.
#include "fuzz/diskette_layer_model.h"
#include "platform/bios_disk.h"
#include "support/fake_devices.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using FakeDevices::Bytes;

namespace {

const std::string PathA = "/fuzz/drive-a";
const std::string PathB = "/fuzz/drive-b"; // names nothing: an empty drive table entry
constexpr uint32_t MostSectors = 255;
constexpr size_t Guard = 512;
constexpr uint8_t GuardByte = 0xA7;

// ---- the reason channel, standard error, caught while a request runs ----

bool Catching = false;
std::string Caught;

[[noreturn]] void Finding(const std::string& what) {
    Catching = false;
    std::fprintf(stderr, "finding: %s\n", what.c_str());
    std::abort();
}

// ---- the input ----

class Script {
public:
    Script(const uint8_t* data, size_t size) : Data(data), Size(size) {}
    bool Ended() const { return At >= Size; }
    uint8_t Next() { return At < Size ? Data[At++] : 0; }

private:
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;
};

constexpr int Errors[] = {EIO, EPERM, EACCES, EROFS, ENOSPC, ENXIO, ENOMEDIUM, ENODEV, EINVAL};
constexpr unsigned long IoctlRequests[] = {FDGETPRM,     FDSETPRM,    FDFLUSH,      FDPOLLDRVSTAT,
                                           FDGETDRVSTAT, FDGETDRVPRM, BLKGETSIZE64, BLKROGET};
constexpr uint16_t SectorChoices[] = {9, 10, 11, 18};

// Sizes of every geometry the table takes, and three it does not.
uint64_t SizeOfChoice(uint8_t choice) {
    const unsigned index = choice % 43;
    if (index == 40) return 0;
    if (index == 41) return 737280 + 512;
    if (index == 42) return 1;
    const unsigned tracks = 80 + index % 5;
    const unsigned sides = 1 + (index / 5) % 2;
    const unsigned sectors = SectorChoices[index / 10];
    return uint64_t{tracks} * sides * sectors * 512;
}

int ErrorOf(uint8_t choice) {
    return Errors[choice % (sizeof Errors / sizeof Errors[0])];
}

// Each sector of its own byte, so that a sector written to the wrong place shows.
Bytes Filled(uint64_t size, uint8_t fill) {
    Bytes bytes(size);
    for (uint64_t at = 0; at < size; at += 512)
        std::memset(bytes.data() + at, static_cast<uint8_t>(fill + at / 512),
                    size - at < 512 ? size - at : 512);
    return bytes;
}

// ---- the model's state ----

struct Fault {
    uint64_t At = 0;
    int Error = 0;
    int Times = 0; // -1: always
    bool Hits(uint64_t start, uint64_t length) const {
        return Times != 0 && At >= start && At < start + length;
    }
    void Spend() {
        if (Times > 0) --Times;
    }
};

enum class Descriptor { Closed, ReadOnly, ReadWrite };

struct Drive {
    LayerMedium Kind = LayerMedium::ImageFile;
    Bytes Contents;       // what the medium holds: for a floppy drive, its diskette
    bool Writable = true; // a file's write bit; a device's read-only flag cleared
    uint32_t LogicalBlock = 512;
    // A floppy drive.
    bool Fixed = false; // a node of one format, as against the guessing one
    uint16_t DriveTracks = 83;
    bool Present = false;
    bool KeepsNothing = false;
    bool SectorsSet = false, TracksSet = false;
    // The format the driver takes the diskette for: its guess, and what the
    // service told it since.
    LayerGeometry Assumed;
    // What the script did to it.
    Fault WriteFault, ReadFault;
    uint64_t EndsAt = UINT64_MAX;
    size_t MostPerTransfer = 0;
    // The medium is still the one the script began with, and nothing
    // ioctls answer was made to fail: the model names each answer.
    bool Steady = true;
    // An ioctl was made to fail: the driver's record of changes may be out of reach.
    bool IoctlsFail = false;
    bool Claimed = false;
    Descriptor Open = Descriptor::Closed;
    // An image file's geometry as a format of other sectors per track made
    // it, until the file is opened again; no sectors: the size's own.
    uint16_t FormatSectors = 0;
    // 16h: a diskette taken out or put in (or the drive as it boots) since
    // the last 16h, with no request between.
    bool ChangeUnasked = true;
    bool LastWas16h = false;
    uint8_t LastStatus = 0;
    std::set<std::string> ReasonsTold;
};

Drive A;
uint8_t LastStatusB;
std::set<std::string> ReasonsToldB;

std::string ReasonLine(uint8_t drive, const std::string& path, const std::string& reason) {
    return std::string("kestrin: drive ") + static_cast<char>('A' + drive) + ": " + path + ": " +
           reason + "\n";
}

// Puts A's contents at its path as what A is, a file or a block device,
// with no fault pending on it.
void PutFileOrDevice() {
    if (A.Kind == LayerMedium::ImageFile)
        FakeDevices::AddImageFile(PathA, A.Contents, A.Writable ? 0644 : 0444);
    else
        FakeDevices::AddBlockDevice(PathA, A.Contents, A.LogicalBlock, !A.Writable);
}

void SetUpMedium(Script& in) {
    A = Drive{};
    const uint8_t kind = in.Next() % 4;
    setenv("KESTRIN_DRIVE_A", PathA.c_str(), 1);
    if (kind == 3) {
        // A path that names neither a file nor a block device.
        A.Kind = LayerMedium::Other;
        setenv("KESTRIN_DRIVE_A", (in.Next() & 1) != 0 ? "/dev/null" : "/", 1);
        return;
    }
    if (kind == 0) {
        A.Kind = LayerMedium::ImageFile;
        const uint64_t size = SizeOfChoice(in.Next());
        A.Contents = Filled(size, in.Next());
        A.Writable = (in.Next() & 1) == 0;
        PutFileOrDevice();
    } else if (kind == 1) {
        A.Kind = LayerMedium::Floppy;
        const uint8_t node = in.Next();
        A.Fixed = (node & 1) != 0;
        A.DriveTracks = static_cast<uint16_t>(80 + in.Next() % 5);
        FakeDevices::AddFloppyDrive(PathA, A.Fixed ? 4u * (1 + (node >> 1) % 31) : 0u,
                                    A.DriveTracks);
        const uint8_t state = in.Next();
        const uint8_t format = in.Next();
        const uint8_t fill = in.Next();
        const FakeDevices::DisketteFormat own{static_cast<uint16_t>(80 + format % 5),
                                              static_cast<uint16_t>(1 + (format >> 3) % 2),
                                              SectorChoices[(format >> 4) % 4]};
        // The driver takes every diskette for one of 80 tracks, and may take
        // a 10- or 11-sector one for one of 9, as it does on a real drive.
        const bool guessedLess = (state & 8) != 0;
        const FakeDevices::DisketteFormat guess{80, own.Heads,
                                                guessedLess ? uint16_t{9} : own.Sectors};
        if ((state & 1) == 0) {
            A.Present = true;
            A.Assumed = {guess.Tracks, guess.Heads, guess.Sectors};
            A.Contents = Filled(own.Size(), fill);
            FakeDevices::InsertDiskette(PathA, own, 0, (state & 2) != 0, guess);
            FakeDevices::SetContents(PathA, A.Contents);
            A.Writable = (state & 2) == 0;
        }
        if ((state & 4) != 0) {
            A.KeepsNothing = true;
            FakeDevices::KeepNothing(PathA);
        }
    } else {
        A.Kind = LayerMedium::BlockDevice;
        const uint64_t size = SizeOfChoice(in.Next());
        const uint8_t shape = in.Next();
        A.LogicalBlock = 512u << (shape & 3);
        A.Writable = (shape & 4) == 0;
        A.Contents = Filled(size, in.Next());
        PutFileOrDevice();
    }
}

// ---- one request ----

struct Request {
    uint8_t Function;
    uint8_t Drive;
    uint8_t Track, Head, Sector, Count;
    uint8_t AL;
};

// DISKETTE_LAYER_SHOW=1 shows each request and its answer, for reading a seed.
bool Showing() {
    static const bool show = std::getenv("DISKETTE_LAYER_SHOW") != nullptr;
    return show;
}

void Show(const Request& request, const BiosRegisters& out, const char* model) {
    if (!Showing()) return;
    for (const FakeDevices::Call& call : FakeDevices::Calls())
        std::fprintf(stderr, "  %s %lX %llu+%zu -> %d\n", call.Name.c_str(), call.Request,
                     static_cast<unsigned long long>(call.Offset), call.Length, call.Result);
    FakeDevices::ClearCalls();
    std::fprintf(stderr, "%02Xh drive %02X CHS %u/%u/%u count %u: AX=%04X %s [%s]%s%s",
                 request.Function, request.Drive, request.Track, request.Head, request.Sector,
                 request.Count, out.AX, (out.Flags & CarryFlag) != 0 ? "carry" : "clear", model,
                 Caught.empty() ? "" : " ", Caught.empty() ? "\n" : Caught.c_str());
}

BiosRegisters Raise(const Request& request, uint8_t* buffer) {
    BiosRegisters registers{};
    registers.AX =
        MakeWord(request.Function, request.Function == GetDiskStatus ? request.AL : request.Count);
    registers.CX = MakeWord(request.Track, request.Sector);
    registers.DX = MakeWord(request.Head, request.Drive);
    registers.Flags = 0x0202;
    SetTransferAddress(registers, buffer);
    Caught.clear();
    Catching = true;
    RaiseDiskInterrupt(registers);
    Catching = false;
    return registers;
}

// What the model knows the answer is; Known false where the script has
// changed the medium underneath and only the checks of every answer apply.
struct Expected {
    bool Known = false;
    uint8_t Status = 0;
    std::string Reason; // "" for none
};

Expected Fails(uint8_t status, const std::string& reason) {
    return {true, status, reason};
}

const Expected Succeeds{true, 0, ""};
const Expected Unknown{false, 0, ""};

LayerGeometry FloppyFormat() {
    if (A.Steady) return A.Assumed;
    // The script changed the diskette: what the driver has now.
    const FakeDevices::DisketteFormat format = FakeDevices::AssumedFormat(PathA);
    return {format.Tracks, format.Heads, format.Sectors};
}

// The geometry requests of a file or block device are taken in.
bool SizedGeometry(LayerGeometry& geometry) {
    if (A.FormatSectors != 0)
        return LayerGeometryOfSize(A.Contents.size(), geometry, A.FormatSectors);
    return LayerGeometryOfSize(A.Contents.size(), geometry);
}

// The transfer itself, once the medium is open and its geometry known.
Expected Transfer(const Request& request, const LayerGeometry& geometry, bool writing) {
    if (!geometry.Holds(request.Track, request.Head, request.Sector, request.Count))
        return Fails(0x04, LayerOutsideReason(geometry));
    const uint64_t start = geometry.Offset(request.Track, request.Head, request.Sector);
    const uint64_t length = uint64_t{request.Count} * 512;
    if (A.Kind == LayerMedium::BlockDevice && A.LogicalBlock > 512 &&
        (start % A.LogicalBlock != 0 || length % A.LogicalBlock != 0)) {
        return writing ? Fails(LayerWriteStatus(EINVAL, A.Kind), std::strerror(EINVAL))
                       : Fails(LayerReadStatus(EINVAL), std::strerror(EINVAL));
    }
    Fault& fault = writing ? A.WriteFault : A.ReadFault;
    if (fault.Hits(start, length)) {
        fault.Spend();
        return writing ? Fails(LayerWriteStatus(fault.Error, A.Kind), std::strerror(fault.Error))
                       : Fails(LayerReadStatus(fault.Error), std::strerror(fault.Error));
    }
    uint64_t end = A.Contents.size() < A.EndsAt ? A.Contents.size() : A.EndsAt;
    if (A.Kind == LayerMedium::Floppy) {
        const uint64_t assumed =
            uint64_t{geometry.Tracks} * geometry.Sides * geometry.Sectors * 512;
        if (assumed < end) end = assumed;
    }
    if (start + length > end) return Fails(writing ? 0xCC : 0x04, LayerEndedReason);
    return Succeeds;
}

// The floppy driver told a format past its guess, as a request needs it.
Expected FitFloppy(const Request& request, LayerGeometry& geometry) {
    const unsigned lastSector = request.Sector + request.Count - 1u;
    const bool moreSectors = lastSector > geometry.Sectors;
    const bool moreTracks = request.Track >= geometry.Tracks && !A.Fixed;
    if (!moreSectors && !moreTracks) return Succeeds;
    // Only a descriptor open for writing may tell the driver a format.
    if (A.Open != Descriptor::ReadWrite) return Unknown;
    char reason[200];
    if (moreSectors) {
        if (A.Fixed || A.SectorsSet) {
            std::snprintf(reason, sizeof reason,
                          "the floppy driver's format for this diskette has %u sectors per track",
                          unsigned{geometry.Sectors});
            return Fails(0x04, reason);
        }
        if (lastSector > 255) return Unknown;
        A.SectorsSet = true;
        geometry.Sectors = A.Assumed.Sectors = static_cast<uint16_t>(lastSector);
    }
    if (moreTracks) {
        if (request.Track >= A.DriveTracks) {
            std::snprintf(reason, sizeof reason,
                          "the drive steps to %u cylinders; as root: floppycontrol -d %s "
                          "--cylinders %u",
                          unsigned{A.DriveTracks}, PathA.c_str(), request.Track + 1u);
            return Fails(0x04, reason);
        }
        if (A.TracksSet) {
            std::snprintf(reason, sizeof reason,
                          "the floppy driver's format for this diskette has %u tracks",
                          unsigned{geometry.Tracks});
            return Fails(0x04, reason);
        }
        A.TracksSet = true;
        geometry.Tracks = A.Assumed.Tracks = A.DriveTracks;
    }
    return Succeeds;
}

// The answer to a read or write of drive A: while the medium is the one the
// script began with; the descriptor the service holds is followed along.
constexpr const char* NoMediumReason = "neither a regular file nor a block device";

Expected ExpectTransfer(const Request& request, bool writing) {
    if (request.Count == 0) return Fails(0x01, "");
    if (A.Kind == LayerMedium::Other) return Fails(0x0C, NoMediumReason);
    if (!A.Steady) return Unknown;
    const bool reopen = A.Open == Descriptor::Closed || (writing && A.Open == Descriptor::ReadOnly);
    if (writing && !A.Writable) {
        if (A.Kind == LayerMedium::ImageFile) return Fails(0x03, LayerNoWriteBitReason);
        if (A.Kind == LayerMedium::Floppy && A.Present) return Fails(0x03, std::strerror(EROFS));
    }
    if (A.Kind == LayerMedium::Floppy && !A.Present) return Fails(0x80, std::strerror(ENXIO));
    if (writing && A.Kind == LayerMedium::BlockDevice && !A.Writable && reopen)
        return Fails(0x03, LayerReadOnlyDeviceReason);
    LayerGeometry geometry;
    if (A.Kind == LayerMedium::Floppy)
        geometry = FloppyFormat();
    else if (!(reopen ? LayerGeometryOfSize(A.Contents.size(), geometry) : SizedGeometry(geometry)))
        return Fails(0x0C, LayerUnknownSizeReason(A.Contents.size()));
    if (reopen) {
        // A floppy drive is opened for writing whatever the request, but
        // for a write-protected diskette read.
        const bool both = writing || (A.Kind == LayerMedium::Floppy && A.Writable);
        A.Open = both ? Descriptor::ReadWrite : Descriptor::ReadOnly;
        A.FormatSectors = 0;
    }
    if (writing && !A.Claimed) {
        // A file that begins as an MSA image may be the image itself, seen
        // through another name.
        if (A.Kind == LayerMedium::ImageFile && A.Contents.size() >= 2 && A.Contents[0] == 0x0E &&
            A.Contents[1] == 0x0F)
            return Unknown;
        A.Claimed = true;
    }
    if (A.Kind == LayerMedium::Floppy) {
        const Expected fitted = FitFloppy(request, geometry);
        if (!fitted.Known || fitted.Status != 0) return fitted;
    }
    return Transfer(request, geometry, writing);
}

// CX and DX come back as the request set them, whatever the service.
void CheckKept(const Request& request, const BiosRegisters& out) {
    if (out.CX != MakeWord(request.Track, request.Sector) ||
        out.DX != MakeWord(request.Head, request.Drive))
        Finding("CX or DX changed by the service");
}

void CheckRegisters(const Request& request, const BiosRegisters& out) {
    const uint8_t ah = HighByte(out.AX), al = LowByte(out.AX);
    const bool carry = (out.Flags & CarryFlag) != 0;
    if (carry != (ah != 0)) Finding("the carry does not follow the status");
    CheckKept(request, out);
    const bool transfer =
        request.Function == ReadDiskSectors || request.Function == WriteDiskSectors;
    if (transfer && ah == 0 && al != request.Count)
        Finding("a success that does not count its sectors");
    if (transfer && ah != 0 && al != 0) Finding("a failure that counts sectors done");
}

void CheckReasons(const Request& request, uint8_t drive, uint8_t status, const Expected& expected,
                  std::set<std::string>& told) {
    const bool transfer = request.Function == ReadDiskSectors ||
                          request.Function == WriteDiskSectors ||
                          request.Function == FormatDiskTrack;
    if (!transfer || status == 0) {
        if (!Caught.empty()) Finding("a reason line without a failed transfer: " + Caught);
        if (transfer) told.clear();
        return;
    }
    const std::string path = std::getenv(drive == 0 ? "KESTRIN_DRIVE_A" : "KESTRIN_DRIVE_B");
    const std::string prefix = ReasonLine(drive, path, "");
    if (!Caught.empty()) {
        const std::string head = prefix.substr(0, prefix.size() - 1);
        if (Caught.compare(0, head.size(), head) != 0 || Caught.back() != '\n' ||
            Caught.find('\n') != Caught.size() - 1)
            Finding("a reason line other than one for the drive and its path: " + Caught);
        if (told.count(Caught) != 0) Finding("a reason told twice without a success: " + Caught);
        told.insert(Caught);
    }
    if (expected.Known && expected.Reason.empty() && !Caught.empty())
        Finding("a reason line where there is none to give: " + Caught);
    if (!expected.Known || expected.Reason.empty()) return;
    const std::string line = ReasonLine(drive, path, expected.Reason);
    if (Caught.empty() && told.count(line) == 0) Finding("no reason line for: " + expected.Reason);
    if (!Caught.empty() && Caught != line)
        Finding("the reason line is " + Caught + "where the model has " + line);
}

// Bytes of the medium outside the request's sectors are as they were; its
// own are as written, or after a failure each as it was or as written.
// The geometries a file's request may be taken in: the size's own, and
// where a format of other sectors per track was the last word on the file,
// that one (while the script changes the medium, either may hold).
std::vector<LayerGeometry> Geometries() {
    std::vector<LayerGeometry> all;
    LayerGeometry geometry;
    if (A.Kind == LayerMedium::Floppy) {
        all.push_back(FloppyFormat());
        return all;
    }
    if (A.FormatSectors != 0 && LayerGeometryOfSize(A.Contents.size(), geometry, A.FormatSectors))
        all.push_back(geometry);
    if ((A.FormatSectors == 0 || !A.Steady) && LayerGeometryOfSize(A.Contents.size(), geometry))
        all.push_back(geometry);
    return all;
}

// What is wrong with the medium after a request of these bytes over
// [start, start + length), or nothing.
const char* MediumFault(const Bytes& now, const uint8_t* data, uint8_t status, uint64_t start,
                        uint64_t length) {
    if (start > now.size()) start = now.size();
    if (start + length > now.size()) length = now.size() - start;
    if (!std::equal(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(start),
                    A.Contents.begin()) ||
        !std::equal(now.begin() + static_cast<std::ptrdiff_t>(start + length), now.end(),
                    A.Contents.begin() + static_cast<std::ptrdiff_t>(start + length)))
        return "a byte outside the request's sectors changed";
    for (uint64_t i = start; i < start + length; ++i) {
        const uint8_t written = data[i - start];
        if (A.KeepsNothing) {
            if (now[i] != A.Contents[i]) return "a diskette that keeps nothing kept a byte";
            continue;
        }
        if (status == 0 && now[i] != written) return "a write succeeded but its byte is not there";
        if (now[i] != written && now[i] != A.Contents[i])
            return "a failed write left a byte neither as it was nor as written";
    }
    return nullptr;
}

// Bytes of the medium outside the request's sectors are as they were; its
// own are as written, or after a failure each as it was or as written.
void CheckMedium(const Request& request, const uint8_t* data, uint8_t status, bool writing) {
    const Bytes& now = FakeDevices::Contents(PathA);
    if (now.size() != A.Contents.size()) Finding("the medium changed its size");
    if (!writing) {
        if (MediumFault(now, data, status, 0, 0) != nullptr)
            Finding("a request that writes nothing changed the medium");
        return;
    }
    const char* fault = "a write outside the medium's geometry succeeded";
    bool held = false;
    for (const LayerGeometry& geometry : Geometries()) {
        if (!geometry.Holds(request.Track, request.Head, request.Sector, request.Count)) continue;
        held = true;
        const uint64_t start = geometry.Offset(request.Track, request.Head, request.Sector);
        const uint64_t length = uint64_t{request.Count} * 512;
        fault = MediumFault(now, data, status, start, length);
        if (fault == nullptr) break;
    }
    if (!held && status != 0) fault = MediumFault(now, data, status, 0, 0);
    if (fault != nullptr) Finding(fault);
    std::copy(now.begin(), now.end(), A.Contents.begin());
}

// A read that succeeds brings what the medium holds; no read touches memory
// past its sectors.
void CheckRead(const Request& request, const uint8_t* buffer, uint8_t status) {
    const size_t length = size_t{request.Count} * 512;
    for (size_t i = length; i < length + Guard; ++i)
        if (buffer[i] != GuardByte) Finding("a read wrote past its sectors");
    if (status != 0) return;
    const char* fault = "a read outside the medium's geometry succeeded";
    for (const LayerGeometry& geometry : Geometries()) {
        if (!geometry.Holds(request.Track, request.Head, request.Sector, request.Count)) continue;
        const uint64_t start = geometry.Offset(request.Track, request.Head, request.Sector);
        if (start + length > A.Contents.size()) {
            fault = "a read past the medium's end succeeded";
            continue;
        }
        if (std::memcmp(buffer, A.Contents.data() + start, length) == 0) return;
        fault = "a read brought other bytes than the medium holds";
    }
    Finding(fault);
}

uint8_t Buffer[MostSectors * 512 + Guard];

// Raises a transfer or a format and checks what each of them answers: the
// registers, and the status wherever the model knows it.
BiosRegisters RaiseChecked(const Request& request, const Expected& expected) {
    const BiosRegisters out = Raise(request, Buffer);
    const uint8_t status = HighByte(out.AX);
    char model[8];
    std::snprintf(model, sizeof model, expected.Known ? "%02Xh" : "?", expected.Status);
    Show(request, out, model);
    CheckRegisters(request, out);
    if (expected.Known && status != expected.Status) {
        char text[400];
        std::snprintf(text, sizeof text, "%02Xh: status %02Xh where the model has %02Xh (%s)",
                      request.Function, status, expected.Status, expected.Reason.c_str());
        Finding(text);
    }
    return out;
}

void RunTransfer(const Request& request) {
    const bool writing = request.Function == WriteDiskSectors;
    const size_t length = size_t{request.Count} * 512;
    if (writing) {
        for (size_t i = 0; i < length; ++i)
            Buffer[i] = static_cast<uint8_t>(request.AL + i * 7 + i / 512);
    } else {
        std::memset(Buffer, 0x3C, length);
    }
    std::memset(Buffer + length, GuardByte, Guard);
    Expected expected = Unknown;
    if (request.Drive == 0)
        expected = ExpectTransfer(request, writing);
    else if (request.Drive == 1)
        expected = request.Count == 0 ? Fails(0x01, "") : Fails(0x80, std::strerror(ENOENT));
    else
        expected = Fails(0x01, "");
    const Bytes written(Buffer, Buffer + length);
    const uint8_t status = HighByte(RaiseChecked(request, expected).AX);
    if (request.Drive == 0) {
        // Every failure but that of a request for no sectors lets the medium go.
        if (status != 0 && request.Count != 0) {
            A.Open = Descriptor::Closed;
            A.FormatSectors = 0;
        }
        if (A.Kind == LayerMedium::Floppy && A.Steady && status == 0) {
            const FakeDevices::DisketteFormat now = FakeDevices::AssumedFormat(PathA);
            if (now.Tracks != A.Assumed.Tracks || now.Heads != A.Assumed.Sides ||
                now.Sectors != A.Assumed.Sectors)
                Finding("the floppy driver was told another format than the request needs");
        }
        CheckReasons(request, 0, status, expected, A.ReasonsTold);
        if (A.Kind == LayerMedium::Other && status == 0)
            Finding("a transfer on no medium succeeded");
        if (A.Kind != LayerMedium::Other) CheckMedium(request, written.data(), status, writing);
        if (!writing && A.Kind != LayerMedium::Other) CheckRead(request, Buffer, status);
        A.LastStatus = status;
        A.ChangeUnasked = A.ChangeUnasked && request.Count == 0;
    } else if (request.Drive == 1) {
        CheckReasons(request, 1, status, expected, ReasonsToldB);
        LastStatusB = status;
    }
}

// 05h: the ID fields in the buffer, as a PC lays out a side or with one
// byte changed; the side filled with F6h where the medium formats.
Expected ExpectFormat(const Request& request, bool standard) {
    const uint8_t sectors = request.Count;
    if (request.Drive > 1 || sectors == 0) return Fails(0x01, "");
    if (!standard)
        return Fails(0x01, "a side is formatted here only as sectors 1 to N of 512 bytes");
    const bool fits = (sectors >= 1 && sectors <= 10) || (sectors >= 12 && sectors <= 20);
    if (!fits) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "%u sectors fit no track a PC controller formats",
                      unsigned{sectors});
        return Fails(0x0D, reason);
    }
    if (request.Drive == 1) return Fails(0x80, std::strerror(ENOENT));
    if (A.Kind == LayerMedium::Other) return Fails(0x0C, NoMediumReason);
    if (A.Kind == LayerMedium::BlockDevice)
        return Fails(0x01, "a block device that is no floppy drive formats no track; a USB floppy "
                           "drive formats whole 720 KiB and 1.44 MiB diskettes only (ufiformat): "
                           "format the diskette so and write without /F");
    if (A.Kind == LayerMedium::Floppy || !A.Steady) return Unknown;
    if (!A.Writable) return Fails(0x03, LayerNoWriteBitReason);
    LayerGeometry geometry;
    const bool sized = LayerGeometryOfSize(A.Contents.size(), geometry, sectors);
    if (!sized || request.Head >= geometry.Sides) {
        LayerGeometry now{80, 2, 0};
        LayerGeometryOfSize(A.Contents.size(), now);
        const unsigned sides = !sized || now.Sides > 1 ? now.Sides : 2u;
        const unsigned long long needed = 512ull * now.Tracks * sides * sectors;
        char reason[320];
        std::snprintf(reason, sizeof reason,
                      "a file of %llu bytes holds no diskette of %u sectors per track; one of %u "
                      "tracks and %u sides needs %llu bytes: truncate -s %llu %s",
                      static_cast<unsigned long long>(A.Contents.size()), unsigned{sectors},
                      unsigned{now.Tracks}, sides, needed, needed, PathA.c_str());
        // The open for a format of a size that holds none fails first, and lets go.
        if (!sized) A.Open = Descriptor::Closed;
        return Fails(0x0C, reason);
    }
    if (A.Open == Descriptor::ReadOnly) A.Open = Descriptor::Closed;
    if (A.Open == Descriptor::Closed) A.Open = Descriptor::ReadWrite;
    if (!A.Claimed) {
        if (A.Contents.size() >= 2 && A.Contents[0] == 0x0E && A.Contents[1] == 0x0F)
            return Unknown;
        A.Claimed = true;
    }
    A.FormatSectors = sectors;
    Request side = request;
    side.Sector = 1;
    return Transfer(side, geometry, true);
}

void RunFormat(const Request& request, uint8_t change) {
    const uint8_t sectors = request.Count;
    for (unsigned id = 0; id < sectors; ++id) {
        Buffer[id * 4] = request.Track;
        Buffer[id * 4 + 1] = request.Head;
        Buffer[id * 4 + 2] = static_cast<uint8_t>(id + 1);
        Buffer[id * 4 + 3] = 2;
    }
    const bool standard = sectors == 0 || change < 0x80;
    if (!standard) Buffer[change % (4u * sectors)] ^= static_cast<uint8_t>(1 + change % 7);
    const Expected expected = ExpectFormat(request, standard);
    const size_t before = A.Contents.size();
    const uint8_t status = HighByte(RaiseChecked(request, expected).AX);
    if (request.Drive == 1) {
        CheckReasons(request, 1, status, expected, ReasonsToldB);
        LastStatusB = status;
        return;
    }
    if (request.Drive != 0) return;
    // A format refused for its request alone (01h, 0Dh) touches no medium;
    // every other failure lets it go.
    if (status != 0 && status != 0x01 && status != 0x0D) {
        A.Open = Descriptor::Closed;
        A.FormatSectors = 0;
    }
    CheckReasons(request, 0, status, expected, A.ReasonsTold);
    A.LastStatus = status;
    A.ChangeUnasked = A.ChangeUnasked && status == 0x01;
    if (A.Kind == LayerMedium::ImageFile && status == 0) A.FormatSectors = sectors;
    // The driver's format of a floppy drive is its own from now on.
    if (A.Kind == LayerMedium::Floppy && status != 0x01 && status != 0x0D) A.Steady = false;
    if (A.Kind == LayerMedium::Other) return;
    // What the side is in the geometry the format gave the medium.
    const Bytes& now = FakeDevices::Contents(PathA);
    LayerGeometry geometry;
    bool known = false;
    if (A.Kind == LayerMedium::Floppy) {
        const FakeDevices::DisketteFormat format = FakeDevices::AssumedFormat(PathA);
        geometry = {format.Tracks, format.Heads, format.Sectors};
        known = status == 0;
    } else {
        known = LayerGeometryOfSize(A.Contents.size(), geometry, sectors);
    }
    uint64_t start = 0, length = 0;
    if (known && geometry.Holds(request.Track, request.Head, 1, sectors)) {
        start = geometry.Offset(request.Track, request.Head, 1);
        length = uint64_t{sectors} * 512;
    }
    if (status == 0 && length == 0) Finding("a format outside the medium's geometry succeeded");
    // A blank diskette's driver grows the medium to the format it formats.
    if (now.size() < before || (A.Kind != LayerMedium::Floppy && now.size() != before))
        Finding("the medium changed its size");
    A.Contents.resize(now.size(), 0);
    if (start > now.size()) start = now.size();
    if (start + length > now.size()) length = now.size() - start;
    if (!std::equal(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(start),
                    A.Contents.begin()) ||
        !std::equal(now.begin() + static_cast<std::ptrdiff_t>(start + length),
                    now.begin() + static_cast<std::ptrdiff_t>(
                                      before > start + length ? before : start + length),
                    A.Contents.begin() + static_cast<std::ptrdiff_t>(start + length))) {
        uint64_t at = 0;
        while (at < before && now[at] == A.Contents[at]) ++at;
        Finding("a format changed a byte outside its side, first at offset " + std::to_string(at) +
                " (side at " + std::to_string(start) + ")");
    }
    for (uint64_t i = start; i < start + length; ++i) {
        if (A.KeepsNothing) break;
        if (status == 0 && now[i] != 0xF6) Finding("a format succeeded but its side is not F6h");
        if (now[i] != 0xF6 && now[i] != A.Contents[i])
            Finding("a failed format left a byte neither as it was nor F6h");
    }
    std::copy(now.begin(), now.end(), A.Contents.begin());
}

void RunQuery(const Request& request) {
    const BiosRegisters out = Raise(request, nullptr);
    Show(request, out, "-");
    const uint8_t ah = HighByte(out.AX), al = LowByte(out.AX);
    const bool carry = (out.Flags & CarryFlag) != 0;
    CheckKept(request, out);
    if (!Caught.empty()) Finding("a reason line for a query: " + Caught);
    if (request.Drive > 1) {
        if (ah != 0x01 || !carry) Finding("a query of no drive not answered 01h");
        return;
    }
    const bool floppy = request.Drive == 0 && A.Kind == LayerMedium::Floppy;
    switch (request.Function) {
    case GetDiskStatus: {
        const uint8_t last = request.Drive == 0 ? A.LastStatus : LastStatusB;
        if (ah != last || carry != (last != 0) || al != request.AL)
            Finding("01h does not answer the drive's last status in AH alone");
        break;
    }
    case GetDiskType:
        if (ah != (floppy ? 0x02 : 0x01) || carry || al != 0)
            Finding("15h answers another drive type than the medium's");
        break;
    case DetectDiskChange:
        if (carry != (ah != 0) || (ah != 0 && ah != 0x06))
            Finding("16h answers other than 00h or 06h");
        if (!floppy && ah != 0) Finding("a change reported on a drive that has no change line");
        if (floppy && !A.IoctlsFail && A.ChangeUnasked && ah != 0x06)
            Finding("a diskette change not reported by 16h");
        if (floppy && !A.IoctlsFail && A.LastWas16h && !A.ChangeUnasked && A.Present && ah != 0)
            Finding("16h reports a change twice");
        if (request.Drive == 0) {
            // An empty drive goes on reporting a change: nothing takes it.
            A.ChangeUnasked = floppy && !A.Present;
        }
        break;
    default:
        if (ah != 0x01 || !carry) Finding("an unknown function not answered 01h");
        if (request.Drive == 0) A.LastStatus = 0x01;
        if (request.Drive == 1) LastStatusB = 0x01;
        break;
    }
}

// ---- the events ----

void Event(uint8_t kind, Script& in) {
    if (A.Kind == LayerMedium::Other) return;
    switch (kind) {
    case 0: { // the diskette taken out, or the path made to name another medium
        A.Steady = false;
        A.Claimed = false;
        if (A.Kind == LayerMedium::Floppy) {
            FakeDevices::RemoveDiskette(PathA);
            A.Present = false;
            A.Contents.clear();
            A.ChangeUnasked = true;
        } else {
            const uint8_t fill = in.Next();
            A.Contents = Filled(A.Contents.size(), fill);
            PutFileOrDevice();
            A.WriteFault = A.ReadFault = Fault{};
            A.EndsAt = UINT64_MAX;
            A.MostPerTransfer = 0;
        }
        break;
    }
    case 1: { // a diskette put in, or another medium of another size at the path
        A.Steady = false;
        A.Claimed = false;
        const uint8_t format = in.Next(), fill = in.Next();
        if (A.Kind == LayerMedium::Floppy) {
            const FakeDevices::DisketteFormat own{static_cast<uint16_t>(80 + format % 5),
                                                  static_cast<uint16_t>(1 + (format >> 3) % 2),
                                                  SectorChoices[(format >> 4) % 4]};
            const bool protect = (format & 0x40) != 0;
            FakeDevices::InsertDiskette(PathA, own, 0, protect, {80, own.Heads, own.Sectors});
            A.Contents = Filled(own.Size(), fill);
            FakeDevices::SetContents(PathA, A.Contents);
            A.Present = true;
            A.Writable = !protect;
            A.ChangeUnasked = true;
        } else {
            A.Contents = Filled(SizeOfChoice(format), fill);
            PutFileOrDevice();
            A.WriteFault = A.ReadFault = Fault{};
            A.EndsAt = UINT64_MAX;
            A.MostPerTransfer = 0;
        }
        break;
    }
    case 2:
    case 3: { // a write or read that fails with an errno at an offset
        const uint8_t high = in.Next(), low = in.Next(), error = in.Next();
        const uint64_t at = (uint64_t{high} << 8 | low) % (84u * 2 * 18) * 512 + 256;
        const int times = (error >> 4) % 4 == 3 ? -1 : 1 + (error >> 4) % 4;
        Fault& fault = kind == 2 ? A.WriteFault : A.ReadFault;
        fault = {at, ErrorOf(error), times};
        if (kind == 2)
            FakeDevices::FailWritesAt(PathA, at, fault.Error, times);
        else
            FakeDevices::FailReadsAt(PathA, at, fault.Error, times);
        break;
    }
    case 4: { // an ioctl that fails
        const uint8_t request = in.Next(), error = in.Next();
        A.Steady = false;
        A.IoctlsFail = true;
        FakeDevices::FailIoctl(
            PathA, IoctlRequests[request % (sizeof IoctlRequests / sizeof IoctlRequests[0])],
            ErrorOf(error));
        break;
    }
    case 5: { // the medium ends early
        const uint8_t high = in.Next(), low = in.Next();
        A.EndsAt = (uint64_t{high} << 8 | low) % (84u * 2 * 18) * 512 + low % 2 * 100;
        FakeDevices::EndMediumAt(PathA, A.EndsAt);
        break;
    }
    case 6: { // short transfers
        const uint8_t most = in.Next();
        A.MostPerTransfer =
            A.Kind == LayerMedium::BlockDevice ? A.LogicalBlock * (1u + most % 8) : 1u + most * 37u;
        FakeDevices::LimitTransfers(PathA, A.MostPerTransfer);
        break;
    }
    default: // a diskette that keeps nothing
        if (A.Kind == LayerMedium::Floppy) {
            A.KeepsNothing = true;
            FakeDevices::KeepNothing(PathA);
        }
        break;
    }
}

// The service's drives as a fresh program has them, so that no input depends
// on the one before it: a write takes drive A:, a file put in its place makes
// the next request a change that lets go of everything the drive held (the
// medium, the hold, the formats set), and a success on each drive ends its
// status and its reasons.
void FreshService() {
    setenv("KESTRIN_DRIVE_A", PathA.c_str(), 1);
    FakeDevices::Reset();
    FakeDevices::AddImageFile(PathA, Bytes(368640, 0));
    FakeDevices::AddImageFile(PathB, Bytes(368640, 0));
    Raise({WriteDiskSectors, 0, 0, 0, 1, 1, 0}, Buffer);
    FakeDevices::AddImageFile(PathA, Bytes(368640, 0));
    for (uint8_t drive = 0; drive < 2; ++drive)
        for (int request = 0; request < 2; ++request)
            Raise({ReadDiskSectors, drive, 0, 0, 1, 1, 0}, Buffer);
    FakeDevices::Reset();
    LastStatusB = 0;
    ReasonsToldB.clear();
}

} // namespace

extern "C" ssize_t write(int descriptor, const void* data, size_t length) {
    if (descriptor == STDERR_FILENO && Catching) {
        Caught.append(static_cast<const char*>(data), length);
        return static_cast<ssize_t>(length);
    }
    using WriteCall = ssize_t (*)(int, const void*, size_t);
    static const WriteCall real = reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
    return real(descriptor, data, length);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Standard output no terminal, so that reasons go out at once, never held.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    FakeDevices::HideProcesses(true);
    setenv("KESTRIN_DRIVE_A", PathA.c_str(), 1);
    setenv("KESTRIN_DRIVE_B", PathB.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FreshService();
    Script in(data, size);
    SetUpMedium(in);
    for (unsigned step = 0; step < 64 && !in.Ended(); ++step) {
        const uint8_t op = in.Next();
        const uint8_t where = in.Next();
        Request request{};
        request.Drive = where % 16 == 15 ? 1 : where % 16 == 14 ? 0x80 : 0;
        switch (op % 13) {
        case 0:
        case 1:
        case 2:
        case 3:
            request.Function = op % 13 < 2 ? WriteDiskSectors : ReadDiskSectors;
            request.Track = static_cast<uint8_t>(in.Next() % 90);
            request.Head = static_cast<uint8_t>(in.Next() % 3);
            request.Sector = static_cast<uint8_t>(in.Next() % 21);
            request.Count = static_cast<uint8_t>(in.Next() % 24);
            request.AL = in.Next();
            RunTransfer(request);
            A.LastWas16h = false;
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            request.Function = op % 13 == 4   ? GetDiskStatus
                               : op % 13 == 5 ? GetDiskType
                               : op % 13 == 6 ? DetectDiskChange
                                              : 0x42;
            request.AL = in.Next();
            RunQuery(request);
            A.LastWas16h = request.Function == DetectDiskChange && request.Drive == 0;
            break;
        case 12: {
            request.Function = FormatDiskTrack;
            request.Track = static_cast<uint8_t>(in.Next() % 90);
            request.Head = static_cast<uint8_t>(in.Next() % 3);
            request.Count = static_cast<uint8_t>(in.Next() % 24);
            RunFormat(request, in.Next());
            A.LastWas16h = false;
            break;
        }
        default:
            if (Showing()) std::fprintf(stderr, "event %u\n", where % 8);
            Event(static_cast<uint8_t>(where % 8), in);
            A.LastWas16h = false;
            break;
        }
    }
    return 0;
}
