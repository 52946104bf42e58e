// INT 13h as the program meets it: every call goes to the BIOS and is
// reported with what went in and came back, so that a test can count the
// attempts and check each transfer address. When the case asks, 15h and
// 16h are answered here (a drive with change line that reports a change),
// which neither SeaBIOS's nor Bochs's floppy support says. A case may also
// have one write meet a diskette just put in: it is answered "disk changed"
// here, as a BIOS with a change line answers the first request after the
// door was opened, and the BIOS does not see it. A case may also have every
// write of one track side fail with a write fault, answered here too.
//
// Each transfer and format is preceded by the diskette parameter table it
// meets, and a format by its ID fields.
#include "case_block.h"
#include "debug_console.h"
#include "hard_disk.h"
#include "host_frame.h"
#include "parameter_table.h"
#include "platform/bios_disk.h"

namespace {

uint8_t WritesSeen;

bool MeetsWriteFault(const Frame& f) {
    return High(f.AX) == WriteDiskSectors && Case.FaultTrack != 0 &&
           High(f.CX) == Case.FaultTrack - 1 && High(f.DX) == Case.FaultHead;
}

} // namespace

extern "C" void DiskCall(Frame* f) {
    const Frame in = *f;
    const uint8_t function = High(f->AX);
    if (function == ReadDiskSectors || function == WriteDiskSectors || function == FormatDiskTrack)
        ReportParameterTable("call");
    if (function == FormatDiskTrack) ReportFormatFields(in);
    if (MeetsWriteFault(in)) {
        f->AX = Word(StatusWriteFault, 0);
        f->Flags |= Carry;
    } else if (function == WriteDiskSectors && Case.ChangeAt != 0 &&
               ++WritesSeen == Case.ChangeAt) {
        f->AX = Word(StatusMediaChanged, 0);
        f->Flags |= Carry;
    } else if (Case.DiskFilter && function == GetDiskType) {
        f->AX = Word(DiskTypeChangeLine, Low(f->AX));
        f->Flags &= static_cast<uint16_t>(~Carry);
    } else if (Case.DiskFilter && function == DetectDiskChange) {
        f->AX = Word(StatusMediaChanged, Low(f->AX));
        f->Flags |= Carry;
    } else {
        FarInterrupt(f, BiosDiskOffset, BiosDiskSegment);
    }
    // int13 AX BX CX DX ES > AX carry
    Say("int13 ");
    SayHex(in.AX, 4);
    Say(" ");
    SayHex(in.BX, 4);
    Say(" ");
    SayHex(in.CX, 4);
    Say(" ");
    SayHex(in.DX, 4);
    Say(" ");
    SayHex(in.ES, 4);
    Say(" > ");
    SayHex(f->AX, 4);
    Say(" ");
    SayHex(f->Flags & Carry, 1);
    Say("\n");
}
