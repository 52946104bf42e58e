/*
 * Keeps console output in one shared state object as two growing texts, one plain and one with
 * colour marks. Setting a colour only stores it, and the next write that carries text puts the
 * mark down first.
 */
#include "support/fake_console.h"
#include "platform/console.h"

namespace {

struct ConsoleState {
    std::string Screen;
    std::string Coloured;
    uint8_t Colour = LightGrey;
    uint8_t MarkedColour = LightGrey;
    std::function<void(const char*, uint16_t)> Watcher;
};

ConsoleState Console;

} // namespace

void ConsoleInit() {
    Console.Colour = Console.MarkedColour = LightGrey;
}

void ConsoleWrite(const char* text, uint16_t length) {
    if (Console.Watcher) Console.Watcher(text, length);
    // With MarkedColour 7, setting 4 and writing "a" adds "[4]a", while setting 4 and then 7 again
    // before writing adds no mark.
    if (length > 0 && Console.Colour != Console.MarkedColour) {
        Console.Coloured += "[" + std::to_string(Console.Colour) + "]";
        Console.MarkedColour = Console.Colour;
    }
    Console.Screen.append(text, length);
    Console.Coloured.append(text, length);
}

void ConsoleSetForeground(uint8_t colour) {
    Console.Colour = colour;
}

namespace Fake {

const std::string& Screen() {
    return Console.Screen;
}
const std::string& ColouredScreen() {
    return Console.Coloured;
}
// Both colours stay, so later text in the same colour gets no new mark.
void ClearScreen() {
    Console.Screen.clear();
    Console.Coloured.clear();
}
uint8_t CurrentColour() {
    return Console.Colour;
}
void WatchConsole(const std::function<void(const char*, uint16_t)>& watcher) {
    Console.Watcher = watcher;
}
void ResetConsole() {
    // Kept: the capacity the text grew to, so that a fuzz run allocates little.
    Console.Screen.clear();
    Console.Coloured.clear();
    Console.Colour = Console.MarkedColour = LightGrey;
    Console.Watcher = nullptr;
}

} // namespace Fake
