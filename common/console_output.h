// The small writing helpers every subsystem shares: text, numbers and line
// ends at the cursor, and the colour of what follows.
#pragma once
#include "common/short_string.h"
#include "platform/console.h"
#include <stdint.h>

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
