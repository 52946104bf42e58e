// The channel beside the screen, for a line that says why where the screen
// shows a code alone or passes a parameter over: standard error on the host,
// where the host decides when it is shown; DOS has none and drops the lines.
// The screen's text never changes for it.
#pragma once

// One line, shown as "kestrin: TEXT".
void SayWhy(const char* text);
// The disk error prompt has ended its first line and is about to ask: what
// is held back about the failure behind it may be shown now.
void DiskPromptAsks();
