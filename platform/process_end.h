// Process end: the program ends here with an exit status of 0 to 255.
#pragma once
#include <stdint.h>

// The exit statuses; a DOS error ends the program with its own code.
constexpr uint8_t ExitSuccess = 0;  // written, or the usage, help or version text
constexpr uint8_t ExitUserStop = 1; // declined, ESC, or Abort
constexpr uint8_t ExitFailed = 2;   // the operation failed or a side was ignored
constexpr uint8_t ExitInternalError = 255;
constexpr uint8_t ExitBreak = 255; // Ctrl-Break, Ctrl-C on the host

[[noreturn]] void EndProgram(uint8_t status);
