// The command line: usage and help text, switches and the drive argument.
#pragma once
#include "common/short_string.h"
#include <stdint.h>

extern uint16_t ParamIndex;      // position of the parameter being handled, from 2
extern ShortString CurrentParam; // its text

[[noreturn]] void ShowUsage();
// The typed first parameter, in ImageName, asks for the usage text: it
// begins with a slash (unless the system's rules make it a rooted path), or
// it is -h or --help where the system takes those.
bool AsksForUsage();
// The typed first parameter is --version where the system takes it.
bool AsksForVersion();
void ParseParameter();
void ParseDriveArgument();
