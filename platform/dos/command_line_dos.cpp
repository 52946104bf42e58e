#include "platform/command_line.h"
#include "platform/dos/command_tail.h"

// Offset 80h of the program segment prefix (placed by the linker script):
// the length of the tail, then its characters, ended by a carriage return.
extern "C" const uint8_t DosCommandTail[1 + CommandTailCapacity];

namespace {

char Tail[CommandTailCapacity];
uint16_t TailLength;

} // namespace

void TakeCommandTail() {
    TailLength = DosCommandTail[0];
    if (TailLength > CommandTailCapacity) TailLength = CommandTailCapacity;
    for (uint16_t i = 0; i < TailLength; ++i) Tail[i] = static_cast<char>(DosCommandTail[1 + i]);
}

uint32_t ParamCount() {
    return CountWords(Tail, TailLength);
}

uint16_t ParamText(uint16_t n, char* text, uint16_t capacity) {
    uint16_t start = 0;
    uint16_t wordLength = 0;
    uint16_t length = 0;
    if (FindWord(Tail, TailLength, n, start, wordLength)) {
        while (length + 1 < capacity && length < wordLength) {
            text[length] = Tail[start + length];
            ++length;
        }
    }
    text[length] = 0;
    return length;
}
