// Names and paths from outside (file names, drive paths, mount points) as
// the host shows them on the screen or on standard error: every byte that a
// terminal would take as a control is shown as \xHH instead, so that a name
// cannot retitle the window, clear the screen or move the cursor.
#pragma once
#include <string>

// Bytes 00h to 1Fh and 7Fh always; in a UTF-8 locale also the C1 controls
// (C2 80 to C2 9F) and every byte that is not part of valid UTF-8; in any
// other locale the bytes 80h to 9Fh.
std::string ShownName(const char* name, bool utf8Locale);
// The same in the locale the program runs in (LC_ALL, LC_CTYPE, LANG).
std::string ShownName(const char* name);
