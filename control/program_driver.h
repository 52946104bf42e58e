// The program's entry and its one operation, run as a fixed sequence.
#pragma once
#include "control/short_string.h"
#include <stdint.h>

extern uint8_t Success;
extern uint8_t Completed;
extern uint16_t ParamIndex;
extern ShortString CurrentParam;

// The main program; the platform's start-up calls it. Ends the process.
[[noreturn]] void MainProgram();
void ShowBanner();
// The banner line alone, which --version shows.
void ShowVersion();
void SetDefaults();
void ExtractImage();
bool RunOperation();
