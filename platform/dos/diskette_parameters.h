// The diskette parameter table in force while the program runs. An IBM-style
// BIOS takes a transfer's last sector (byte 4), the gaps (bytes 5 and 7) and
// the format's fill byte (byte 8) from the table INT 1Eh points to, which is
// made for the PC's own 9-sector diskettes: a 10-sector side written with it
// stops at sector 9 or, with multi-track transfers, runs on onto the other
// side, and a format takes its sector count from it.
#pragma once
#include <stdint.h>

// The sectors per track of the run's diskette, told before the first call.
void ChooseDisketteParameters(uint8_t sectorsPerTrack);
// Called before every INT 13h call with its function: the first call puts
// the program's table in force, and a transfer or format finds the run's
// values in it even when DOS has rewritten the table since.
void KeepDisketteParametersFor(uint8_t function);
