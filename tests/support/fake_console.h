// The stand-in's console: the text written, with a [n] mark wherever the
// colour in force changes before further text.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace Fake {

const std::string& Screen();
const std::string& ColouredScreen();
void ClearScreen();
uint8_t CurrentColour();

// Runs before every console write, with the text about to go out.
void WatchConsole(const std::function<void(const char* text, uint16_t length)>& watcher);

void ResetConsole();

} // namespace Fake
