// Decimal text of a number, for every message that shows one. It needs no
// other unit, so that program control, the floppy output and the console can
// all use it.
#pragma once
#include <stdint.h>

struct NumberText {
    char Text[12]; // sign and ten digits at most, NUL-ended
};

NumberText IntToText(int32_t number);
