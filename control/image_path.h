// Turns the typed first parameter into the image's directory and name.
#pragma once
#include <stdint.h>

constexpr const char* ImageExtension = ".MSA";
constexpr const char* DefaultImageName = "UNTITLED";
constexpr uint8_t ImagePathLimit = 79;
constexpr uint8_t ImageDirLimit = 67;
constexpr uint8_t ImageNameLimit = 8;

void ResolveImagePath();
