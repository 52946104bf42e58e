// The PC BIOS diskette service, INT 13h: every register is loaded from the
// record, the service runs, and every register and the flags come back.
#pragma once
#include <stdint.h>

struct BiosRegisters {
    uint16_t AX, BX, CX, DX, BP, SI, DI, DS, ES, Flags;
};

// Of Flags only the carry is read: set, the service reports an error.
constexpr uint16_t CarryFlag = 0x0001;

// The functions, in AH.
constexpr uint8_t GetDiskStatus = 0x01;    // AL: the status of the drive's last operation
constexpr uint8_t ReadDiskSectors = 0x02;  // AL sectors from CH/CL/DH into ES:BX
constexpr uint8_t WriteDiskSectors = 0x03; // AL sectors from ES:BX to CH/CL/DH
// AL sectors on track CH, head DH, their ID fields (C, H, R, N, a byte each)
// from ES:BX.
constexpr uint8_t FormatDiskTrack = 0x05;
constexpr uint8_t GetDiskType = 0x15;           // AH: the drive's type
constexpr uint8_t DetectDiskChange = 0x16;      // AH: StatusMediaChanged after a change
constexpr uint8_t SetDiskTypeForFormat = 0x17;  // AL: the diskette and drive, as below
constexpr uint8_t SetMediaTypeForFormat = 0x18; // CH/CL: the last track and the sectors

// What function 17h takes in AL: a 720 KiB diskette in a 720 KiB drive.
constexpr uint8_t DiskTypeDoubleDensity = 0x04;

// What function 15h answers in AH for a diskette drive.
constexpr uint8_t DiskTypeNoChangeLine = 0x01;
constexpr uint8_t DiskTypeChangeLine = 0x02; // the drive reports diskette changes

// The diskette status codes, in AH after 02h and 03h and in AL after 01h.
constexpr uint8_t StatusOk = 0x00;
constexpr uint8_t StatusBadCommand = 0x01;
constexpr uint8_t StatusAddressMarkNotFound = 0x02;
constexpr uint8_t StatusWriteProtected = 0x03;
constexpr uint8_t StatusSectorNotFound = 0x04;
constexpr uint8_t StatusMediaChanged = 0x06;
constexpr uint8_t StatusSegmentOverflow = 0x09; // a transfer across a 64K boundary
constexpr uint8_t StatusBadSector = 0x0A;
constexpr uint8_t StatusBadTrack = 0x0B;
constexpr uint8_t StatusUnknownMedia = 0x0C;
constexpr uint8_t StatusBadSectorCount = 0x0D; // on format
constexpr uint8_t StatusDataError = 0x10;
constexpr uint8_t StatusSeekFailed = 0x40;
constexpr uint8_t StatusNotReady = 0x80; // timeout: the drive did not answer
constexpr uint8_t StatusDriveNotReady = 0xAA;
constexpr uint8_t StatusWriteFault = 0xCC;
constexpr uint8_t StatusSenseFailed = 0xFF; // also what some BIOSes answer to a function they lack

// What a read or write moves per sector, whatever the image says.
constexpr uint16_t BiosSectorSize = 512;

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
// Tells the service the sectors per track of the run's diskette once, before
// the first call, so that the service can make the BIOS's own description of
// the diskette (DOS: the table INT 1Eh points to) match it.
void SetDisketteFormat(uint8_t sectorsPerTrack);
// Points ES:BX at a transfer buffer.
void SetTransferAddress(BiosRegisters& registers, const uint8_t* buffer);
