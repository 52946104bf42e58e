// The signals that end or stop the process by default. The terminal is put
// back first; then the signal has its way, so that the parent sees how the
// program ended (or that it stopped). A signal the parent asked to be ignored
// stays ignored.
#pragma once

// Signals that end the process: SIGHUP, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
// SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGABRT,
// SIGTRAP, SIGSYS, the real-time signals, and the faults SIGSEGV, SIGBUS,
// SIGILL and SIGFPE. (SIGINT is Ctrl-C, break_host.h.) SIGXFSZ is ignored: a write past the
// file-size limit then fails with EFBIG and is reported as a write fault. SIGPIPE is ignored:
// console text that cannot go out is dropped, as on a PC screen.
void HandleEndingSignals();
// SIGTSTP puts the terminal back before the process stops; SIGCONT puts it
// into raw mode again. Installed once the terminal is in raw mode.
void HandleStopSignals();
