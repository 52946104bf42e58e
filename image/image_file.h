// Opening, checking and pre-scanning the image (the first pass).
#pragma once
#include "image/msa_format.h"
#include "platform/file.h"
#include <stdint.h>

extern FileHandle ImageFile;
extern uint8_t MsaHeader[MsaHeaderSize];
extern uint16_t BytesRead;

bool OpenImage();
bool CloseImage();
bool ReadHeader();
bool CheckHeader();
bool ScanTrackRecords();
