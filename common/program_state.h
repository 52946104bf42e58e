// Every program-wide variable is defined ProgramWide: all of them share one
// section that is zero when the program starts (start-up clears it) and that
// the tests clear again before each case.
#pragma once
#include <stdint.h>

#define ProgramWide __attribute__((section("kestrin_state")))

void ClearProgramState();
