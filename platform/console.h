// Text console: text at the cursor in the current colour, shown at once.
// Colours are the PC text palette; a change alters the foreground only.
// A pending Ctrl-Break is noticed here and ends the program (status 255).
#pragma once
#include <stdint.h>

// Takes the colours under the cursor as the starting colours, blinking off.
void ConsoleInit();
void ConsoleWrite(const char* text, uint16_t length);
void ConsoleSetForeground(uint8_t colour);
void ConsoleFlush();
