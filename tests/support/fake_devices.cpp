/*
 * Answers the process's own file calls (open, stat, pread, pwrite, ioctl, flock, close and
 * opendir) for registered paths, and passes other calls on to the next definition that dlsym
 * finds. A test registers a path as a floppy drive, a block device or an image file, each of them
 * a Node. Opening the path ties a real descriptor number to that Node, and later calls find it by
 * that number. The Node holds the medium, the floppy driver's view of it and the faults ordered
 * for it, so each descriptor on it sees the same state. A path has to be added before it is
 * changed, filled or given a fault, or the process aborts.
 */
#include "support/fake_devices.h"
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace FakeDevices {
namespace {

// A transfer fails when its byte range covers At. With Times at 0, the default, no transfer is
// hit.
struct Fault {
    uint64_t At = 0;
    int Error = 0;
    int Times = 0; // -1: always
};

// Another block driver's major, which no device of the machine has.
constexpr unsigned OtherBlockMajor = 240;

// With Floppy and Block both false the node is an image file. Descriptors share ownership of it,
// so it outlives its path when the path is reset or added again.
struct Node {
    bool Floppy = false;
    bool Block = false;          // a block device of another driver
    uint32_t LogicalBlock = 512; // of such a device
    bool Gone = false;           // its path was reset
    ino_t Inode = 0;
    mode_t Mode = 0;
    unsigned Minor = 0;
    Bytes Contents;
    // A floppy drive and its diskette.
    uint16_t DriveTracks = 83;
    bool Present = false;
    bool WriteProtected = false;
    // The geometry TakeDiskette copies into Assumed at the next ordinary open; until then Assumed
    // may still describe the diskette before.
    DisketteFormat Guess{};
    // ChangeLine is a change the driver has not met yet, Changed one it has noted. Either of them
    // fails transfers.
    bool ChangeLine = false;
    // Starts true, so a drive just added refuses transfers until a diskette is in and an ordinary
    // open, or the end of a format, clears it.
    bool Changed = true;
    uint32_t Generation = 0;
    floppy_struct Assumed{};
    // The driver's track buffer: the bytes of one cylinder as it last read
    // or wrote them, which answer reads of that cylinder until emptied.
    int64_t BufferedCylinder = -1;
    Bytes Buffer;
    // Writes then reach Buffer but not Contents: a read back looks right until the buffer is
    // emptied or another cylinder is loaded, and then shows the old bytes.
    bool KeepsNothing = false;
    // A blank diskette's sides that have been formatted since it went in.
    bool Blank = false;
    // Indexed by track * heads + head, the order in which the sides lie in Contents.
    std::vector<bool> SideFormattedOnce;
    std::vector<SideFormatted> Formats;
    // Faults.
    size_t MostPerTransfer = 0;
    // Caps MediumSize, so the medium can end before its contents do.
    uint64_t EndsAt = UINT64_MAX;
    Fault WriteFault, ReadFault;
    // An error set for a request stays in force for each later call of it on this node.
    std::map<unsigned long, int> IoctlErrors;
    // Counted over the node's whole life and not set back by a transfer that moves data.
    unsigned ZeroAnswers = 0;
    unsigned long Transfers = 0;
};

// What an open of a fake path left behind. Flags are those of the open, and transfers, ioctls and
// later O_EXCL opens check them.
struct Descriptor {
    std::shared_ptr<Node> Of;
    std::string Path;
    int Flags = 0;
    bool Locked = false;
};

struct State {
    std::map<std::string, std::shared_ptr<Node>> Nodes;
    std::map<int, Descriptor> Descriptors;
    std::vector<Call> Log;
    ino_t NextInode = 1000;
    // The generations of every fake drive in one count, so that a drive
    // added again never repeats a diskette an earlier one had.
    uint32_t NextGeneration = 0;
    bool ProcessesHidden = false;
};

// Built on first use, so a call that arrives while other static objects are still being set up
// finds the state ready.
State& Fake() {
    static State state;
    return state;
}

// RTLD_NEXT looks past this object for the name. Calling open or close directly would land in the
// definitions below again.
template <typename Function> Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenCall = int (*)(const char*, int, ...);
using CloseCall = int (*)(int);

int RealClose(int descriptor) {
    static const CloseCall real = Real<CloseCall>("close");
    return real(descriptor);
}

// The path is matched as a plain string: another spelling of the same path, or a link to it, finds
// no fake.
Node* NodeAt(const char* path) {
    if (path == nullptr) return nullptr;
    const auto found = Fake().Nodes.find(path);
    return found == Fake().Nodes.end() ? nullptr : found->second.get();
}

// The pointer holds until the entry is erased by close; adding other descriptors to the map does
// not move it.
Descriptor* DescriptorOf(int descriptor) {
    const auto found = Fake().Descriptors.find(descriptor);
    return found == Fake().Descriptors.end() ? nullptr : &found->second;
}

Node& NodeOrDie(const std::string& path) {
    Node* node = NodeAt(path.c_str());
    if (node == nullptr) {
        std::fprintf(stderr, "fake devices: no fake at %s\n", path.c_str());
        std::abort();
    }
    return *node;
}

// Ends a call: records it with its result and returns that result. errno is set after the log has
// grown, so that an allocation there cannot disturb it, and is left alone when the call succeeds.
int Answer(Call call, int result, int error) {
    call.Result = result;
    Fake().Log.push_back(call);
    if (result < 0) errno = error;
    return result;
}

void FillStat(const Node& node, struct stat* info) {
    std::memset(info, 0, sizeof *info);
    info->st_dev = makedev(0, 5);
    info->st_ino = node.Inode;
    info->st_mode = node.Mode;
    info->st_nlink = 1;
    info->st_rdev = node.Floppy  ? makedev(FLOPPY_MAJOR, node.Minor)
                    : node.Block ? makedev(OtherBlockMajor, node.Minor)
                                 : 0;
    // Devices report a size of 0, as real ones do; their size has to be asked for with
    // BLKGETSIZE64.
    info->st_size = node.Floppy || node.Block ? 0 : static_cast<off_t>(node.Contents.size());
    info->st_blksize = 512;
}

// Tells whether the side where a transfer starts still lacks a format on a blank diskette. With 9
// sectors a side takes 4608 bytes, so start 9216 lies on side 2. While no format is set, each side
// counts as unformatted.
bool UnformattedSide(const Node& node, uint64_t start) {
    if (!node.Blank) return false;
    const uint64_t sideBytes = uint64_t{node.Assumed.sect} * 512;
    if (sideBytes == 0) return true;
    const uint64_t side = start / sideBytes;
    return side >= node.SideFormattedOnce.size() || !node.SideFormattedOnce[side];
}

// What an ordinary open does on meeting a new diskette: both change marks go, the track buffer is
// emptied, and the guessed geometry replaces whatever FDSETPRM had set before. The new generation
// number lets a caller tell this diskette from the last.
void TakeDiskette(Node& node) {
    node.BufferedCylinder = -1;
    node.ChangeLine = false;
    node.Changed = false;
    node.Generation = ++Fake().NextGeneration;
    node.Assumed = floppy_struct{};
    node.Assumed.sect = node.Guess.Sectors;
    node.Assumed.head = node.Guess.Heads;
    node.Assumed.track = node.Guess.Tracks;
    node.Assumed.size = node.Guess.Size() / 512;
    node.Assumed.rate = 2;
    node.Assumed.gap = 0x2A;
    node.Assumed.fmt_gap = 0x50;
}

// The smallest of the assumed size, the bytes really there and the ordered end. A format assumed
// larger than the diskette therefore cannot lead a transfer past Contents.
uint64_t MediumSize(const Node& node) {
    const uint64_t size = node.Floppy ? uint64_t{node.Assumed.size} * 512 : node.Contents.size();
    return std::min<uint64_t>({size, node.Contents.size(), node.EndsAt});
}

// A floppy transfer, within one cylinder as every request of the stand-in
// is, through the driver's track buffer.
size_t BufferedTransfer(Node& node, void* data, size_t length, uint64_t start, bool writing) {
    // With 2 heads and 9 sectors a cylinder is 9216 bytes: start 10240 lies in cylinder 1, which
    // begins at 9216, so the transfer starts 1024 bytes into the buffer.
    const uint64_t cylinderBytes = uint64_t{node.Assumed.head} * node.Assumed.sect * 512;
    const int64_t cylinder = static_cast<int64_t>(start / cylinderBytes);
    const uint64_t first = static_cast<uint64_t>(cylinder) * cylinderBytes;
    // The whole cylinder is loaded even for a write, so that the sectors around the written ones
    // are right when read from the buffer later.
    if (cylinder != node.BufferedCylinder) {
        const uint64_t end = std::min<uint64_t>(first + cylinderBytes, node.Contents.size());
        node.Buffer.assign(node.Contents.begin() + static_cast<std::ptrdiff_t>(first),
                           node.Contents.begin() + static_cast<std::ptrdiff_t>(end));
        node.BufferedCylinder = cylinder;
    }
    const size_t within = static_cast<size_t>(start - first);
    // Cuts the transfer at the end of the cylinder; the caller gets a short count and has to ask
    // for the rest.
    length = std::min(length, node.Buffer.size() - within);
    if (!writing) {
        std::memcpy(data, node.Buffer.data() + within, length);
        return length;
    }
    std::memcpy(node.Buffer.data() + within, data, length);
    if (!node.KeepsNothing) std::memcpy(node.Contents.data() + start, data, length);
    return length;
}

// True when At lies within the length bytes from offset: a fault at 1024 is hit by 1024 bytes from
// 512, which cover 512 to 1535. Each hit uses up one of a positive Times, while -1 never runs out.
bool Hits(Fault& fault, uint64_t offset, size_t length) {
    if (fault.Times == 0 || fault.At < offset || fault.At >= offset + length) return false;
    if (fault.Times > 0) --fault.Times;
    return true;
}

// The common path of pread and pwrite; the descriptor must already be known to be a fake one. The
// checks run from the state of the node and drive to the ordered faults and then to the size, and
// the first that fails gives the error.
ssize_t Transfer(const char* name, int descriptor, void* data, size_t length, off_t offset,
                 bool writing) {
    Descriptor& open = *DescriptorOf(descriptor);
    Node& node = *open.Of;
    Call call{name, open.Path, descriptor, 0, 0, static_cast<uint64_t>(offset), length, 0};
    // Far more calls than whole diskettes take: a transfer that never ends.
    if (++node.Transfers > 100000) {
        std::fprintf(stderr, "fake devices: %s at %s never ends\n", name, open.Path.c_str());
        std::abort();
    }
    // The descriptor was opened before Reset; its node is kept alive only so that this can be
    // answered.
    if (node.Gone) return static_cast<ssize_t>(Answer(call, -1, EIO));
    if (writing && (open.Flags & O_ACCMODE) == O_RDONLY)
        return static_cast<ssize_t>(Answer(call, -1, EBADF));
    if (node.Floppy && (!node.Present || node.ChangeLine || node.Changed)) {
        // The request meets the change line: the driver notes the change
        // and fails it, and every request after it until an ordinary open.
        node.Changed = true;
        return static_cast<ssize_t>(Answer(call, -1, EIO));
    }
    if (node.Floppy && UnformattedSide(node, static_cast<uint64_t>(offset)))
        return static_cast<ssize_t>(Answer(call, -1, EIO));
    // A read-only block device opens for writing; its writes fail.
    if (node.Block && writing && node.WriteProtected)
        return static_cast<ssize_t>(Answer(call, -1, EPERM));
    if (node.Block && (open.Flags & O_DIRECT) != 0) {
        const uint64_t block = node.LogicalBlock;
        // O_DIRECT wants offset, length and buffer address all on block boundaries: with 4096-byte
        // blocks, 512 bytes from offset 0 fail.
        if (static_cast<uint64_t>(offset) % block != 0 || length % block != 0 ||
            reinterpret_cast<uintptr_t>(data) % block != 0)
            return static_cast<ssize_t>(Answer(call, -1, EINVAL));
    }
    // Looked at after the other refusals, so a request that fails for another reason does not use
    // up one of the fault's Times.
    Fault& fault = writing ? node.WriteFault : node.ReadFault;
    if (Hits(fault, static_cast<uint64_t>(offset), length))
        return static_cast<ssize_t>(Answer(call, -1, fault.Error));
    const uint64_t end = MediumSize(node);
    const uint64_t start = static_cast<uint64_t>(offset);
    // A request that runs over the end is shortened: 1024 bytes from 512 on a medium of 1024 move
    // 512. One that starts at or past the end moves nothing.
    size_t moved = start >= end ? 0 : static_cast<size_t>(std::min<uint64_t>(length, end - start));
    if (node.MostPerTransfer != 0) moved = std::min(moved, node.MostPerTransfer);
    // A block device moves whole blocks, or fails.
    if (node.Block && moved < length) moved -= moved % node.LogicalBlock;
    // A limit below the block size also ends here: at most 100 bytes on a device of 512-byte
    // blocks rounds down to 0.
    if (moved == 0 && length != 0) {
        if (++node.ZeroAnswers > 64) {
            std::fprintf(stderr, "fake devices: %s at %s asked again and again past its end\n",
                         name, open.Path.c_str());
            std::abort();
        }
        // errno is not touched by a call that succeeds: whatever an earlier
        // failure left there must not be taken for this call's error.
        Answer(call, 0, 0);
        errno = EACCES;
        return 0;
    }
    if (node.Floppy)
        moved = BufferedTransfer(node, data, moved, start, writing);
    else if (writing)
        std::memcpy(node.Contents.data() + start, data, moved);
    else
        std::memcpy(data, node.Contents.data() + start, moved);
    return static_cast<ssize_t>(Answer(call, static_cast<int>(moved), 0));
}

// Opens a path that NodeAt has already found. For a floppy, an open without O_NONBLOCK looks at
// the diskette and takes up a changed one, while an open with it leaves the change marks standing
// and works on an empty drive too.
int FakeOpen(const char* path, int flags) {
    Node& node = *NodeAt(path);
    Call call{"open", path, -1, flags, 0, 0, 0, 0};
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (node.Floppy && (flags & O_NONBLOCK) == 0) {
        if (!node.Present || node.Blank) return Answer(call, -1, ENXIO);
        // Comes before the write-protect check, so an open for writing that ends in EROFS has
        // still taken up the new diskette.
        if (node.ChangeLine || node.Changed) TakeDiskette(node);
        if (writing && node.WriteProtected) return Answer(call, -1, EROFS);
    }
    // O_EXCL conflicts only with another descriptor on the same drive that was opened with O_EXCL;
    // a plain open neither blocks nor is blocked.
    if ((flags & O_EXCL) != 0 && node.Floppy)
        for (const auto& [number, other] : Fake().Descriptors)
            if (other.Of.get() == &node && (other.Flags & O_EXCL) != 0)
                return Answer(call, -1, EBUSY);
    static const OpenCall real = Real<OpenCall>("open");
    // A real descriptor of its own, so that its number is never another's.
    const int descriptor = real("/dev/null", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return Answer(call, -1, errno);
    // The descriptor takes a share of the node itself, so adding the path again later does not
    // change what this descriptor refers to.
    Fake().Descriptors[descriptor] = Descriptor{Fake().Nodes[path], path, flags, false};
    return Answer(call, descriptor, 0);
}

// Ordered errors are looked up first, then block devices answer their few queries, and what is
// left must be a floppy drive. Image files and nodes that were reset get ENOTTY.
int FakeIoctl(int descriptor, unsigned long request, void* argument) {
    Descriptor& open = *DescriptorOf(descriptor);
    Node& node = *open.Of;
    Call call{"ioctl", open.Path, descriptor, 0, request, 0, 0, 0};
    const auto failing = node.IoctlErrors.find(request);
    if (failing != node.IoctlErrors.end()) return Answer(call, -1, failing->second);
    if (node.Block && !node.Gone) {
        switch (request) {
        case BLKGETSIZE64:
            *static_cast<uint64_t*>(argument) = node.Contents.size();
            return Answer(call, 0, 0);
        case BLKROGET:
            *static_cast<int*>(argument) = node.WriteProtected ? 1 : 0;
            return Answer(call, 0, 0);
        case BLKSSZGET:
            *static_cast<int*>(argument) = static_cast<int>(node.LogicalBlock);
            return Answer(call, 0, 0);
        default:
            return Answer(call, -1, ENOTTY);
        }
    }
    if (!node.Floppy || node.Gone) return Answer(call, -1, ENOTTY);
    // The driver's commands that change something need a descriptor open for writing.
    if ((_IOC_NR(request) & 0x40) != 0 && (open.Flags & O_ACCMODE) == O_RDONLY)
        return Answer(call, -1, EPERM);
    switch (request) {
    case FDGETPRM:
        // A blank diskette has no format to report until FDSETPRM gives it one.
        if (node.Blank && node.Assumed.sect == 0) return Answer(call, -1, ENODEV);
        *static_cast<floppy_struct*>(argument) = node.Assumed;
        return Answer(call, 0, 0);
    case FDSETPRM: {
        const floppy_struct& wanted = *static_cast<const floppy_struct*>(argument);
        // The size must be the product of the other three: 9 sectors, 2 heads and 80 tracks need
        // 1440.
        if (wanted.sect == 0 || wanted.head == 0 || wanted.head > 2 || wanted.track == 0 ||
            wanted.track > node.DriveTracks ||
            wanted.size != wanted.sect * wanted.head * wanted.track)
            return Answer(call, -1, EINVAL);
        // The driver looks at the drive first, so that a change it meets
        // there does not drop the format just set.
        if (node.ChangeLine && node.Present) {
            // With the change noted here, FDFMTBEG finds ChangeLine clear and keeps the format.
            // Without this step it would drop Assumed, and each FDFMTTRK after it would fail with
            // EINVAL.
            node.ChangeLine = false;
            node.Changed = true;
        }
        node.Assumed = wanted;
        // The cylinder it holds is one of the format before.
        node.BufferedCylinder = -1;
        return Answer(call, 0, 0);
    }
    case FDFMTBEG:
        // A change met here drops the format: the next FDFMTTRK has none.
        if (node.ChangeLine && node.Present) {
            node.ChangeLine = false;
            node.Changed = true;
            node.Assumed = floppy_struct{};
        }
        // An empty drive gets the same error as a protected diskette, so the error alone does not
        // tell them apart.
        if (!node.Present || node.WriteProtected) return Answer(call, -1, EROFS);
        return Answer(call, 0, 0);
    case FDFMTTRK: {
        const format_descr& side = *static_cast<const format_descr*>(argument);
        // The calling descriptor must be the only one open on the drive; a second one, even
        // read-only, stops the formatting.
        if (OpenDescriptors(open.Path) != 1) return Answer(call, -1, EBUSY);
        const floppy_struct& format = node.Assumed;
        if (!node.Present || format.sect == 0 || format.fmt_gap == 0 ||
            side.track >= format.track || side.head >= format.head)
            return Answer(call, -1, EINVAL);
        const uint64_t sideBytes = uint64_t{format.sect} * 512;
        // Track 3, head 1 with 2 heads is side 7; at 9 sectors a side it starts at byte 7 * 4608 =
        // 32256.
        const uint64_t index = uint64_t{side.track} * format.head + side.head;
        // Contents only grows, so a format larger than the diskette's earlier one has room for the
        // fill below, and a smaller one leaves the bytes beyond it.
        if (node.Contents.size() < uint64_t{format.size} * 512)
            node.Contents.resize(uint64_t{format.size} * 512, 0);
        std::fill_n(node.Contents.begin() + static_cast<std::ptrdiff_t>(index * sideBytes),
                    sideBytes, 0xF6);
        // Sides skipped over by the resize are added as not formatted.
        if (node.SideFormattedOnce.size() <= index) node.SideFormattedOnce.resize(index + 1);
        node.SideFormattedOnce[index] = true;
        node.Formats.push_back({static_cast<uint16_t>(side.track), static_cast<uint16_t>(side.head),
                                static_cast<uint16_t>(format.sect), format.fmt_gap});
        return Answer(call, 0, 0);
    }
    case FDFMTEND:
        // FDFMTTRK fills Contents directly, so a cylinder held from before would hide the fresh
        // sectors.
        node.BufferedCylinder = -1;
        // Clears a noted change without touching Assumed, so the diskette just formatted can be
        // read and written in the set format with no ordinary open in between.
        if (node.Changed && node.Present && !node.ChangeLine) {
            node.Changed = false;
            node.Generation = ++Fake().NextGeneration;
        }
        return Answer(call, 0, 0);
    case FDFLUSH:
        node.BufferedCylinder = -1;
        return Answer(call, 0, 0);
    case FDPOLLDRVSTAT:
        // Only the poll meets the change line; FDGETDRVSTAT reports what has been noted so far.
        // ChangeLine itself stays set, so the next ordinary open or format still treats the
        // diskette as new.
        if (node.ChangeLine) node.Changed = true;
        [[fallthrough]];
    case FDGETDRVSTAT: {
        floppy_drive_struct drive{};
        drive.flags = node.Changed ? FD_DISK_CHANGED : 0;
        // The drive's change line still stands after the poll's seek.
        if (request == FDPOLLDRVSTAT && !node.Present) drive.flags |= FD_DISK_NEWCHANGE;
        drive.generation = static_cast<int>(node.Generation);
        *static_cast<floppy_drive_struct*>(argument) = drive;
        return Answer(call, 0, 0);
    }
    case FDGETDRVPRM: {
        floppy_drive_params drive{};
        drive.tracks = static_cast<unsigned char>(node.DriveTracks);
        *static_cast<floppy_drive_params*>(argument) = drive;
        return Answer(call, 0, 0);
    }
    case BLKGETSIZE64:
        *static_cast<uint64_t*>(argument) = uint64_t{node.Assumed.size} * 512;
        return Answer(call, 0, 0);
    case BLKROGET:
        *static_cast<int*>(argument) = node.WriteProtected ? 1 : 0;
        return Answer(call, 0, 0);
    default:
        return Answer(call, -1, EINVAL);
    }
}

} // namespace

// Descriptors still open stay in the map, since each holds a real descriptor that has yet to be
// closed. Gone makes their transfers fail with EIO.
void Reset() {
    for (auto& [path, node] : Fake().Nodes) node->Gone = true;
    Fake().Nodes.clear();
    Fake().Log.clear();
}

// The drive starts empty. Adding a path that exists puts a new node in its place, while
// descriptors opened before keep the old one.
void AddFloppyDrive(const std::string& path, unsigned minor, uint16_t driveTracks) {
    auto node = std::make_shared<Node>();
    node->Floppy = true;
    node->Inode = ++Fake().NextInode;
    node->Mode = S_IFBLK | 0660;
    node->Minor = minor;
    node->DriveTracks = driveTracks;
    Fake().Nodes[path] = node;
}

// Assumed is left as it was: the driver knows nothing of the new diskette until it meets the
// change line. A guess with other sectors than format makes an ordinary open take up a wrong
// geometry.
void InsertDiskette(const std::string& path, DisketteFormat format, uint8_t fill,
                    bool writeProtected, DisketteFormat guessed) {
    Node& node = NodeOrDie(path);
    node.Present = true;
    node.ChangeLine = true;
    node.WriteProtected = writeProtected;
    node.Blank = false;
    node.Contents.assign(format.Size(), fill);
    node.Guess = guessed.Sectors != 0 ? guessed : format;
}

// The insert has to come first, because it clears Blank and sets Guess to the real format, both of
// which are replaced here.
void InsertBlankDiskette(const std::string& path, DisketteFormat format, bool writeProtected) {
    InsertDiskette(path, format, 0x00, writeProtected);
    Node& node = NodeOrDie(path);
    node.Blank = true;
    node.Guess = {0, 0, 0};
    node.Assumed = floppy_struct{};
    node.SideFormattedOnce.clear();
}

// The format assumed stays, as the driver has not seen the removal yet; transfers fail through
// Present and ChangeLine.
void RemoveDiskette(const std::string& path) {
    Node& node = NodeOrDie(path);
    node.Present = false;
    node.ChangeLine = true;
    node.Contents.clear();
}

// The track buffer is not emptied, so a cylinder already held is still read from there until a
// flush or a move to another cylinder.
void SetContents(const std::string& path, const Bytes& contents) {
    NodeOrDie(path).Contents = contents;
}

void AddImageFile(const std::string& path, const Bytes& contents, mode_t mode) {
    auto node = std::make_shared<Node>();
    node->Inode = ++Fake().NextInode;
    node->Mode = S_IFREG | mode;
    node->Contents = contents;
    Fake().Nodes[path] = node;
}

void AddBlockDevice(const std::string& path, const Bytes& contents, uint32_t logicalBlock,
                    bool readOnly) {
    auto node = std::make_shared<Node>();
    node->Block = true;
    node->Inode = ++Fake().NextInode;
    // Takes the low 8 bits of the inode for a minor: inode 1001 gives 233.
    node->Minor = static_cast<unsigned>(node->Inode & 0xFF);
    node->Mode = S_IFBLK | 0660;
    node->Contents = contents;
    node->LogicalBlock = logicalBlock;
    node->WriteProtected = readOnly;
    Fake().Nodes[path] = node;
}

void KeepNothing(const std::string& path) {
    NodeOrDie(path).KeepsNothing = true;
}

void LimitTransfers(const std::string& path, size_t most) {
    NodeOrDie(path).MostPerTransfer = most;
}
void EndMediumAt(const std::string& path, uint64_t offset) {
    NodeOrDie(path).EndsAt = offset;
}
// Replaces any write fault set earlier, as a node holds one fault for writes and one for reads.
void FailWritesAt(const std::string& path, uint64_t offset, int error, int times) {
    NodeOrDie(path).WriteFault = {offset, error, times};
}
void FailReadsAt(const std::string& path, uint64_t offset, int error, int times) {
    NodeOrDie(path).ReadFault = {offset, error, times};
}
void FailIoctl(const std::string& path, unsigned long request, int error) {
    NodeOrDie(path).IoctlErrors[request] = error;
}

void HideProcesses(bool hide) {
    Fake().ProcessesHidden = hide;
}

// The reference shows later calls as they are logged, but an element taken from it may move when
// the log grows; CallsNamed gives copies.
const std::vector<Call>& Calls() {
    return Fake().Log;
}
void ClearCalls() {
    Fake().Log.clear();
}
std::vector<Call> CallsNamed(const std::string& name) {
    std::vector<Call> named;
    for (const Call& call : Fake().Log)
        if (call.Name == name) named.push_back(call);
    return named;
}

const Bytes& Contents(const std::string& path) {
    return NodeOrDie(path).Contents;
}

// Compares nodes, not path names: descriptors opened before the path was reset or added again are
// not counted. FDFMTTRK relies on this count.
size_t OpenDescriptors(const std::string& path) {
    const Node* node = NodeAt(path.c_str());
    return static_cast<size_t>(
        std::count_if(Fake().Descriptors.begin(), Fake().Descriptors.end(),
                      [&](const auto& entry) { return entry.second.Of.get() == node; }));
}

DisketteFormat AssumedFormat(const std::string& path) {
    const floppy_struct& assumed = NodeOrDie(path).Assumed;
    return {static_cast<uint16_t>(assumed.track), static_cast<uint16_t>(assumed.head),
            static_cast<uint16_t>(assumed.sect)};
}

DriverFormat AssumedParameters(const std::string& path) {
    const floppy_struct& assumed = NodeOrDie(path).Assumed;
    return {assumed.size, assumed.stretch, assumed.gap,
            assumed.rate, assumed.spec1,   assumed.fmt_gap};
}

std::vector<SideFormatted> SidesFormatted(const std::string& path) {
    return NodeOrDie(path).Formats;
}

} // namespace FakeDevices

// ---- the calls themselves ----

using namespace FakeDevices;

namespace {

// Callers pass a mode only with flags that create a file, and reading an argument that was not
// passed is undefined, so the flags are checked first.
mode_t ModeArgument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// One body for stat and stat64. The fill goes through struct stat in both cases and so relies on
// the two having the same layout, as they do on 64-bit Linux.
template <typename Info> int StatOf(const char* name, const char* path, Info* info) {
    using StatCall = int (*)(const char*, Info*);
    if (Node* node = NodeAt(path)) {
        FillStat(*node, reinterpret_cast<struct stat*>(info));
        return 0;
    }
    // Each Info type has its own instance of the template, so this static holds the function for
    // one name only; two names sharing a type would share the first one looked up.
    static const StatCall real = Real<StatCall>(name);
    return real(path, info);
}

template <typename Info> int FstatOf(const char* name, int descriptor, Info* info) {
    using FstatCall = int (*)(int, Info*);
    if (Descriptor* open = DescriptorOf(descriptor)) {
        FillStat(*open->Of, reinterpret_cast<struct stat*>(info));
        return 0;
    }
    static const FstatCall real = Real<FstatCall>(name);
    return real(descriptor, info);
}

} // namespace

extern "C" {

// The mode is handed on even when it is 0 for want of an argument; open ignores it unless a file
// is created.
int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    if (NodeAt(path) != nullptr) return FakeOpen(path, flags);
    static const OpenCall real = Real<OpenCall>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    if (NodeAt(path) != nullptr) return FakeOpen(path, flags);
    static const OpenCall real = Real<OpenCall>("open64");
    return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    // The directory plays no part in finding a fake: the path must be given just as it was
    // registered.
    if (NodeAt(path) != nullptr) return FakeOpen(path, flags);
    using OpenatCall = int (*)(int, const char*, int, ...);
    static const OpenatCall real = Real<OpenatCall>("openat");
    return real(directory, path, flags, mode);
}

int close(int descriptor) {
    if (Descriptor* open = DescriptorOf(descriptor)) {
        Fake().Log.push_back(Call{"close", open->Path, descriptor, 0, 0, 0, 0, 0});
        // Forgotten before the real close, after which the system may give the same number to
        // another file. The pointer from DescriptorOf is dead from here on.
        Fake().Descriptors.erase(descriptor);
    }
    return RealClose(descriptor);
}

int stat(const char* path, struct stat* info) noexcept {
    return StatOf("stat", path, info);
}
int stat64(const char* path, struct stat64* info) noexcept {
    return StatOf("stat64", path, info);
}
int fstat(int descriptor, struct stat* info) noexcept {
    return FstatOf("fstat", descriptor, info);
}
int fstat64(int descriptor, struct stat64* info) noexcept {
    return FstatOf("fstat64", descriptor, info);
}

ssize_t pread(int descriptor, void* data, size_t length, off_t offset) {
    if (DescriptorOf(descriptor) != nullptr)
        return Transfer("pread", descriptor, data, length, offset, false);
    using PreadCall = ssize_t (*)(int, void*, size_t, off_t);
    static const PreadCall real = Real<PreadCall>("pread");
    return real(descriptor, data, length, offset);
}
ssize_t pread64(int descriptor, void* data, size_t length, off_t offset) {
    return pread(descriptor, data, length, offset);
}

// Transfer takes one pointer for both directions and only reads from it when writing, which is why
// the const can be cast away.
ssize_t pwrite(int descriptor, const void* data, size_t length, off_t offset) {
    if (DescriptorOf(descriptor) != nullptr)
        return Transfer("pwrite", descriptor, const_cast<void*>(data), length, offset, true);
    using PwriteCall = ssize_t (*)(int, const void*, size_t, off_t);
    static const PwriteCall real = Real<PwriteCall>("pwrite");
    return real(descriptor, data, length, offset);
}
ssize_t pwrite64(int descriptor, const void* data, size_t length, off_t offset) {
    return pwrite(descriptor, data, length, offset);
}

int ioctl(int descriptor, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    // Read for requests that carry no argument as well; FDFMTBEG, FDFMTEND and FDFLUSH leave it
    // unused.
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (DescriptorOf(descriptor) != nullptr) return FakeIoctl(descriptor, request, argument);
    using IoctlCall = int (*)(int, unsigned long, ...);
    static const IoctlCall real = Real<IoctlCall>("ioctl");
    return real(descriptor, request, argument);
}

// Only the exact name /proc is replaced, and only while processes are hidden, so a search through
// it finds none.
DIR* opendir(const char* name) {
    using OpendirCall = DIR* (*)(const char*);
    static const OpendirCall real = Real<OpendirCall>("opendir");
    if (!Fake().ProcessesHidden || std::strcmp(name, "/proc") != 0) return real(name);
    // A directory of no entries, gone before it is read.
    char empty[] = "/tmp/fake-devices-XXXXXX";
    if (mkdtemp(empty) == nullptr) return nullptr;
    DIR* entries = real(empty);
    rmdir(empty);
    return entries;
}

// Each lock counts as exclusive, LOCK_SH too, and a conflict is refused at once even without
// LOCK_NB. Locks belong to descriptors: two opens of one path conflict, while locking the same
// descriptor again succeeds.
int flock(int descriptor, int operation) noexcept {
    Descriptor* open = DescriptorOf(descriptor);
    if (open == nullptr) {
        using FlockCall = int (*)(int, int);
        static const FlockCall real = Real<FlockCall>("flock");
        return real(descriptor, operation);
    }
    Call call{"flock", open->Path, descriptor, operation, 0, 0, 0, 0};
    if ((operation & LOCK_UN) != 0) {
        open->Locked = false;
        return Answer(call, 0, 0);
    }
    for (const auto& [number, other] : Fake().Descriptors)
        if (number != descriptor && other.Of == open->Of && other.Locked)
            return Answer(call, -1, EWOULDBLOCK);
    open->Locked = true;
    return Answer(call, 0, 0);
}

} // extern "C"
