// Minimal diskette service: no drive is ready. Replaced by the stand-in.
#include "platform/bios_disk.h"

void RaiseDiskInterrupt(BiosRegisters& registers) {
    registers.AX = MakeWord(0x80, 0);
    registers.Flags |= CarryFlag;
}
void SetTransferAddress(BiosRegisters& registers, const uint8_t*) {
    registers.ES = 0;
    registers.BX = 0;
}
