// The host's own reads of the hard disk image, through INT 13h 42h as
// the BIOS had it before the host hooked the vector.
#pragma once
#include <stdint.h>

// Kept by HostMain before it hooks INT 13h.
extern uint16_t BiosDiskOffset, BiosDiskSegment;

// Reads count sectors (at most 127) from the sector given to segment:offset.
bool ReadSectors(uint32_t sector, uint16_t count, uint16_t segment, uint16_t offset);
