// DOS file services for the image: open an existing regular file with
// records of one byte, read blocks, close. DOS opens it for reading and
// writing, as the DOS program always has; the host for reading only, since
// nothing is ever written to it. After each operation FileResult gives its
// result code (0, or a DOS error code; 150 + n for critical error n) and
// clears it.
#pragma once
#include <stdint.h>

using FileHandle = int16_t;

FileHandle FileOpen(const char* path);
// The path the last successful FileOpen opened, as the system spells it (the
// host finds each component without regard to case). It stays valid until
// the next FileOpen.
const char* FileOpenedPath();
// Reads up to count bytes; a short count at the end of the file is no error.
uint16_t FileRead(FileHandle file, uint8_t* buffer, uint16_t count);
void FileClose(FileHandle file);
uint16_t FileResult();
