// The terminal's background colour, for the one colour that must read on
// it. Asked once (OSC 11), and only where the answer can come back to this
// program: keys and screen on the same terminal, keys in raw mode, the
// program in the terminal's foreground. The answer is awaited at most
// 100 ms; keys typed meanwhile stay for the key reader, and an answer that
// comes later is dropped by the key decoder.
#pragma once
#include "platform/host/key_input_host.h"
#include <stddef.h>
#include <stdint.h>

struct Colour {
    double Red, Green, Blue; // 0 to 1
};

// Relative luminance, 0 for black to 1 for white (sRGB, as the contrast of
// text on a background is reckoned).
double Luminance(const Colour& colour);
// From 1 (none) to 21 (black on white).
double Contrast(const Colour& one, const Colour& other);

// The colour text of an answer: rgb:R/G/B or rgba:R/G/B/A, each part of 1 to
// 4 hexadecimal digits, as X11 writes colours. False for anything else.
bool ParseColourText(const uint8_t* text, size_t length, Colour& colour);

// Finds the first answer to the background question among the bytes, takes
// it out and gives its colour; the other bytes stay as they were. False when
// no whole answer is there or its colour cannot be read (it is taken out all
// the same).
bool TakeBackgroundAnswer(TimedBytes& bytes, Colour& background, bool& found);

// The background as the terminal tells it; false when it was not asked or
// did not answer in time. Asks on the first call only.
bool TerminalBackground(Colour& background);
