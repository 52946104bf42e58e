// The three stop routines that end the program.
#pragma once
#include <stdint.h>

constexpr uint8_t StopTerminated = 1; // ESC at the confirmation
constexpr uint8_t StopAborted = 2;    // declined, or Abort at a disk error

constexpr uint8_t NotMsaError = 1;
constexpr uint8_t InvalidHeaderError = 2;
constexpr uint8_t BrokenHeaderError = 3;
constexpr uint8_t InvalidFileError = 4;
constexpr uint8_t UnexpectedEofError = 5;
constexpr uint8_t InvalidDriveError = 6;
constexpr uint8_t ChecksumError = 7;
constexpr uint8_t PathTooLongError = 8;
constexpr uint8_t DirTooLongError = 9;
constexpr uint8_t TooManyParamsError = 10;
constexpr uint8_t FormatSectorsError = 11;

// Parameters are counted in 16 bits; the DOS command tail never holds more
// than 64.
constexpr uint32_t ParamLimit = 65535;

[[noreturn]] void UserStop(uint8_t kind);
[[noreturn]] void InternalError(uint8_t code);
[[noreturn]] void DosError(uint8_t code);
