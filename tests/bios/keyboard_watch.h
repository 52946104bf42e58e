#pragma once
#include <stdint.h>

// The BIOS's INT 16h, kept by HostMain before it hooks the vector.
extern uint16_t BiosKeyboardOffset, BiosKeyboardSegment;
