/*
 * Reads the disk image by far-calling the BIOS handler saved in BiosDiskSegment:BiosDiskOffset, so
 * reads work before and after the host hooks INT 13h. A set carry is logged with its status and
 * returned as false.
 */
#include "hard_disk.h"
#include "debug_console.h"
#include "host_frame.h"

uint16_t BiosDiskOffset, BiosDiskSegment;

namespace {

struct AddressPacket {
    uint8_t Size, Reserved;
    uint16_t Count, Offset, Segment;
    uint32_t SectorLow, SectorHigh;
};

AddressPacket Packet;

} // namespace

bool ReadSectors(uint32_t sector, uint16_t count, uint16_t segment, uint16_t offset) {
    // The target's offset goes before its segment.
    Packet = {16, 0, count, offset, segment, sector, 0};
    Frame r{};
    r.AX = 0x4200;
    r.DX = BootDrive;
    r.DS = HostSegment();
    r.ES = HostSegment();
    r.SI = Near(&Packet);
    FarInterrupt(&r, BiosDiskOffset, BiosDiskSegment);
    if ((r.Flags & Carry) == 0) return true;
    Say("host: INT 13h 42h of ");
    SayHex(count, 4);
    Say(" sectors from ");
    SayHex(sector, 8);
    Say(" failed with AH ");
    SayHex(High(r.AX), 2);
    Say("\n");
    return false;
}
