// Process end: the program ends here with an exit status of 0 to 255.
#pragma once
#include <stdint.h>

[[noreturn]] void EndProgram(uint8_t status);
