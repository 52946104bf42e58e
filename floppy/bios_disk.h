// Floppy output: the BIOS diskette calls, the track writer with its counted
// attempts and disk checks, the track formatter of /F, and the disk error
// prompt.
#pragma once
#include "platform/bios_disk.h"
#include <stdint.h>

// The one register record of every call: a caller sets what its function
// needs, and the rest goes in as the previous call left it.
extern BiosRegisters DiskRegisters;

void BiosDiskCall();

inline void SetAH(uint8_t value) {
    DiskRegisters.AX = MakeWord(value, LowByte(DiskRegisters.AX));
}
inline void SetAL(uint8_t value) {
    DiskRegisters.AX = MakeWord(HighByte(DiskRegisters.AX), value);
}
inline void SetCH(uint8_t value) {
    DiskRegisters.CX = MakeWord(value, LowByte(DiskRegisters.CX));
}
inline void SetCL(uint8_t value) {
    DiskRegisters.CX = MakeWord(HighByte(DiskRegisters.CX), value);
}
inline void SetDH(uint8_t value) {
    DiskRegisters.DX = MakeWord(value, LowByte(DiskRegisters.DX));
}
inline void SetDL(uint8_t value) {
    DiskRegisters.DX = MakeWord(HighByte(DiskRegisters.DX), value);
}
inline uint8_t AH() {
    return HighByte(DiskRegisters.AX);
}
inline uint8_t AL() {
    return LowByte(DiskRegisters.AX);
}
inline bool CarrySet() {
    return (DiskRegisters.Flags & CarryFlag) != 0;
}
