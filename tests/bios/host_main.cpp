// The run: the case block, the screen, the program loaded at the case's
// segment behind a program segment prefix, the vectors of the host, the
// keys, and the jump into the program. Everything after that happens in
// the interrupt handlers.
#include "case_block.h"
#include "debug_console.h"
#include "far_memory.h"
#include "hard_disk.h"
#include "host_frame.h"
#include "keyboard_watch.h"
#include "parameter_table.h"

// Filled by HostMain straight from the disk image; the interrupt handlers go on reading it during
// the run.
CaseBlock Case;

namespace {

// The program's 64 KiB must lie above the host and below the file cache.
constexpr uint16_t LowestSegment = 0x0800;
// The file cache in file_table.cpp starts at this segment. 64 KiB are 1000h paragraphs, so the
// program's segment is at most 8000h.
constexpr uint16_t MemoryTop = 0x9000;
constexpr uint16_t SectorsPerRead = 64;

[[noreturn]] void Refuse(const char* why) {
    Say("host: ");
    SayLine(why);
    EndMachine(RunRefused);
}

void Video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "si", "di", "cc", "memory");
}

// The mode set comes first, since it clears the screen and moves the cursor. A cell holds the
// attribute in its high byte: paint 1Fh gives the word 1F20h.
void PaintScreen() {
    Video(0x0003, 0, 0, 0);
    for (uint16_t cell = 0; cell < 2000; ++cell) PokeWord(0xB800, cell * 2, Word(Case.Paint, ' '));
    Video(0x0200, 0, 0, Word(Case.Row, 0));
}

// The size is rounded up to whole sectors: 40,000 bytes are 79, read as 64 to offset 0100h and 15
// to 8100h.
void LoadProgram(uint16_t segment) {
    const uint16_t sectors = static_cast<uint16_t>((Case.ProgramSize + 511u) / 512u);
    for (uint16_t done = 0; done < sectors; done = static_cast<uint16_t>(done + SectorsPerRead)) {
        uint16_t count = static_cast<uint16_t>(sectors - done);
        if (count > SectorsPerRead) count = SectorsPerRead;
        if (!ReadSectors(Case.ProgramSector + done, count, segment,
                         static_cast<uint16_t>(0x100 + done * 512u)))
            Refuse("the program could not be read from the hard disk image");
    }
}

void BuildPrefix(uint16_t segment) {
    for (uint16_t i = 0; i < 0x100; ++i) PokeByte(segment, i, 0);
    PokeWord(segment, 0x00, 0x20CD); // INT 20h
    PokeWord(segment, 0x02, MemoryTop);
    PokeByte(segment, 0x80, Case.TailLength);
    for (uint8_t i = 0; i < Case.TailLength; ++i)
        PokeByte(segment, static_cast<uint16_t>(0x81 + i), static_cast<uint8_t>(Case.Tail[i]));
    // The carriage return ends the tail but is not counted in its length. With the longest tail,
    // 126, it lands on FFh, the last byte of the prefix, which is why HostMain refuses 127.
    PokeByte(segment, static_cast<uint16_t>(0x81 + Case.TailLength), '\r');
}

void SetVector(uint8_t vector, void (*handler)()) {
    // Interrupts are off so that none goes through a vector with a new offset and an old segment.
    asm volatile("cli");
    PokeWord(0, static_cast<uint16_t>(vector * 4), Near(handler));
    PokeWord(0, static_cast<uint16_t>(vector * 4 + 2), HostSegment());
    asm volatile("sti");
}

// Empties the BIOS buffer first, so that the program finds the case's keys alone and in their
// order. Function 01h sets the zero flag when no key waits, and 00h takes one out.
void PutKeys() {
    for (;;) {
        uint16_t ax = 0x0100;
        uint8_t none;
        asm volatile("int $0x16\n\tsetz %b1" : "+a"(ax), "=qm"(none) : : "cc");
        if (none) break;
        ax = 0x0000;
        asm volatile("int $0x16" : "+a"(ax) : : "cc");
    }
    for (uint8_t i = 0; i < Case.KeyCount; ++i) {
        uint16_t ax = 0x0500;
        asm volatile("int $0x16" : "+a"(ax) : "c"(Case.Keys[i]) : "cc");
        if (Low(ax) != 0) Refuse("the keys did not fit into the keyboard buffer");
    }
}

} // namespace

extern "C" [[noreturn]] void HostMain() {
    // Saved before the first ReadSectors, which calls the BIOS through this address, and before
    // the vector is hooked below.
    BiosDiskOffset = PeekWord(0, 0x13 * 4);
    BiosDiskSegment = PeekWord(0, 0x13 * 4 + 2);
    if (!ReadSectors(CaseBlockSector, CaseBlockSectors, HostSegment(), Near(&Case)))
        Refuse("the case block could not be read");
    // Checked before any other field is used, as an image without the block would give arbitrary
    // sizes and segments.
    if (Case.Magic[0] != 'K' || Case.Magic[1] != 'B' || Case.Magic[2] != 'H' ||
        Case.Magic[3] != '1')
        Refuse("no case block on the hard disk image");
    const uint16_t segment = Case.ProgramSegment;
    if (segment < LowestSegment || segment > MemoryTop - 0x1000)
        Refuse("the program segment is outside 0800h to 8000h");
    if (Case.KeyCount > MostKeys || Case.TailLength > 126 || Case.FileCount > MostFiles)
        Refuse("the case block is malformed");

    PaintScreen();
    LoadProgram(segment);
    BuildPrefix(segment);
    SetVector(0x13, DiskEntry);
    SetVector(0x20, StrayEntry);
    SetVector(0x21, DosEntry);
    SetVector(0x22, QuietEntry);
    SetVector(0x23, QuietEntry);
    SetVector(0x24, QuietEntry);
    // Done while INT 16h is still the BIOS's own, so that the polling in PutKeys does not reach
    // KeyboardCall, which counts empty polls and ends the run. The BIOS address must be stored
    // before the hook, because KeyboardCall passes its calls on to it.
    PutKeys();
    BiosKeyboardOffset = PeekWord(0, 0x16 * 4);
    BiosKeyboardSegment = PeekWord(0, 0x16 * 4 + 2);
    SetVector(0x16, KeyboardEntry);
    ReportParameterTable("bios");
    ReportVectors("start");
    Say("start ");
    SayHex(segment, 4);
    Say("\n");
    StartProgram(segment);
}
