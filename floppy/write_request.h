// The disk write in hand: set up by the track writer, shown by the disk error
// prompt, which also clears its RetryCount.
#pragma once
#include <stdint.h>

// The steps of one attempt at a track side, in their order.
constexpr uint8_t StepFormat = 1; // only under /F
constexpr uint8_t StepWrite = 2;
constexpr uint8_t StepReadBack = 3; // only under /V

struct WriteRequestRecord {
    uint16_t SectorCount;
    uint16_t TrackNumber;
    uint16_t StartSector;
    uint16_t Head;
    uint8_t RetryCount;
    uint16_t WriteStatus;
    uint16_t SectorsDone;
    uint8_t FailedStep; // of the last attempt that failed
};

extern WriteRequestRecord WriteRequest;

// A side that read back other than written. Above every BIOS status byte, so
// that it cannot be taken for one.
constexpr uint16_t StatusVerifyError = 0x100;
