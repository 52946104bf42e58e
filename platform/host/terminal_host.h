// The host terminal: its modes for the run, Ctrl-C as the program's
// Ctrl-Break, and putting the terminal back however the program ends.
#pragma once
#include <stdint.h>

// Called once before the program starts: standard streams made safe, keys in
// raw mode when standard input is a terminal, handlers for Ctrl-C and for the
// signals that end the process.
void TerminalStart();
// Modes and default foreground back as they were. Safe in a signal handler
// and safe to repeat.
void TerminalRestore();
// True when keys come from a terminal (escape sequences, timing matter).
bool KeysFromTerminal();

// Light grey, ordinary text: the terminal's own foreground at normal intensity.
constexpr char DefaultForeground[] = "\x1b[22;39m";

// The console tells the terminal whether the foreground last sent is
// anything but the terminal's default, so that an ending can undo it.
void NoteForegroundChanged(bool changed);
void WriteToTerminal(const char* text, uint32_t length);

// Ctrl-C: pending from the moment it is pressed until the program notices it.
bool BreakPending();
// Readable once Ctrl-C is pending, so that a wait for a key wakes up.
int BreakWakeDescriptor();
// Drops pending keys, writes ^C and a line end, ends with status 255.
[[noreturn]] void EndByBreak();
