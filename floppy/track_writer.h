// Writing one decoded track side, with counted attempts; the disk checks.
#pragma once
#include <stdint.h>

// Set when the user let a track side go unwritten.
extern uint8_t SideIgnored;
// TrackBufferSize bytes, placed at start-up: where /V reads a written side back.
extern uint8_t* VerifyBuffer;

constexpr uint8_t AttemptsPerSeries = 4;

void WriteTrackSide(uint8_t track, uint8_t side);
void WriteSectors(uint8_t drive);
void CheckDiskChange();
void CheckDiskStatus(uint8_t drive);
