// Console presentation: the image summary, the confirmation prompt and the
// progress line; and the small writing helpers every subsystem shares.
#pragma once
#include "control/short_string.h"
#include <stdint.h>

constexpr uint8_t LightGrey = 7;
constexpr uint8_t Yellow = 14;
constexpr uint8_t White = 15;

void Write(const char* text);
void Write(const char* text, uint16_t length);
template <uint16_t N> void Write(const BoundedString<N>& text) {
    Write(text.Text, text.Length);
}
void WriteChar(char character);
void WriteNumber(int32_t number);
void WriteLineEnd();
void WriteLine(const char* text);
void SetColour(uint8_t colour);
