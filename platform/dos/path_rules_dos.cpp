// DOS paths: a first parameter with a slash is a switch, a path holds at
// most 79 characters and its directory part 67, a name 8, and the name ends
// at its first dot.
#include "platform/path_rules.h"

namespace {

constexpr PathRules DosRules{
    0, 0, 0, 0, 0, 79, 67, 8,
};

} // namespace

const PathRules& ImagePathRules() {
    return DosRules;
}
