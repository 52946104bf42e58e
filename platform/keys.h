// Key reader: waits for one key, without echo; keys typed ahead come in order.
// An extended key yields 0, and the next call its PC scan code.
// A pending Ctrl-Break is noticed here and ends the program (status 255).
#pragma once
#include <stdint.h>

uint8_t ReadKey();
