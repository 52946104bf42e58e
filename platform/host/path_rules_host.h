// Image paths on a POSIX host are the host's own paths: the shell has split
// the arguments, a path from the root is no switch, names and directories
// are as long as the host takes, and a name may hold dots.
#pragma once
#include "platform/path_rules.h"
#include <climits>

inline constexpr uint16_t HostPathLimit = PATH_MAX - 1; // PATH_MAX counts the NUL
static_assert(PathCapacity >= HostPathLimit + 1 + sizeof "UNTITLED.MSA",
              "a path string holds every accepted path, what the program adds, and one more");

inline constexpr PathRules HostPathRules{
    .Separator = '/',
    .RootedPaths = 1,
    .LongOptions = 1,
    .NameToLastDot = 1,
    .ShowDirectory = 1,
    .PathLimit = HostPathLimit,
    .DirLimit = HostPathLimit,
    .NameLimit = PathCapacity,
};
