// Turns the typed first parameter into the image's directory and name.
#pragma once
#include <stdint.h>

constexpr const char* ImageExtension = ".MSA";
constexpr uint16_t ImageExtensionLength = 4;
constexpr const char* DefaultImageName = "UNTITLED";

// Reads the typed first parameter from ImageName; leaves the directory part
// as typed in ImageDir and the upper-cased name in ImageName. A path or a
// directory part longer than the system takes is refused, never cut.
void ResolveImagePath();
