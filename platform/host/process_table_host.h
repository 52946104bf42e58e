// The processes this one may see and their open descriptors, as the kernel
// lists them under /proc: one reader for every question asked of them. What
// it tells of a descriptor comes from the kernel's own description, never
// from the file, which may lie on a file system whose server does not answer.
#pragma once
#include <sys/types.h>

// What /proc/PROCESS/fdinfo/FD says of a descriptor; each field is known
// only where the kernel gave it.
struct DescriptorInfo {
    bool FlagsKnown = false;
    unsigned Flags = 0; // as open() took them
    bool MountKnown = false;
    int MountId = -1;
    bool InodeKnown = false;
    unsigned long long Inode = 0;
    // The connection a /dev/fuse descriptor serves, by the FUSE file
    // system's device number.
    bool ConnectionKnown = false;
    unsigned long long Connection = 0;
};

// process is "self" or a process's number; false when it cannot be read.
bool ReadDescriptorInfo(const char* process, const char* fd, DescriptorInfo& info);

// Calls visit(name, context) on each process (its number as a text), or on
// each descriptor of process (its number as a text), until it returns true;
// whether it did.
bool VisitProcesses(bool (*visit)(const char*, void*), void* context);
bool VisitDescriptors(const char* process, bool (*visit)(const char*, void*), void* context);

template <typename Visit> bool FindProcess(Visit visit) {
    auto call = [](const char* process, void* context) {
        return (*static_cast<Visit*>(context))(process);
    };
    return VisitProcesses(call, &visit);
}

template <typename Visit> bool FindDescriptor(const char* process, Visit visit) {
    auto call = [](const char* fd, void* context) { return (*static_cast<Visit*>(context))(fd); };
    return VisitDescriptors(process, call, &visit);
}
