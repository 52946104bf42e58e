// A Linux path of PATH_MAX bytes with its NUL, the default name and the
// extension that the program may add to it, and room to spare, so that a
// parameter longer than the host takes is seen whole enough to be refused.
#pragma once
#include <stdint.h>

constexpr uint16_t PathCapacity = 4096 + 16;
