// The command tail of the program segment prefix, split into words at every
// run of characters 0 to 32, with no quoting.
#pragma once
#include <stdint.h>

constexpr uint16_t CommandTailCapacity = 127;

constexpr bool IsWordSeparator(char character) {
    return static_cast<uint8_t>(character) <= 32;
}

// Finds word n (from 1) of text: its start and length, or false when the
// text holds fewer words.
constexpr bool FindWord(const char* text, uint16_t length, uint16_t n, uint16_t& start,
                        uint16_t& wordLength) {
    uint16_t position = 0;
    for (uint16_t word = 1;; ++word) {
        while (position < length && IsWordSeparator(text[position])) ++position;
        if (position == length) return false;
        start = position;
        while (position < length && !IsWordSeparator(text[position])) ++position;
        wordLength = static_cast<uint16_t>(position - start);
        if (word == n) return true;
    }
}

constexpr uint16_t CountWords(const char* text, uint16_t length) {
    uint16_t count = 0;
    uint16_t start = 0;
    uint16_t wordLength = 0;
    while (FindWord(text, length, static_cast<uint16_t>(count + 1), start, wordLength)) ++count;
    return count;
}

// Copies the tail out of the program segment prefix before anything can
// reuse that space.
void TakeCommandTail();
