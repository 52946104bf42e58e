// The shell has already split the command line, and a name may hold a
// blank: each argument is one parameter and is never split again.
#include "platform/host/command_line_host.h"
#include "platform/command_line.h"
#include <string>
#include <vector>

namespace {

std::vector<std::string> Params;

} // namespace

void SetHostArguments(int argc, char** argv) {
    Params.clear();
    for (int i = 1; i < argc; ++i) Params.emplace_back(argv[i]);
}

uint32_t ParamCount() {
    return static_cast<uint32_t>(Params.size());
}

uint16_t ParamText(uint16_t n, char* text, uint16_t capacity) {
    uint16_t length = 0;
    if (n >= 1 && n <= Params.size()) {
        const std::string& param = Params[n - 1];
        while (length + 1 < capacity && length < param.size()) {
            text[length] = param[length];
            ++length;
        }
    }
    text[length] = 0;
    return length;
}
