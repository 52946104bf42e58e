// Image paths on a POSIX host are the host's own paths: the shell has split
// the arguments, a path from the root is no switch, names and directories
// are as long as the host takes, and a name may hold dots.
#pragma once
#include "platform/path_rules.h"
#include <climits>

inline constexpr uint16_t HostPathLimit = PATH_MAX - 1; // PATH_MAX counts the NUL
static_assert(PathCapacity >= HostPathLimit + 1 + sizeof "UNTITLED.MSA",
              "a path string holds every accepted path, what the program adds, and one more");

// Where the drives are on the host, which the options text cannot say.
inline constexpr const char* HostHelpLines[] = {
    "",
    "Drives : A: is $KESTRIN_DRIVE_A, default /dev/fd0",
    "         B: is $KESTRIN_DRIVE_B, default /dev/fd1",
    "More   : kestrin --version, man kestrin",
    nullptr,
};

inline constexpr PathRules HostPathRules{
    .Separator = '/',
    .RootedPaths = 1,
    .LongOptions = 1,
    .NameToLastDot = 1,
    .ShowDirectory = 1,
    .PathLimit = HostPathLimit,
    .DirLimit = HostPathLimit,
    .NameLimit = PathCapacity,
    .HelpLines = HostHelpLines,
};
