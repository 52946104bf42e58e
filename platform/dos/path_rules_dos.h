// DOS paths: a first parameter that begins with a slash is a switch, a path
// holds at most 79 characters and its directory part 67, a name 8, and the
// name ends at its first dot.
#pragma once
#include "platform/path_rules.h"

inline constexpr PathRules DosPathRules{
    .Separator = 0,
    .RootedPaths = 0,
    .LongOptions = 0,
    .NameToLastDot = 0,
    .ShowDirectory = 0,
    .PathLimit = 79,
    .DirLimit = 67,
    .NameLimit = 8,
    .HelpLines = nullptr,
};
