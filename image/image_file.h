// Opening, checking and pre-scanning the image (the first pass).
#pragma once
#include "image/msa_format.h"
#include "platform/file.h"
#include <stdint.h>

extern FileHandle ImageFile;
extern uint8_t MsaHeader[MsaHeaderSize];
extern uint16_t BytesRead;
extern uint8_t* ReadBuffer; // ReadBufferSize bytes, placed at start-up
extern uint8_t ImageEof;    // the second pass met the end; every opening clears it

bool OpenImage();
bool CloseImage();
bool ReadHeader();
bool CheckHeader();
bool ScanTrackRecords();
