// The report of a run: lines on QEMU's debug console (port E9h), and the
// end of QEMU through isa-debug-exit (port F4h).
#pragma once
#include <stdint.h>

void Say(const char* text);
void SayHex(uint32_t value, uint8_t digits);
void SayLine(const char* text);

// How a run ends: the program ended through 4Ch, or the host met something
// it does not provide or cannot do (a failure of the run, whatever it showed).
constexpr uint8_t RunEnded = 0;
constexpr uint8_t RunRefused = 1;
[[noreturn]] void EndQemu(uint8_t how);

// The final screen (characters and attributes, B800:0000) and the cursor.
void ReportScreen();
