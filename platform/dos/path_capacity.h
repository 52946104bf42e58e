// Any word of the 127-character command tail, whole, so that a parameter
// longer than the program takes is refused, never cut.
#pragma once
#include <stdint.h>

constexpr uint16_t PathCapacity = 128;
