#include "platform/bios_disk.h"
#include "platform/dos/diskette_parameters.h"
#include "platform/dos/real_mode.h"

// disk_interrupt.S: loads every register from the record, raises INT 13h,
// and stores every register and the flags back.
extern "C" void DosDiskInterrupt(BiosRegisters* registers);

void RaiseDiskInterrupt(BiosRegisters& registers) {
    KeepDisketteParametersFor(HighByte(registers.AX));
    DosDiskInterrupt(&registers);
}

void SetDisketteFormat(uint8_t sectorsPerTrack) {
    ChooseDisketteParameters(sectorsPerTrack);
}

void SetTransferAddress(BiosRegisters& registers, const uint8_t* buffer) {
    registers.ES = CodeSegment();
    registers.BX = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(buffer));
}
