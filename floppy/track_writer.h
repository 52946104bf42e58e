// Writing one decoded track side, with counted attempts; the disk checks.
#pragma once
#include <stdint.h>

// Set when the user let a track side go unwritten.
extern uint8_t SideIgnored;
// Set when the drive answered "disk changed" after a side had been written:
// the diskette now in the drive need not hold the sides written before.
extern uint8_t ChangedAfterWrite;
// TrackBufferSize bytes, placed at start-up: where /V reads a written side back.
extern uint8_t* VerifyBuffer;

constexpr uint8_t AttemptsPerSeries = 4;

void WriteTrackSide(uint8_t track, uint8_t side);
void WriteSectors(uint8_t drive);
void CheckDiskChange();
void CheckDiskStatus(uint8_t drive);
