/*
 * Splits a mount table line and decodes its path escapes, both in the caller's own buffer.
 * ReadMountLine cuts the fields off in order by writing NULs, so the entry's texts point into the
 * line and last only as long as it does. They stay escaped until Unescape is called on them.
 */
#include "platform/host/mount_table_host.h"
#include <cstdio>
#include <cstring>
#include <sys/sysmacros.h>

namespace {

// The next field of line from at, ended in place; nullptr past the last.
char* NextField(char*& at) {
    while (*at == ' ') ++at;
    // The position stays at the end, so later calls give nullptr again and a short line can be
    // checked after several reads.
    if (*at == 0 || *at == '\n') return nullptr;
    char* field = at;
    while (*at != 0 && *at != ' ' && *at != '\n') ++at;
    if (*at != 0) *at++ = 0;
    return field;
}

} // namespace

bool ReadMountLine(char* line, MountEntry& mount) {
    char* at = line;
    const char* id = NextField(at);
    NextField(at); // the parent's ID
    const char* number = NextField(at);
    mount.Root = NextField(at);
    mount.Point = NextField(at);
    unsigned numberMajor = 0, numberMinor = 0;
    if (id == nullptr || std::sscanf(id, "%d", &mount.Id) != 1 || number == nullptr ||
        std::sscanf(number, "%u:%u", &numberMajor, &numberMinor) != 2 || mount.Point == nullptr)
        return false;
    mount.Device = makedev(numberMajor, numberMinor);
    // The mount's own options and its optional fields, up to a lone "-".
    for (const char* field = NextField(at); field == nullptr || std::strcmp(field, "-") != 0;
         field = NextField(at))
        if (field == nullptr) return false;
    mount.Type = NextField(at);
    mount.Source = NextField(at);
    mount.Options = NextField(at);
    if (mount.Options == nullptr) mount.Options = "";
    return mount.Type != nullptr && mount.Source != nullptr;
}

void Unescape(char* text) {
    char* out = text;
    for (const char* in = text; *in != 0; ++out) {
        // A first digit of at most 3 keeps the value within a byte: \040 gives 0*64 + 4*8 + 0 =
        // 32, a blank. Four characters become one, so out never overtakes in.
        if (in[0] == '\\' && in[1] >= '0' && in[1] <= '3' && in[2] >= '0' && in[2] <= '7' &&
            in[3] >= '0' && in[3] <= '7') {
            *out = static_cast<char>((in[1] - '0') * 64 + (in[2] - '0') * 8 + (in[3] - '0'));
            in += 4;
        } else {
            *out = *in++;
        }
    }
    *out = 0;
}
