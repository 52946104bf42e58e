// The drive checks of the host's diskette stand-in, in three stages: the
// facts about a drive, gathered once before its first write; the rules, pure
// functions from those facts to write, refuse or busy; and the hold the run
// then keeps on the drive. This header is the facts: a plain record, so that
// the rules can be tried on facts built as data.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Loops over loops (and the files and file systems below them) deeper than
// this are not followed: such a drive is refused.
constexpr int MostStackLayers = 12;
constexpr size_t FactNameSize = 4096;
// The bytes of the image that no diskette starts with: an MSA file's header
// and the start of its first track.
constexpr size_t ImageSampleSize = 4096;
constexpr int MostLoopFacts = 64;
constexpr int MostMountFacts = 16;
constexpr int MostSwapFacts = 16;
constexpr size_t HolderTextSize = 300;

enum class LayerKind : uint8_t { File, Device };

// One layer of a stack: a regular file, or a block device. A partition of a
// loop device stands as its loop device.
struct StackLayer {
    LayerKind Kind;
    // A file's identity; for a device, its node's where it was named by one.
    dev_t FileSystem;
    ino_t Inode;
    // A device's number, and the disk it is a partition of (else its own).
    dev_t Device;
    dev_t Disk;
    bool Loop;
    // Its first bytes are the open image's first bytes.
    bool StartsAsImage;
    // What holds the device (a device-mapper device, a RAID array), as
    // "held by dm-0" or "loop0p1 is held by dm-0"; empty for none.
    char Holder[HolderTextSize];
    // The name it was found by: the drive's path, a loop's device node or
    // backing file (empty where the kernel gave none).
    char Name[FactNameSize];
};

// From a path, or a file system's device, down through loop devices to the
// regular file or device at the bottom.
struct Stack {
    StackLayer Layers[MostStackLayers];
    int Count;
    // A loop whose backing could not be told, or more layers than there is room for.
    bool Unfollowed;
};

// A bound loop device outside the drive's stack whose backing lies on a file
// system that matters to the drive: what it is bound to.
struct LoopFact {
    dev_t Number;
    char Node[32];
    // Whether the backing is known: by the kernel's ioctl, or by the name.
    bool Known;
    LayerKind BackingKind;
    dev_t FileSystem;
    ino_t Inode;
    dev_t Device;
    dev_t Disk;
    // The file system its backing lies on, by the name the kernel keeps.
    dev_t NameFileSystem;
    // The backing file's name is gone (" (deleted)").
    bool NameGone;
};

// A mount that concerns the drive: one of its devices is mounted, or the
// mount's source is a regular file (erofs from a file, fuse2fs).
struct MountFact {
    bool SourceIsFile;
    // The mounted device, and the disk it is a partition of (else itself).
    dev_t Device;
    dev_t Disk;
    // A file source's identity.
    dev_t FileSystem;
    ino_t Inode;
    char Point[FactNameSize];
};

struct SwapFact {
    LayerKind Kind;
    dev_t FileSystem;
    ino_t Inode;
    dev_t Device;
    dev_t Disk;
};

struct DriveFacts {
    Stack Drive;
    // The open image, and what holds its file system (its file system's
    // device, a loop's backing file, the file system that lies on, ...).
    bool ImageOpen;
    Stack Image;
    LoopFact Loops[MostLoopFacts];
    int LoopCount;
    bool LoopsOverflow;
    MountFact Mounts[MostMountFacts];
    int MountCount;
    bool MountsOverflow;
    SwapFact Swaps[MostSwapFacts];
    int SwapCount;
};
