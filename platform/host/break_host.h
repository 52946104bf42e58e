// Ctrl-C, the program's Ctrl-Break on the host: pending from the moment it is
// pressed until the program notices it. The signal interrupts blocking calls
// (it is caught without SA_RESTART), so that a read, open or write that would
// wait for good comes back with EINTR and the program can end at once.
#pragma once

// Catches SIGINT, unless the parent asked for it to be ignored.
void BreakStart();
bool BreakPending();
// Readable once Ctrl-C is pending, so that a wait for a key wakes up.
int BreakWakeDescriptor();
// Drops pending keys, writes ^C and a line end, ends with status 255.
[[noreturn]] void EndByBreak();
// For every blocking loop of the host platform, when its call came back with
// EINTR: ends the program if Ctrl-C is pending, else returns and the call is
// made again:  while ((got = read(...)) < 0 && errno == EINTR) EndIfBreakPending();
void EndIfBreakPending();
// True once the program is ending by Ctrl-C; EndIfBreakPending then returns.
bool EndingByBreak();
