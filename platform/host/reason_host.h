// The host's reason channel, standard error. Where the screen shows only a
// BIOS or DOS code, one line here names the drive or file, the path and what
// the system answered; the screen's text never changes for it. While standard
// error is the terminal that shows the screen, the lines are held back, so
// that none lands inside the progress line or a prompt: those of a drive's
// failure until the disk error prompt that asks about it, the rest until just
// before the program ends; otherwise each goes out at once. A line ends in LF,
// or in CR LF while its terminal takes LF as a bare line feed (the program's
// raw mode).
#pragma once
#include <stdint.h>

// Drive 0 is A:, 1 is B:. Writes "kestrin: drive A: PATH: REASON" once per drive, path and reason
// until ForgetDriveReasons(drive) (a request on that drive succeeded).
void ReportDriveReason(uint8_t drive, const char* path, const char* reason);
void ForgetDriveReasons(uint8_t drive);
// A reason not tied to a drive: "kestrin: PATH: REASON" (the image that cannot be opened, say).
void ReportPathReason(const char* path, const char* reason);
// A reason of the program's own, tied to no drive or path: "kestrin: TEXT".
void ReportReason(const char* text);
// The same, said where the screen stands at the start of a line: out at once,
// a line of its own wherever standard error goes.
void ReportReasonNow(const char* text);
// A disk error prompt has ended its message line and is about to ask: writes
// the held lines of the drives' failures that no success has settled since,
// on lines of their own. None of them is written again at the end.
void ShowFailureReasons();
// The process end calls this last, after the program's last output: writes the lines held back
// while standard error is the same terminal as standard output. Safe in a signal handler.
void ReleaseHeldReasons();
