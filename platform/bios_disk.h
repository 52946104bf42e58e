// The PC BIOS diskette service, INT 13h: every register is loaded from the
// record, the service runs, and every register and the flags come back.
#pragma once
#include <stdint.h>

struct BiosRegisters {
    uint16_t AX, BX, CX, DX, BP, SI, DI, DS, ES, Flags;
};

constexpr uint16_t CarryFlag = 0x0001;

constexpr uint8_t LowByte(uint16_t word) {
    return static_cast<uint8_t>(word & 0xFF);
}
constexpr uint8_t HighByte(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}
constexpr uint16_t MakeWord(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>((high << 8) | low);
}

void RaiseDiskInterrupt(BiosRegisters& registers);
// Points ES:BX at a transfer buffer.
void SetTransferAddress(BiosRegisters& registers, const uint8_t* buffer);
