#pragma once
#include <stdint.h>

// SeaBIOS's INT 16h, kept by HostMain before it hooks the vector.
extern uint16_t BiosKeyboardOffset, BiosKeyboardSegment;
