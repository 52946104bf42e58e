#include "floppy/bios_disk.h"
#include "control/program_state.h"

ProgramWide BiosRegisters DiskRegisters;

void BiosDiskCall() {
    RaiseDiskInterrupt(DiskRegisters);
}
