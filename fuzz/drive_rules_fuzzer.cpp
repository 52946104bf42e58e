// The drive rules of the host's diskette service, pure functions of a
// drive's facts, against the three rules as the design states them: never
// the open image (any layer of the drive that is a layer of the image, by
// identity or by sectors; else any layer that starts as the image does);
// never data in use (a layer held, mounted, swapped on, or backing a loop
// outside the drive's own stack; facts too many to check; a stack that
// cannot be followed); and a hold refused is busy unless the facts explain
// it. The input builds the facts from a small world of devices, partitions
// and files, so that layers meet each other often.
#include "platform/host/drive_safety/drive_rules.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/sysmacros.h>
#include <vector>

namespace {

class Script {
public:
    Script(const uint8_t* data, size_t size) : Data(data), Size(size) {}
    uint8_t Next() { return At < Size ? Data[At++] : 0; }

private:
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;
};

// Four whole disks, and four partitions of the first two.
constexpr int Devices = 8;
dev_t DeviceNumber(int index) {
    return makedev(8, static_cast<unsigned>(16 * index + 1));
}
dev_t DiskOf(int index) {
    return index < 4 ? DeviceNumber(index) : DeviceNumber((index - 4) % 2);
}
// Three file systems of a few files each.
dev_t FileSystemNumber(int index) {
    return makedev(0, static_cast<unsigned>(40 + index % 3));
}

// A layer of the world, as the rules' oracle sees it.
struct Thing {
    bool File;
    dev_t FileSystem;
    ino_t Inode;
    int Device; // index into the world
};

Thing ThingOf(uint8_t byte) {
    if ((byte & 0x80) != 0)
        return {true, FileSystemNumber(byte & 3), static_cast<ino_t>(2 + ((byte >> 2) & 3)), 0};
    return {false, 0, 0, byte % Devices};
}

// A whole disk shares its sectors with each of its partitions; two
// partitions of one disk share none.
bool SharesSectors(int a, int b) {
    if (a == b) return true;
    const bool wholeA = a < 4, wholeB = b < 4;
    if (wholeA && !wholeB) return DiskOf(b) == DeviceNumber(a);
    if (wholeB && !wholeA) return DiskOf(a) == DeviceNumber(b);
    return false;
}

bool Touches(const Thing& a, const Thing& b) {
    if (a.File != b.File) return false;
    if (a.File) return a.FileSystem == b.FileSystem && a.Inode == b.Inode;
    return SharesSectors(a.Device, b.Device);
}

void FillLayer(StackLayer& layer, const Thing& thing, uint8_t flags, int at, const char* stack) {
    layer.Kind = thing.File ? LayerKind::File : LayerKind::Device;
    layer.FileSystem = thing.File ? thing.FileSystem : FileSystemNumber(0);
    layer.Inode = thing.File ? thing.Inode : 100 + static_cast<ino_t>(thing.Device);
    layer.Device = thing.File ? 0 : DeviceNumber(thing.Device);
    layer.Disk = thing.File ? 0 : DiskOf(thing.Device);
    layer.Loop = !thing.File && (flags & 1) != 0;
    layer.StartsAsImage = (flags & 2) != 0;
    if (!thing.File && (flags & 4) != 0)
        std::snprintf(layer.Holder, sizeof layer.Holder, "held by dm-%d", thing.Device);
    std::snprintf(layer.Name, sizeof layer.Name, "/%s/layer%d", stack, at);
}

struct World {
    std::vector<Thing> Drive, Image;
    std::vector<uint8_t> DriveFlags;
    struct Loop {
        int Device;
        bool Known;
        Thing Backing;
        dev_t NameFileSystem;
        bool NameGone;
    };
    std::vector<Loop> Loops;
    std::vector<Thing> Mounts, Swaps;
};

alignas(DriveFacts) unsigned char FactsSpace[sizeof(DriveFacts)];

DriveFacts& BuildFacts(Script& in, World& world) {
    DriveFacts& facts = *reinterpret_cast<DriveFacts*>(FactsSpace);
    std::memset(FactsSpace, 0, sizeof FactsSpace);
    const uint8_t shape = in.Next();
    facts.Drive.Count = shape % 6;
    facts.Drive.Unfollowed = (shape & 0x40) != 0;
    facts.ImageOpen = (shape & 0x80) != 0;
    for (int at = 0; at < facts.Drive.Count; ++at) {
        const Thing thing = ThingOf(in.Next());
        const uint8_t flags = in.Next();
        world.Drive.push_back(thing);
        world.DriveFlags.push_back(flags);
        FillLayer(facts.Drive.Layers[at], thing, flags, at, "drive");
    }
    const uint8_t image = in.Next();
    facts.Image.Count = image % 4;
    for (int at = 0; at < facts.Image.Count; ++at) {
        const Thing thing = ThingOf(in.Next());
        world.Image.push_back(thing);
        FillLayer(facts.Image.Layers[at], thing, 0, at, "image");
    }
    const uint8_t counts = in.Next();
    facts.LoopCount = counts % 5;
    facts.MountCount = (counts >> 3) % 4;
    facts.SwapCount = (counts >> 5) % 3;
    facts.LoopsOverflow = (image & 0x40) != 0;
    facts.MountsOverflow = (image & 0x80) != 0;
    for (int at = 0; at < facts.LoopCount; ++at) {
        const uint8_t number = in.Next(), backing = in.Next(), name = in.Next();
        World::Loop loop{number % Devices, (name & 1) != 0, ThingOf(backing),
                         FileSystemNumber(name >> 1 & 3), (name & 8) != 0};
        world.Loops.push_back(loop);
        LoopFact& fact = facts.Loops[at];
        fact.Number = DeviceNumber(loop.Device);
        std::snprintf(fact.Node, sizeof fact.Node, "/dev/loop%d", at);
        fact.Known = loop.Known;
        fact.BackingKind = loop.Backing.File ? LayerKind::File : LayerKind::Device;
        fact.FileSystem = loop.Backing.FileSystem;
        fact.Inode = loop.Backing.Inode;
        fact.Device = loop.Backing.File ? 0 : DeviceNumber(loop.Backing.Device);
        fact.Disk = loop.Backing.File ? 0 : DiskOf(loop.Backing.Device);
        fact.NameFileSystem = loop.NameFileSystem;
        fact.NameGone = loop.NameGone;
    }
    for (int at = 0; at < facts.MountCount; ++at) {
        const Thing thing = ThingOf(in.Next());
        world.Mounts.push_back(thing);
        MountFact& fact = facts.Mounts[at];
        fact.SourceIsFile = thing.File;
        fact.Device = thing.File ? 0 : DeviceNumber(thing.Device);
        fact.Disk = thing.File ? 0 : DiskOf(thing.Device);
        fact.FileSystem = thing.FileSystem;
        fact.Inode = thing.Inode;
        std::snprintf(fact.Point, sizeof fact.Point, "/mnt/point%d", at);
    }
    for (int at = 0; at < facts.SwapCount; ++at) {
        const Thing thing = ThingOf(in.Next());
        world.Swaps.push_back(thing);
        SwapFact& fact = facts.Swaps[at];
        fact.Kind = thing.File ? LayerKind::File : LayerKind::Device;
        fact.FileSystem = thing.FileSystem;
        fact.Inode = thing.Inode;
        fact.Device = thing.File ? 0 : DeviceNumber(thing.Device);
        fact.Disk = thing.File ? 0 : DiskOf(thing.Device);
    }
    return facts;
}

// What the rules must answer, and the texts an in-use refusal may name.
struct Expected {
    DriveVerdict Verdict;
    std::string Reason;             // exact, where InUse is empty
    std::vector<std::string> InUse; // one of these is named
};

Expected Judge(const World& world, const DriveFacts& facts) {
    if (world.Drive.empty()) return {DriveVerdict::Busy, "it cannot be looked at", {}};
    if (facts.ImageOpen) {
        for (const Thing& layer : world.Drive)
            for (const Thing& held : world.Image)
                if (Touches(layer, held))
                    return {DriveVerdict::Refuse, "refused: it holds the image being written", {}};
        for (const uint8_t flags : world.DriveFlags)
            if ((flags & 2) != 0)
                return {DriveVerdict::Refuse,
                        "refused: it starts as the image being written does, and is that image "
                        "seen through another path",
                        {}};
    }
    std::vector<std::string> inUse;
    for (size_t at = 0; at < world.Drive.size(); ++at) {
        const Thing& layer = world.Drive[at];
        if (!layer.File && (world.DriveFlags[at] & 4) != 0)
            inUse.push_back("held by dm-" + std::to_string(layer.Device));
        for (size_t mount = 0; mount < world.Mounts.size(); ++mount)
            if (Touches(layer, world.Mounts[mount]))
                inUse.push_back("mounted on /mnt/point" + std::to_string(mount));
        for (const Thing& swap : world.Swaps)
            if (Touches(layer, swap)) inUse.push_back("swap space");
        for (size_t loop = 0; loop < world.Loops.size(); ++loop) {
            const World::Loop& other = world.Loops[loop];
            bool ownLoop = false;
            for (size_t own = 0; own < world.Drive.size(); ++own)
                ownLoop = ownLoop || (!world.Drive[own].File && (world.DriveFlags[own] & 1) != 0 &&
                                      world.Drive[own].Device == other.Device);
            if (ownLoop) continue;
            const bool backs = other.Known ? Touches(layer, other.Backing)
                                           : other.NameGone && layer.File &&
                                                 layer.FileSystem == other.NameFileSystem;
            if (backs)
                inUse.push_back(std::string(other.Known ? "backs " : "may back ") + "/dev/loop" +
                                std::to_string(loop));
        }
    }
    if (!inUse.empty()) return {DriveVerdict::Refuse, "", inUse};
    if (facts.LoopsOverflow || facts.MountsOverflow)
        return {DriveVerdict::Refuse,
                "in use: more loop devices and mounts on its file system than are checked",
                {}};
    if (facts.Drive.Unfollowed)
        return {DriveVerdict::Refuse,
                "in use: what /drive/layer" + std::to_string(world.Drive.size() - 1) +
                    " stands on cannot be told, or lies too deep",
                {}};
    return {DriveVerdict::Write, "", {}};
}

[[noreturn]] void Finding(const char* what, const DriveJudgement& got, const Expected& expected) {
    std::fprintf(stderr, "finding: %s\nrules: %d \"%s\"\nmodel: %d \"%s\"", what,
                 static_cast<int>(got.Verdict), got.Reason, static_cast<int>(expected.Verdict),
                 expected.Reason.c_str());
    for (const std::string& text : expected.InUse) std::fprintf(stderr, " [%s]", text.c_str());
    std::fprintf(stderr, "\n");
    std::abort();
}

void Check(const DriveJudgement& got, const Expected& expected) {
    if (got.Verdict != expected.Verdict) Finding("another verdict than the rules'", got, expected);
    if (expected.InUse.empty()) {
        if (expected.Reason != got.Reason) Finding("another reason than the rule's", got, expected);
        return;
    }
    if (std::strncmp(got.Reason, "in use: ", 8) != 0)
        Finding("data in use refused without saying so", got, expected);
    for (const std::string& text : expected.InUse)
        if (std::strstr(got.Reason, text.c_str()) != nullptr) return;
    Finding("data in use refused for nothing that uses it", got, expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Script in(data, size);
    World world;
    const DriveFacts& facts = BuildFacts(in, world);
    const Expected expected = Judge(world, facts);
    Check(JudgeDrive(facts), expected);
    // A hold refused: the same refusal where the facts explain it, else busy.
    Expected held = expected;
    if (held.Verdict == DriveVerdict::Write)
        held = {DriveVerdict::Busy, "busy: another program is using it", {}};
    Check(JudgeHoldRefused(facts), held);
    return 0;
}
