// Text console: text at the cursor in the current colour, shown at once.
// Colours are the PC text palette; a change alters the foreground only.
// A pending Ctrl-Break is noticed here and ends the program (status 255).
#pragma once
#include <stdint.h>

// The colours the program shows, in the PC text palette.
constexpr uint8_t LightGrey = 7; // ordinary text: the colour between all outputs
constexpr uint8_t Yellow = 14;
constexpr uint8_t White = 15; // emphasis

// Takes the colours under the cursor as the starting colours, blinking off.
void ConsoleInit();
void ConsoleWrite(const char* text, uint16_t length);
void ConsoleSetForeground(uint8_t colour);
