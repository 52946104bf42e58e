// The report of a run: lines on the debug console (port E9h, under QEMU and
// Bochs alike), and the end of the machine: QEMU's isa-debug-exit (port
// F4h) or Bochs's shutdown port (8900h).
#pragma once
#include <stdint.h>

void Say(const char* text);
void SayHex(uint32_t value, uint8_t digits);
void SayLine(const char* text);

// How a run ends: the program ended through 4Ch, or the host met something
// it does not provide or cannot do (a failure of the run, whatever it showed).
constexpr uint8_t RunEnded = 0;
constexpr uint8_t RunRefused = 1;
// Reports "stop HOW" and ends the machine, whichever of the two it is.
[[noreturn]] void EndMachine(uint8_t how);

// The final screen (characters and attributes, B800:0000) and the cursor.
void ReportScreen();
