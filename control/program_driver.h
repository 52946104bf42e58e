// The program's entry and its one operation, run as a fixed sequence.
#pragma once
#include <stdint.h>

extern uint8_t Success;
extern uint8_t Completed;

// The main program; the platform's start-up calls it. Ends the process.
[[noreturn]] void MainProgram();
void ShowBanner();
// The banner line alone, which --version shows.
void ShowVersion();
void SetDefaults();
void ExtractImage();
bool RunOperation();
