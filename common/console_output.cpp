/*
 * Brings text, numbers and line ends down to ConsoleWrite calls with an explicit length.
 */
#include "common/console_output.h"
#include "common/number_text.h"
#include "platform/console.h"

void Write(const char* text) {
    // The count has 16 bits, so a NUL must come within the first 65536 characters.
    uint16_t length = 0;
    while (text[length]) ++length;
    ConsoleWrite(text, length);
}

void Write(const char* text, uint16_t length) {
    ConsoleWrite(text, length);
}

void WriteChar(char character) {
    ConsoleWrite(&character, 1);
}

void WriteNumber(int32_t number) {
    Write(IntToText(number).Text);
}

void WriteLineEnd() {
    ConsoleWrite("\r\n", 2);
}

void WriteLine(const char* text) {
    Write(text);
    WriteLineEnd();
}

void SetColour(uint8_t colour) {
    ConsoleSetForeground(colour);
}
