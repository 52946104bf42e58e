// The second pass: the image read in blocks through ReadBuffer, byte by byte,
// and each track side decoded into TrackBuffer.
#pragma once
#include <stdint.h>

extern uint8_t* TrackBuffer; // TrackBufferSize bytes, placed at start-up
extern uint16_t ReadPos;
extern uint16_t TrackPos;

bool StartTrackReading();
bool DecodeTrackSide();
uint8_t NextImageByte();
void AdvanceReadPos();
bool RefillReadBuffer();
void PutTrackByte(uint8_t byte);
void CopyPlainTrack();
void UnpackTrack();
