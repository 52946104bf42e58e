#include "platform/host/command_line_host.h"
#include "platform/command_line.h"
#include <string>
#include <vector>

namespace {

std::vector<std::string> Words;

bool IsSeparator(char character) {
    return static_cast<unsigned char>(character) <= 32;
}

} // namespace

void SetHostArguments(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    Words.clear();
    std::string word;
    for (char character : tail) {
        if (IsSeparator(character)) {
            if (!word.empty()) Words.push_back(word);
            word.clear();
        } else {
            word += character;
        }
    }
    if (!word.empty()) Words.push_back(word);
}

uint16_t ParamCount() {
    return static_cast<uint16_t>(Words.size());
}

uint16_t ParamText(uint16_t n, char* text, uint16_t capacity) {
    uint16_t length = 0;
    if (n >= 1 && n <= Words.size()) {
        const std::string& word = Words[n - 1];
        while (length + 1 < capacity && length < word.size()) {
            text[length] = word[length];
            ++length;
        }
    }
    text[length] = 0;
    return length;
}
