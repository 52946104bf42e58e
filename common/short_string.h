// The program's strings: fixed capacity, always followed by a NUL so that a
// platform call can take the text as it stands. Most hold up to 255
// characters; image paths hold as much as the system's paths need.
#pragma once
#include "platform/path_rules.h"
#include <stdint.h>

template <uint16_t N> struct BoundedString {
    static constexpr uint16_t Capacity = N;

    uint16_t Length;
    char Text[Capacity + 1];

    void Clear() {
        Length = 0;
        Text[0] = 0;
    }
    void Append(char character) {
        if (Length == Capacity) return;
        Text[Length++] = character;
        Text[Length] = 0;
    }
    void Append(const char* text) {
        while (*text) Append(*text++);
    }
    template <uint16_t M> void Append(const BoundedString<M>& text) {
        for (uint16_t i = 0; i < text.Length; ++i) Append(text.Text[i]);
    }
    void Assign(const char* text) {
        Clear();
        Append(text);
    }
    // Keeps the first length characters.
    void Cut(uint16_t length) {
        if (length >= Length) return;
        Length = length;
        Text[Length] = 0;
    }
    // Positions count from 1; 0 beyond the end.
    char At(uint16_t position) const {
        return position >= 1 && position <= Length && position <= Capacity ? Text[position - 1] : 0;
    }
    bool Equals(const char* text) const {
        uint16_t i = 0;
        for (; i < Length; ++i)
            if (text[i] != Text[i]) return false;
        return text[i] == 0;
    }
};

using ShortString = BoundedString<255>;
using PathString = BoundedString<PathCapacity>;

constexpr char UpperCase(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}
