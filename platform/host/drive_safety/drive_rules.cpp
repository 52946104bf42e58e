/*
 * Turns the facts gathered about a drive into a verdict and a text telling why, with no state of
 * its own. JudgeDrive holds the layers of the drive's stack against the image's stack, then
 * against holders, mounts, swap and other loop devices, and the first match decides. Files match
 * by file system and inode, devices by shared sectors. JudgeHoldRefused runs the same rules and
 * answers busy where they find nothing against the drive.
 */
#include "platform/host/drive_safety/drive_rules.h"
#include <cstdarg>
#include <cstdio>

namespace {

constexpr const char* ImageReason = "refused: it holds the image being written";
constexpr const char* ImageSeenReason =
    "refused: it starts as the image being written does, and is that image seen through "
    "another path";

// The reason is formatted into the judgement's own array; vsnprintf cuts one that is too long and
// still ends it with a NUL.
DriveJudgement Answer(DriveVerdict verdict, const char* format, ...) {
    DriveJudgement judgement{verdict, {}};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(judgement.Reason, sizeof judgement.Reason, format, arguments);
    va_end(arguments);
    return judgement;
}

bool SameFile(const StackLayer& layer, dev_t fileSystem, ino_t inode) {
    return layer.Kind == LayerKind::File && layer.FileSystem == fileSystem && layer.Inode == inode;
}

// Whether two devices share sectors: the same device, or a disk and one of
// its partitions.
bool Overlap(dev_t device, dev_t disk, dev_t otherDevice, dev_t otherDisk) {
    // Two partitions of one disk do not overlap: 8:1 and 8:2, both of disk 8:0, fail all three
    // tests, while 8:0 against 8:1 passes the second.
    return device == otherDevice || (disk == device && otherDisk == device) ||
           (otherDisk == otherDevice && disk == otherDevice);
}

bool SameSectors(const StackLayer& layer, dev_t device, dev_t disk) {
    return layer.Kind == LayerKind::Device && Overlap(layer.Device, layer.Disk, device, disk);
}

// The image's stack runs on through the device of the file system it lies on, so a drive that is
// the disk under that file system matches here too.
bool HoldsImage(const StackLayer& layer, const Stack& image) {
    for (int at = 0; at < image.Count; ++at) {
        const StackLayer& held = image.Layers[at];
        if (held.Kind == LayerKind::File ? SameFile(layer, held.FileSystem, held.Inode)
                                         : SameSectors(layer, held.Device, held.Disk))
            return true;
    }
    return false;
}

// "in use: <what>", of the drive itself, or of a layer below it by its name.
DriveJudgement InUse(const Stack& drive, int at, const char* what, const char* detail) {
    if (at == 0) return Answer(DriveVerdict::Refuse, "in use: %s%.4000s", what, detail);
    return Answer(DriveVerdict::Refuse, "in use: %.2000s below it %s%.2000s",
                  drive.Layers[at].Name[0] != 0 ? drive.Layers[at].Name : "a layer", what, detail);
}

bool BacksLoop(const StackLayer& layer, const LoopFact& loop) {
    // With the backing unknown, only the file system of a name that is gone is left to go by: any
    // file layer on it counts as a possible match, which DataInUse words as "may back".
    if (!loop.Known)
        return loop.NameGone && layer.Kind == LayerKind::File &&
               layer.FileSystem == loop.NameFileSystem;
    return loop.BackingKind == LayerKind::File ? SameFile(layer, loop.FileSystem, loop.Inode)
                                               : SameSectors(layer, loop.Device, loop.Disk);
}

bool Mounted(const StackLayer& layer, const MountFact& mount) {
    return mount.SourceIsFile ? SameFile(layer, mount.FileSystem, mount.Inode)
                              : SameSectors(layer, mount.Device, mount.Disk);
}

bool Swapped(const StackLayer& layer, const SwapFact& swap) {
    return swap.Kind == LayerKind::File ? SameFile(layer, swap.FileSystem, swap.Inode)
                                        : SameSectors(layer, swap.Device, swap.Disk);
}

// The drive's own loops must not count against it: for a drive /dev/loop0 on a file, layer 1 is
// that file, and would otherwise be reported as backing loop0.
bool LoopOfDrive(const Stack& drive, dev_t number) {
    for (int at = 0; at < drive.Count; ++at)
        if (drive.Layers[at].Kind == LayerKind::Device && drive.Layers[at].Loop &&
            drive.Layers[at].Device == number)
            return true;
    return false;
}

DriveJudgement DataInUse(const DriveFacts& facts) {
    const Stack& drive = facts.Drive;
    for (int at = 0; at < drive.Count; ++at) {
        const StackLayer& layer = drive.Layers[at];
        if (layer.Kind == LayerKind::Device && layer.Holder[0] != 0)
            return InUse(drive, at, "", layer.Holder);
        for (int mount = 0; mount < facts.MountCount; ++mount)
            if (Mounted(layer, facts.Mounts[mount]))
                return InUse(drive, at, "mounted on ", facts.Mounts[mount].Point);
        for (int swap = 0; swap < facts.SwapCount; ++swap)
            if (Swapped(layer, facts.Swaps[swap])) return InUse(drive, at, "swap space", "");
        for (int loop = 0; loop < facts.LoopCount; ++loop) {
            const LoopFact& other = facts.Loops[loop];
            if (LoopOfDrive(drive, other.Number) || !BacksLoop(layer, other)) continue;
            return InUse(drive, at, other.Known ? "backs " : "may back ", other.Node);
        }
    }
    // A list that was cut short proves nothing by its silence, so it refuses; tested last, so that
    // a match found gives its more exact reason.
    if (facts.LoopsOverflow || facts.MountsOverflow)
        return Answer(DriveVerdict::Refuse,
                      "in use: more loop devices and mounts on its file system than are checked");
    return Answer(DriveVerdict::Write, "");
}

} // namespace

DriveJudgement JudgeDrive(const DriveFacts& facts) {
    const Stack& drive = facts.Drive;
    // An empty stack has to be answered first: the loops below would pass over it, and the last
    // layer is read further down.
    if (drive.Count == 0) return Answer(DriveVerdict::Busy, "it cannot be looked at");
    // By identity first, at any layer; by content only where that finds nothing.
    for (int at = 0; facts.ImageOpen && at < drive.Count; ++at)
        if (HoldsImage(drive.Layers[at], facts.Image))
            return Answer(DriveVerdict::Refuse, "%s", ImageReason);
    for (int at = 0; facts.ImageOpen && at < drive.Count; ++at)
        if (drive.Layers[at].StartsAsImage)
            return Answer(DriveVerdict::Refuse, "%s", ImageSeenReason);
    const DriveJudgement inUse = DataInUse(facts);
    if (inUse.Verdict != DriveVerdict::Write) return inUse;
    // What cannot be seen below the drive may be anything: the image, or data in use.
    if (drive.Unfollowed)
        return Answer(DriveVerdict::Refuse,
                      "in use: what %.4000s stands on cannot be told, or lies too deep",
                      drive.Layers[drive.Count - 1].Name);
    return inUse;
}

DriveJudgement JudgeHoldRefused(const DriveFacts& facts) {
    const DriveJudgement judgement = JudgeDrive(facts);
    if (judgement.Verdict != DriveVerdict::Write) return judgement;
    // Write means here only that the facts explain nothing, so the refused hold is put down to
    // another program.
    return Answer(DriveVerdict::Busy, "%s", DriveBusyReason);
}
