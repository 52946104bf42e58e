// Host side of the DOS file services: how a POSIX path and a POSIX error
// become the DOS path and the DOS result code that the program expects.
#pragma once
#include <stdint.h>
#include <string>

// The host path that a DOS path names: backslashes become slashes, and each
// component is looked up without regard to case, an exact spelling first.
std::string HostPathOf(const char* dosPath);

// The DOS result code of a failed host file operation.
uint16_t DosErrorOfErrno(int error);
