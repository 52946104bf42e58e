// The files of a run: the read-only table of the case block, opened, read
// and closed through handles as DOS does it, with DOS's result codes.
#pragma once
#include <stdint.h>

// Result 0 or the DOS error code (2 file not found, 3 path not found,
// 4 too many open files, 5 access denied, 6 invalid handle, 83 fail on
// INT 24h). A table entry may raise a critical error through the program's
// INT 24h handler on the way.
uint16_t OpenFile(uint16_t segment, uint16_t offset, uint8_t mode, uint16_t& handle);
uint16_t ReadFile(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count,
                  uint16_t& done);
uint16_t CloseFile(uint16_t handle);
