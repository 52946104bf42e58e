// The program's strings: up to 255 characters, always followed by a NUL so
// that a platform call can take the text as it stands.
#pragma once
#include <stdint.h>

struct ShortString {
    static constexpr uint16_t Capacity = 255;

    uint8_t Length;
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
    void Append(const ShortString& text) {
        for (uint8_t i = 0; i < text.Length; ++i) Append(text.Text[i]);
    }
    void Assign(const char* text) {
        Clear();
        Append(text);
    }
    // Keeps the first length characters.
    void Cut(uint8_t length) {
        if (length >= Length) return;
        Length = length;
        Text[Length] = 0;
    }
    // Positions count from 1; 0 beyond the end.
    char At(uint16_t position) const {
        return position >= 1 && position <= Length ? Text[position - 1] : 0;
    }
};

constexpr char UpperCase(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}
