// The host platform's start-up, before the program runs.
#pragma once

// Called once: standard streams made safe, handlers for Ctrl-C and for the
// signals that end or stop the process, keys in raw mode when standard input
// is a terminal.
void StartHost();
