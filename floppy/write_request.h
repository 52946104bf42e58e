// The disk write in hand: set up by the track writer, shown by the disk error
// prompt, which also clears its RetryCount.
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

// A side that read back other than written. Above every BIOS status byte, so
// that it cannot be taken for one.
constexpr uint16_t StatusVerifyError = 0x100;
