/*
 * Answers ParamCount and ParamText from one shared word list, which UseCommandTail fills by
 * splitting a string and UseParams fills as given.
 */
#include "support/fake_command_line.h"
#include "platform/command_line.h"
#include <cstring>

namespace {

struct CommandLineState {
    std::vector<std::string> Words;
    std::function<void(uint16_t)> Watcher;
};

CommandLineState CommandLine;

} // namespace

uint32_t ParamCount() {
    return static_cast<uint32_t>(CommandLine.Words.size());
}

uint16_t ParamText(uint16_t n, char* text, uint16_t capacity) {
    // The watcher runs before the lookup, so words it replaces already show in this answer.
    if (CommandLine.Watcher) CommandLine.Watcher(n);
    std::string word = n >= 1 && n <= CommandLine.Words.size() ? CommandLine.Words[n - 1] : "";
    // One byte stays free for the terminating null: capacity 8 keeps 7 characters. Capacity must
    // be at least 1.
    if (word.size() > capacity - 1u) word.resize(capacity - 1u);
    std::memcpy(text, word.c_str(), word.size() + 1);
    return static_cast<uint16_t>(word.size());
}

namespace Fake {

void UseCommandTail(const std::string& tail) {
    CommandLine.Words.clear();
    std::string word;
    for (char character : tail) {
        // Compared as unsigned, so that bytes above 127 stay part of a word where char is signed.
        if (static_cast<unsigned char>(character) <= 32) {
            if (!word.empty()) CommandLine.Words.push_back(word);
            word.clear();
        } else {
            word += character;
        }
    }
    if (!word.empty()) CommandLine.Words.push_back(word);
}
void UseParams(const std::vector<std::string>& params) {
    CommandLine.Words = params;
}
void WatchParams(const std::function<void(uint16_t)>& watcher) {
    CommandLine.Watcher = watcher;
}
void ResetCommandLine() {
    CommandLine = CommandLineState{};
}

} // namespace Fake
