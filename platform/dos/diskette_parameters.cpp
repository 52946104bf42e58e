#include "platform/dos/diskette_parameters.h"
#include "platform/bios_disk.h"
#include "platform/dos/real_mode.h"
#include "platform/track_format.h"

namespace {

// The table as IBM laid it out; DOS keeps a copy of the same length.
constexpr uint8_t TableSize = 11;
constexpr uint8_t LastSectorByte = 4;
constexpr uint8_t FormatGapByte = 7;
constexpr uint8_t FillByte = 8;

// The BIOS reads the table wherever INT 1Eh points, by the processor and not
// by DMA, so no 64 KiB boundary matters; it lies in the program's data and
// never moves while the vector points at it.
uint8_t Table[TableSize];
uint8_t SectorsPerTrack;
uint8_t FormatGap;
bool InForce;

void PutRunValues() {
    Table[LastSectorByte] = SectorsPerTrack;
    Table[FormatGapByte] = FormatGap;
}

// A copy of the BIOS's table with the run's values, then the vector: the
// table is whole before the BIOS can see it.
void PutInForce() {
    const FarAddress bios = VectorAddress(0x1E);
    for (uint8_t i = 0; i < TableSize; ++i)
        Table[i] = PeekByte(bios.Segment, static_cast<uint16_t>(bios.Offset + i));
    // A sector count that no PC controller can format has no gap of its own:
    // the BIOS's stays, for a format is never made of it.
    if (FormatGap == 0) FormatGap = Table[FormatGapByte];
    PutRunValues();
    Table[FillByte] = FormatFillByte;
    PointDisketteParameters(Table);
    InForce = true;
}

} // namespace

void ChooseDisketteParameters(uint8_t sectorsPerTrack) {
    SectorsPerTrack = sectorsPerTrack;
    FormatGap = FormatGapFor(sectorsPerTrack);
}

void KeepDisketteParametersFor(uint8_t function) {
    if (SectorsPerTrack == 0) return;
    if (!InForce) PutInForce();
    if (function == ReadDiskSectors || function == WriteDiskSectors || function == FormatDiskTrack)
        PutRunValues();
}
