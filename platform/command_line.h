// Command line: the program's parameters. On DOS they are the words of the
// command tail, split at every run of characters 0 to 32, with no quoting;
// on a host that hands the program its arguments already split, each
// argument is one parameter.
#pragma once
#include <stdint.h>

// Counted in 32 bits, so that more parameters than the program takes are
// seen as such and refused.
uint32_t ParamCount();
// Copies parameter n (from 1) into text, cut to capacity - 1 characters and
// ended by a NUL; empty when there are fewer. Returns the length copied.
uint16_t ParamText(uint16_t n, char* text, uint16_t capacity);
