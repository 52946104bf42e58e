// The host terminal: its modes for the run, and putting the terminal back
// however the program ends or stops.
#pragma once
#include <stdint.h>

// Called once at start-up (start_host.h), once the ending signals are caught:
// keys in raw mode when standard input is a terminal.
void TerminalTakeKeys();
// Modes and default foreground back as they were. Safe in a signal handler
// and safe to repeat.
void TerminalRestore();
// Raw mode again after the process was stopped and continued; the modes the
// terminal has now are the ones to put back at the end. Does nothing unless
// the keys come from the terminal and the process is in its foreground.
// Safe in a signal handler.
void TerminalResume();
// True when keys come from a terminal (escape sequences, timing matter).
bool KeysFromTerminal();

// Light grey, ordinary text: the terminal's own foreground at normal intensity.
constexpr char DefaultForeground[] = "\x1b[22;39m";

// The console tells the terminal whether the foreground last sent is
// anything but the terminal's default, so that an ending can undo it.
void NoteForegroundChanged(bool changed);
// Sequences and other bytes that move no cursor.
void WriteToTerminal(const char* text, uint32_t length);
// Text: the terminal notes whether its last line was left open.
void WriteTextToTerminal(const char* text, uint32_t length);
// The text written so far left its last line open: the next text continues it.
bool ScreenLineOpen();
// At the end, on a terminal: a line end after text that left its line open,
// so that the shell's prompt starts a line of its own, as under DOS, where
// the shell writes one before its prompt. Through a pipe or into a file the
// bytes stay as the program wrote them. Safe in a signal handler.
void EndOpenLine();
