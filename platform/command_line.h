// Command line: the words of the command tail, split at every run of
// characters 0 to 32, with no quoting.
#pragma once
#include <stdint.h>

uint16_t ParamCount();
// Copies word n (from 1) into text, cut to capacity - 1 characters and ended
// by a NUL; empty when there are fewer words. Returns the length copied.
uint16_t ParamText(uint16_t n, char* text, uint16_t capacity);
