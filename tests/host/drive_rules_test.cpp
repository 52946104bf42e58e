// The drive rules over facts built as data: no root, no loop devices. Each
// case is a drive's stack and the tables around it, and the verdict with its
// reason.
#include "platform/host/drive_safety/drive_rules.h"
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/sysmacros.h>
#include <vector>

namespace {

// Checks the rules that decide whether a drive may be written, must be refused or is busy. Each
// case starts from zeroed facts, and its Build function adds the drive's stack, perhaps the open
// image's stack, and rows in the loop, mount and swap tables. Judge then passes the facts to
// JudgeDrive, or to JudgeHoldRefused, and compares verdict and reason text. A stack runs from the
// top layer down to what it stands on, so the order of the Push calls matters. Home and Part2 are
// the same number on purpose: files on Home lie on sda2.
const dev_t Home = makedev(8, 2);  // the file system most files lie on
const dev_t Disk = makedev(8, 0);  // sda, whose partitions sda1 and sda2 are
const dev_t Part1 = makedev(8, 1); // sda1
const dev_t Part2 = makedev(8, 2); // sda2
const dev_t Loop0 = makedev(7, 0);
const dev_t Loop1 = makedev(7, 1);
const dev_t Floppy = makedev(2, 0);
const dev_t Fuse = makedev(0, 61);    // a view (bindfs, overlayfs)
const dev_t DevFiles = makedev(0, 5); // devtmpfs

// The file is identified by file system and inode together; the name only serves the reason text.
// Device, Disk, Loop, Holder and StartsAsImage stay zero unless a case sets them afterwards.
StackLayer File(dev_t fileSystem, ino_t inode, const char* name) {
    StackLayer layer{};
    layer.Kind = LayerKind::File;
    layer.FileSystem = fileSystem;
    layer.Inode = inode;
    std::snprintf(layer.Name, sizeof layer.Name, "%s", name);
    return layer;
}

// A whole disk or loop passes its own number as disk, a partition passes its parent's: sda1 is 8:1
// with disk 8:0. The node's inode comes from the minor number alone, so sda, loop0 and fd0 all get
// 100; Device is what tells them apart.
StackLayer Device(dev_t number, dev_t disk, const char* name) {
    StackLayer layer{};
    layer.Kind = LayerKind::Device;
    layer.FileSystem = DevFiles;
    layer.Inode = 100 + minor(number);
    layer.Device = number;
    layer.Disk = disk;
    layer.Loop = major(number) == 7;
    std::snprintf(layer.Name, sizeof layer.Name, "%s", name);
    return layer;
}

// Appends below the layers already there, so the drive or image itself goes first. The stack must
// still have room.
void Push(Stack& stack, const StackLayer& layer) {
    stack.Layers[stack.Count++] = layer;
}

// The image GAME.MSA, inode 10 of Home on sda2.
void OpenImage(DriveFacts& facts) {
    // The facts start zeroed, so without this flag the image's layers would describe an image that
    // is not open.
    facts.ImageOpen = true;
    Push(facts.Image, File(Home, 10, ""));
    Push(facts.Image, Device(Part2, Disk, "/dev/sda2"));
}

// The backing file is known and its name lies on the same file system as the file itself. Cases
// that need a lost name or an unknown backing change the returned fact before storing it.
LoopFact BoundTo(dev_t number, const char* node, dev_t fileSystem, ino_t inode) {
    LoopFact loop{};
    loop.Number = number;
    std::snprintf(loop.Node, sizeof loop.Node, "%s", node);
    loop.Known = true;
    loop.BackingKind = LayerKind::File;
    loop.FileSystem = loop.NameFileSystem = fileSystem;
    loop.Inode = inode;
    return loop;
}

// For a mount whose source is a file: Device and Disk stay zero, so only file system and inode can
// match.
MountFact MountedFrom(dev_t fileSystem, ino_t inode, const char* point) {
    MountFact mount{};
    mount.SourceIsFile = true;
    mount.FileSystem = fileSystem;
    mount.Inode = inode;
    std::snprintf(mount.Point, sizeof mount.Point, "%s", point);
    return mount;
}

// The disk is kept beside the device so that a mounted partition can be matched to a drive that is
// the whole disk.
MountFact DeviceMounted(dev_t device, dev_t disk, const char* point) {
    MountFact mount{};
    mount.Device = device;
    mount.Disk = disk;
    std::snprintf(mount.Point, sizeof mount.Point, "%s", point);
    return mount;
}

// Build receives zeroed facts and adds only what the case is about. Reason must match to the
// letter, and is empty when the verdict is Write.
struct Case {
    const char* Name;
    std::function<void(DriveFacts&)> Build;
    DriveVerdict Verdict;
    const char* Reason;
};

const char* const ImageHeld = "refused: it holds the image being written";
const char* const ImageSeen = "refused: it starts as the image being written does, and is "
                              "that image seen through another path";

// Turns the verdict into a word so that a failed comparison prints it readably. Whatever is
// neither Write nor Busy shows as "refuse".
std::string Shown(DriveVerdict verdict) {
    return verdict == DriveVerdict::Write  ? "write"
           : verdict == DriveVerdict::Busy ? "busy"
                                           : "refuse";
}

void Judge(const std::vector<Case>& cases, DriveJudgement (*rule)(const DriveFacts&)) {
    for (const Case& given : cases) {
        SCOPED_TRACE(given.Name);
        static DriveFacts facts;
        // One static object serves all cases, so it is wiped each time; otherwise LoopCount,
        // MountCount and the stacks would carry over from the case before. This needs DriveFacts
        // to stay plain data.
        std::memset(&facts, 0, sizeof facts);
        given.Build(facts);
        const DriveJudgement judgement = rule(facts);
        EXPECT_EQ(Shown(given.Verdict), Shown(judgement.Verdict));
        EXPECT_STREQ(given.Reason, judgement.Reason);
    }
}

TEST(DriveRules, TheDriveIsNeverTheOpenImage) {
    Judge(
        {
            {"another file",
             [](DriveFacts& f) {
                 OpenImage(f);
                 Push(f.Drive, File(Home, 11, "/home/me/blank.img"));
             },
             DriveVerdict::Write, ""},
            {"the image by any name",
             [](DriveFacts& f) {
                 // The path differs from the image's, but 8:2 with inode 10 is the same file, and
                 // that decides.
                 OpenImage(f);
                 Push(f.Drive, File(Home, 10, "/proc/self/fd/3"));
             },
             DriveVerdict::Refuse, ImageHeld},
            {"a file of the same inode on another file system",
             [](DriveFacts& f) {
                 // Inode 10 again, but on 0:61: inode numbers only mean something within one file
                 // system.
                 OpenImage(f);
                 Push(f.Drive, File(Fuse, 10, "/view/x"));
             },
             DriveVerdict::Write, ""},
            {"a loop partition's loop over the image, at any offset",
             [](DriveFacts& f) {
                 // The top layer matches nothing; the match is one layer down. No offset is
                 // recorded in the layers, so a partition of the loop is treated like the whole.
                 OpenImage(f);
                 Push(f.Drive, Device(Loop0, Loop0, "/dev/loop0p1"));
                 Push(f.Drive, File(Home, 10, "/home/me/game.msa"));
             },
             DriveVerdict::Refuse, ImageHeld},
            {"the partition the image lies on",
             [](DriveFacts& f) {
                 OpenImage(f);
                 Push(f.Drive, Device(Part2, Disk, "/dev/sda2"));
             },
             DriveVerdict::Refuse, ImageHeld},
            {"the disk of that partition",
             [](DriveFacts& f) {
                 // The drive is 8:0 and the image's lower layer is 8:2 with disk 8:0, so writing
                 // the disk would overwrite the partition holding the image.
                 OpenImage(f);
                 Push(f.Drive, Device(Disk, Disk, "/dev/sda"));
             },
             DriveVerdict::Refuse, ImageHeld},
            {"another partition of that disk",
             [](DriveFacts& f) {
                 // Sharing disk 8:0 is not enough: 8:1 and 8:2 are separate parts of it.
                 OpenImage(f);
                 Push(f.Drive, Device(Part1, Disk, "/dev/sda1"));
             },
             DriveVerdict::Write, ""},
            {"the file under the loop that holds the image's file system",
             [](DriveFacts& f) {
                 // The loops differ, 7:3 and 7:1, but both stand on inode 40 of Home. The match is
                 // the image's third layer against the drive's second, so both stacks must be
                 // compared in full depth.
                 f.ImageOpen = true;
                 Push(f.Image, File(makedev(7, 3), 12, ""));
                 Push(f.Image, Device(makedev(7, 3), makedev(7, 3), "/dev/loop3"));
                 Push(f.Image, File(Home, 40, "/home/me/fs.img"));
                 Push(f.Image, Device(Part2, Disk, "/dev/sda2"));
                 Push(f.Drive, Device(Loop1, Loop1, "/dev/loop1"));
                 Push(f.Drive, File(Home, 40, "/home/me/fs.img"));
             },
             DriveVerdict::Refuse, ImageHeld},
            {"a view of the image, below a loop",
             [](DriveFacts& f) {
                 OpenImage(f);
                 Push(f.Drive, Device(Loop0, Loop0, "/dev/loop0"));
                 // The view has its own file system and inode, 0:61 and 7, so identity cannot
                 // reveal the image. Only the StartsAsImage mark does, and it counts below the top
                 // layer too.
                 StackLayer view = File(Fuse, 7, "/view/game.msa");
                 view.StartsAsImage = true;
                 Push(f.Drive, view);
             },
             DriveVerdict::Refuse, ImageSeen},
            {"no image open: a file that starts as one is written",
             [](DriveFacts& f) {
                 // The mark alone bars nothing while ImageOpen is false.
                 StackLayer file = File(Home, 11, "/home/me/copy.img");
                 file.StartsAsImage = true;
                 Push(f.Drive, file);
             },
             DriveVerdict::Write, ""},
            {"a floppy drive",
             [](DriveFacts& f) {
                 OpenImage(f);
                 Push(f.Drive, Device(Floppy, Floppy, "/dev/fd0"));
             },
             DriveVerdict::Write, ""},
        },
        JudgeDrive);
}

// No case here opens an image, so each refusal comes from the tables, a holder or the limits of
// what could be found out.
TEST(DriveRules, DataInUseIsRefusedWithItsReason) {
    Judge(
        {
            {"a file that backs a loop outside the drive's stack",
             [](DriveFacts& f) {
                 Push(f.Drive, File(Home, 20, "/home/me/fs.img"));
                 f.Loops[f.LoopCount++] = BoundTo(Loop1, "/dev/loop1", Home, 20);
             },
             DriveVerdict::Refuse, "in use: backs /dev/loop1"},
            {"a loop over a file that another loop also backs",
             [](DriveFacts& f) {
                 // The file below the drive is what backs the other loop, so the reason names that
                 // file rather than /dev/loop0.
                 Push(f.Drive, Device(Loop0, Loop0, "/dev/loop0"));
                 Push(f.Drive, File(Home, 20, "/home/me/fs.img"));
                 f.Loops[f.LoopCount++] = BoundTo(Loop1, "/dev/loop1", Home, 20);
             },
             DriveVerdict::Refuse, "in use: /home/me/fs.img below it backs /dev/loop1"},
            {"the drive's own loop backs nothing else",
             [](DriveFacts& f) {
                 Push(f.Drive, Device(Loop0, Loop0, "/dev/loop0"));
                 Push(f.Drive, File(Home, 20, "/home/me/fs.img"));
                 // The table also lists the loop the drive itself stands on. Its number, 7:0, is
                 // already in the drive's stack, so it must not count as another user of the file.
                 f.Loops[f.LoopCount++] = BoundTo(Loop0, "/dev/loop0", Home, 20);
             },
             DriveVerdict::Write, ""},
            {"a loop whose file's name is gone, asked of the kernel",
             [](DriveFacts& f) {
                 Push(f.Drive, File(Home, 20, "/home/me/other-link.img"));
                 LoopFact loop = BoundTo(Loop1, "/dev/loop1", Home, 20);
                 loop.NameGone = true;
                 f.Loops[f.LoopCount++] = loop;
             },
             DriveVerdict::Refuse, "in use: backs /dev/loop1"},
            {"a loop whose file's name is gone, unknown, on the drive's file system",
             [](DriveFacts& f) {
                 // The backing inode is not known, so it cannot be compared with 20. A lost name
                 // plus a shared file system is enough to refuse, and the reason says "may back".
                 Push(f.Drive, File(Home, 20, "/home/me/other-link.img"));
                 LoopFact loop = BoundTo(Loop1, "/dev/loop1", Home, 0);
                 loop.Known = false;
                 loop.NameGone = true;
                 f.Loops[f.LoopCount++] = loop;
             },
             DriveVerdict::Refuse, "in use: may back /dev/loop1"},
            {"an unknown loop whose name is still there",
             [](DriveFacts& f) {
                 // Differs from the case before in NameGone alone: while the name is still there,
                 // sharing the file system does not bar the drive.
                 Push(f.Drive, File(Home, 20, "/home/me/blank.img"));
                 LoopFact loop = BoundTo(Loop1, "/dev/loop1", Home, 0);
                 loop.Known = false;
                 f.Loops[f.LoopCount++] = loop;
             },
             DriveVerdict::Write, ""},
            {"a device that backs a loop",
             [](DriveFacts& f) {
                 Push(f.Drive, Device(Disk, Disk, "/dev/sda"));
                 LoopFact loop = BoundTo(Loop1, "/dev/loop1", DevFiles, 0);
                 loop.BackingKind = LayerKind::Device;
                 // The loop stands on sda1 while the drive is sda; they meet through the loop's
                 // Disk, 8:0.
                 loop.Device = Part1;
                 loop.Disk = Disk;
                 f.Loops[f.LoopCount++] = loop;
             },
             DriveVerdict::Refuse, "in use: backs /dev/loop1"},
            {"a file that is a mount's source (erofs, fuse2fs)",
             [](DriveFacts& f) {
                 Push(f.Drive, File(Home, 21, "/home/me/fs.erofs"));
                 f.Mounts[f.MountCount++] = MountedFrom(Home, 21, "/mnt/ro");
             },
             DriveVerdict::Refuse, "in use: mounted on /mnt/ro"},
            {"a partition of the drive is mounted",
             [](DriveFacts& f) {
                 Push(f.Drive, Device(Disk, Disk, "/dev/sda"));
                 f.Mounts[f.MountCount++] = DeviceMounted(Part1, Disk, "/boot");
             },
             DriveVerdict::Refuse, "in use: mounted on /boot"},
            {"a sibling partition is mounted",
             [](DriveFacts& f) {
                 // The mounted 8:2 and the drive 8:1 share a disk, but neither contains the other.
                 Push(f.Drive, Device(Part1, Disk, "/dev/sda1"));
                 f.Mounts[f.MountCount++] = DeviceMounted(Part2, Disk, "/home");
             },
             DriveVerdict::Write, ""},
            {"a swap file",
             [](DriveFacts& f) {
                 Push(f.Drive, File(Home, 22, "/swapfile"));
                 f.Swaps[f.SwapCount++] = {LayerKind::File, Home, 22, 0, 0};
             },
             DriveVerdict::Refuse, "in use: swap space"},
            {"a held device",
             [](DriveFacts& f) {
                 StackLayer layer = Device(Floppy, Floppy, "/dev/fd0");
                 std::snprintf(layer.Holder, sizeof layer.Holder, "held by dm-0");
                 Push(f.Drive, layer);
             },
             DriveVerdict::Refuse, "in use: held by dm-0"},
            {"a stack that cannot be followed",
             [](DriveFacts& f) {
                 // The reason names the drive's own layer, the last thing that is known of the
                 // stack.
                 Push(f.Drive, Device(Loop0, Loop0, "/dev/loop0"));
                 f.Drive.Unfollowed = true;
             },
             DriveVerdict::Refuse,
             "in use: what /dev/loop0 stands on cannot be told, or lies too deep"},
            {"more loops than are checked",
             [](DriveFacts& f) {
                 Push(f.Drive, File(Home, 23, "/home/me/blank.img"));
                 // The tables are empty here, yet the drive is refused: entries that did not fit
                 // might have named it.
                 f.LoopsOverflow = true;
             },
             DriveVerdict::Refuse,
             "in use: more loop devices and mounts on its file system than are checked"},
        },
        JudgeDrive);
}

// A refused hold is another run's or program's, unless the facts say the
// drive is in use.
TEST(DriveRules, ARefusedHoldIsBusyUnlessTheFactsExplainIt) {
    Judge(
        {
            {"nothing explains it",
             [](DriveFacts& f) { Push(f.Drive, Device(Floppy, Floppy, "/dev/fd0")); },
             DriveVerdict::Busy, DriveBusyReason},
            {"a mount explains it",
             [](DriveFacts& f) {
                 Push(f.Drive, Device(Floppy, Floppy, "/dev/fd0"));
                 // The mount turns Busy into Refuse, with the same reason text JudgeDrive gives
                 // for a mount.
                 f.Mounts[f.MountCount++] = DeviceMounted(Floppy, Floppy, "/media/floppy");
             },
             DriveVerdict::Refuse, "in use: mounted on /media/floppy"},
            {"the image explains it",
             [](DriveFacts& f) {
                 // Both the image, which lies on 2:0, and the mount would explain the refused
                 // hold. The image's reason must win, so it has to be looked for before the
                 // mounts.
                 f.ImageOpen = true;
                 Push(f.Image, File(makedev(2, 0), 5, ""));
                 Push(f.Image, Device(Floppy, Floppy, "/dev/fd0"));
                 Push(f.Drive, Device(Floppy, Floppy, "/dev/fd0"));
                 f.Mounts[f.MountCount++] = DeviceMounted(Floppy, Floppy, "/media/floppy");
             },
             DriveVerdict::Refuse, ImageHeld},
        },
        JudgeHoldRefused);
}

} // namespace
