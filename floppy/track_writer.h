// Writing one decoded track side, with counted attempts; the disk checks.
#pragma once
#include <stdint.h>

struct WriteRequestRecord {
    uint16_t SectorCount;
    uint16_t TrackNumber;
    uint16_t StartSector;
    uint16_t Head;
    uint8_t RetryCount;
    uint16_t WriteStatus;
    uint16_t SectorsDone;
};

extern WriteRequestRecord WriteRequest;
// Set when the user let a track side go unwritten.
extern uint8_t SideIgnored;
// TrackBufferSize bytes, placed at start-up: where /V reads a written side back.
extern uint8_t* VerifyBuffer;

constexpr uint8_t StatusWriteProtected = 3;
constexpr uint8_t StatusDiskChanged = 6;
constexpr uint8_t AttemptsPerSeries = 4;
// A side that read back other than written. Above every BIOS status byte, so
// that it cannot be taken for one.
constexpr uint16_t StatusVerifyError = 0x100;

void WriteTrackSide(uint8_t track, uint8_t side);
void WriteSectors(uint8_t drive);
void CheckDiskChange();
void CheckDiskStatus(uint8_t drive);
