/*
 * Hands the shared register record to the platform's diskette interrupt.
 */
#include "floppy/bios_disk.h"
#include "common/program_state.h"

ProgramWide BiosRegisters DiskRegisters;

void BiosDiskCall() {
    RaiseDiskInterrupt(DiskRegisters);
}
