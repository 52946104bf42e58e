// Turns the typed first parameter into the image's directory and name.
#pragma once

// Reads the typed first parameter from ImageName; leaves the directory part
// as typed in ImageDir and the upper-cased name in ImageName. A path or a
// directory part longer than the system takes is refused, never cut.
void ResolveImagePath();
