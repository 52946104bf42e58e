// DOS file services for the image: open an existing regular file with
// records of one byte, read blocks, close. DOS opens it for reading and
// writing, as the DOS program always has; the host for reading only, since
// nothing is ever written to it. After each operation FileResult gives its
// result code (0, or a DOS error code; 150 + n for critical error n) and
// clears it.
#pragma once
#include <stdint.h>

using FileHandle = int16_t;

// The result codes the program names: DOS's error codes, and the critical
// errors that the handler fails instead of asking the user.
constexpr uint16_t DosFileNotFound = 2;
constexpr uint16_t DosPathNotFound = 3;
constexpr uint16_t DosTooManyOpenFiles = 4;
constexpr uint16_t DosAccessDenied = 5;
constexpr uint16_t DosInsufficientMemory = 8;
constexpr uint16_t DosFormatInvalid = 11;
constexpr uint16_t DosInvalidDrive = 15;
constexpr uint16_t DosDiskWriteProtected = 19;
constexpr uint16_t DosDriveNotReady = 21;
constexpr uint16_t DosCrcError = 23;
constexpr uint16_t DosSeekError = 25;
constexpr uint16_t DosUnknownMediaType = 26;
constexpr uint16_t DosSectorNotFound = 27;
constexpr uint16_t DosWriteFault = 29;
constexpr uint16_t DosGeneralFailure = 31;
constexpr uint16_t DosDiskFull = 101;
constexpr uint16_t DosDirectoryFull = 103;
constexpr uint16_t DosCdromNotReady = 161;
// Critical error n comes back as CriticalErrorBase + n.
constexpr uint16_t CriticalErrorBase = 150;
constexpr uint16_t DosNoDiskInDrive = CriticalErrorBase + 2; // drive not ready
constexpr uint16_t DosCriticalDataError = CriticalErrorBase + 4;

FileHandle FileOpen(const char* path);
// The path the last successful FileOpen opened, as the system spells it (the
// host finds each component without regard to case, and shows a byte that a
// terminal takes as a control as \xHH). It stays valid until the next FileOpen.
const char* FileOpenedPath();
// Reads up to count bytes; a short count at the end of the file is no error.
uint16_t FileRead(FileHandle file, uint8_t* buffer, uint16_t count);
void FileClose(FileHandle file);
uint16_t FileResult();
