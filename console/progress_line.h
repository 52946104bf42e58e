// The one progress line, redrawn in place for every track.
#pragma once
#include <stdint.h>

constexpr uint16_t ProgressFinal = 0xFFFF;

void ShowProgress(uint16_t track);
