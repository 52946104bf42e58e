// What a run is given: one block on the hard disk image, after the host's
// own sectors, written by bios_machine.py (which mirrors this layout).
#pragma once
#include <stdint.h>

constexpr uint32_t CaseBlockSector = 41;
constexpr uint16_t CaseBlockSectors = 8;
constexpr uint8_t MostKeys = 15; // the BIOS keyboard buffer holds 15
constexpr uint8_t MostFiles = 32;

struct FileEntry {
    char Name[80];         // as the program names it, without regard to case; NUL-ended
    uint32_t Sector;       // first sector of the contents
    uint32_t Size;         // in bytes
    uint8_t ReadOnly;      // the DOS read-only attribute: a read/write open gives 5
    uint8_t CriticalAt;    // 1: a critical error at the open, n > 1: at the file's (n-1)th read
    uint8_t CriticalError; // its number, for DI
    uint8_t Unused[5];
};
static_assert(sizeof(FileEntry) == 96);

struct CaseBlock {
    char Magic[4];           // "KBH1"
    uint16_t ProgramSegment; // where the program segment prefix goes
    uint16_t ProgramSize;
    uint32_t ProgramSector;
    uint8_t Paint;      // the attribute every cell starts with
    uint8_t Row;        // where the cursor starts, column 0
    uint8_t DiskFilter; // 1: INT 13h 15h says change line, 16h says changed
    uint8_t KeyCount;
    uint16_t Keys[16]; // scan code and character, for INT 16h 05h
    uint8_t TailLength;
    char Tail[127];
    uint8_t FileCount;
    uint8_t DosVersion; // the major version 30h reports; 0 stands for 5
    uint8_t ChangeAt;   // n: the nth write (03h) meets a diskette just put in, 06h; 0: none
    uint8_t SpoilTable; // 1: each DOS read rewrites the program's diskette parameter table
    uint8_t FaultTrack; // n: every write (03h) of track n - 1 gives a write fault; 0: none
    uint8_t FaultHead;  // the head of that track side
    uint8_t Unused[10];
    FileEntry Files[MostFiles];
    uint8_t Rest[CaseBlockSectors * 512 - 192 - 96 * MostFiles]; // all of it is read
};
static_assert(sizeof(CaseBlock) == CaseBlockSectors * 512);

extern CaseBlock Case;
