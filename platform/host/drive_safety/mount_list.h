// This process's mount table, read once for a drive's facts: each mount's
// device, point and source, and the mount a path lies on.
#pragma once
#include <stddef.h>
#include <sys/types.h>

struct MountRecord {
    dev_t Device;
    // Unescaped, as the kernel names them.
    const char* Point;
    size_t PointLength;
    const char* Source;
};

class MountList {
public:
    MountList() = default;
    MountList(const MountList&) = delete;
    MountList& operator=(const MountList&) = delete;
    ~MountList();
    // Reads /proc/self/mountinfo (or the table at path); false where it cannot.
    bool Read(const char* path = "/proc/self/mountinfo");
    int Count() const { return RecordCount; }
    const MountRecord& operator[](int at) const { return Records[at]; }
    // The mount that the absolute path lies on by its name: the longest
    // mount point that is a prefix of it, the later of two at one point
    // (mounted over the earlier); nullptr for none.
    const MountRecord* MountOf(const char* path) const;

private:
    char* Text = nullptr;
    MountRecord* Records = nullptr;
    int RecordCount = 0;
};
