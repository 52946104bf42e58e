// How this system names an image on the command line: which first
// parameters are paths rather than switches, where a path's directory part
// and its extension begin, and how long each part may be. The program has one
// path routine for every system; only these rules differ.
#pragma once
#include <stdint.h>

// PathCapacity, the longest text a path string holds, is the build's own, so
// that a small system carries small strings. The DOS build, and whatever else
// follows DOS's path rules, defines KESTRIN_DOS_PATHS.
//
// DOS: any word of the 127-character command tail, whole, so that a
// parameter longer than the program takes is refused, never cut.
constexpr uint16_t DosPathCapacity = 128;
// POSIX: a Linux path of PATH_MAX bytes with its NUL, the default name and the
// extension that the program may add to it, and room to spare, so that a
// parameter longer than the host takes is seen whole enough to be refused.
constexpr uint16_t HostPathCapacity = 4096 + 16;
#ifdef KESTRIN_DOS_PATHS
constexpr uint16_t PathCapacity = DosPathCapacity;
#else
constexpr uint16_t PathCapacity = HostPathCapacity;
#endif

struct PathRules {
    char Separator;        // a directory separator besides \ and :, or 0
    uint8_t RootedPaths;   // a first parameter "/dir/..." names the image
    uint8_t LongOptions;   // -h, --help and --version as the first parameter
    uint8_t NameToLastDot; // the typed extension begins at the last dot, not the first
    uint8_t ShowDirectory; // the summary shows the directory with the name
    uint16_t PathLimit;    // a longer first parameter is refused
    uint16_t DirLimit;     // a longer directory part is refused
    uint16_t NameLimit;    // the name part is cut to this length
    // Lines that -h and --help show after the options text, ended by a null;
    // or none.
    const char* const* HelpLines;
};

const PathRules& ImagePathRules();
