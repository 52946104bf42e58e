// How this system names an image on the command line: which first
// parameters are paths rather than switches, where a path's directory part
// and its extension begin, and how long each part may be. The program has one
// path routine for every system; only these rules differ.
#pragma once
#include <stdint.h>

// PathCapacity, the longest text a path string holds: every platform folder
// has its own path_capacity.h, and each build compiles with its platform
// folder on the include path, so that a small system carries small strings.
#include "path_capacity.h"

struct PathRules {
    char Separator;        // a directory separator besides \ and :, or 0
    uint8_t RootedPaths;   // a first parameter "/dir/..." names the image
    uint8_t LongOptions;   // -h, --help and --version as the first parameter
    uint8_t NameToLastDot; // the typed extension begins at the last dot, not the first
    uint8_t ShowDirectory; // the summary shows the directory with the name
    uint16_t PathLimit;    // a longer first parameter is refused
    uint16_t DirLimit;     // a longer directory part is refused
    uint16_t NameLimit;    // the name part is cut to this length
};

const PathRules& ImagePathRules();
