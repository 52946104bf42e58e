// The console on a POSIX terminal: standard output, unbuffered. Colours are
// shown only on a terminal that names itself in TERM and is not dumb, and only
// when NO_COLOR is unset or empty; the PC's light grey is the terminal's own
// foreground, so plain text needs no sequence.
#include "platform/console.h"
#include "platform/host/break_host.h"
#include "platform/host/terminal_host.h"
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

enum class Foreground { Default, Bold, BrightYellow };

bool ColourShown;
Foreground Current;

Foreground ForegroundOf(uint8_t colour) {
    switch (colour) {
    case White:
        return Foreground::Bold;
    case Yellow:
        return Foreground::BrightYellow;
    default:
        return Foreground::Default;
    }
}

const char* SequenceOf(Foreground foreground) {
    switch (foreground) {
    case Foreground::Bold:
        return "\x1b[1m";
    case Foreground::BrightYellow:
        return "\x1b[93m";
    default:
        return DefaultForeground;
    }
}

void Send(const char* sequence) {
    uint32_t length = 0;
    while (sequence[length] != 0) ++length;
    WriteToTerminal(sequence, length);
}

} // namespace

namespace {

// A non-empty NO_COLOR is the user's wish for none; a dumb terminal, or one
// that does not say what it is, may show escape sequences as text.
bool ColourWanted() {
    const char* noColour = std::getenv("NO_COLOR");
    const char* terminal = std::getenv("TERM");
    return (noColour == nullptr || noColour[0] == 0) && terminal != nullptr && terminal[0] != 0 &&
           std::strcmp(terminal, "dumb") != 0;
}

} // namespace

void ConsoleInit() {
    ColourShown = isatty(1) == 1 && ColourWanted();
    Current = Foreground::Default;
    NoteForegroundChanged(false);
}

void ConsoleWrite(const char* text, uint16_t length) {
    EndIfBreakPending();
    WriteTextToTerminal(text, length);
}

void ConsoleSetForeground(uint8_t colour) {
    EndIfBreakPending();
    const Foreground wanted = ForegroundOf(colour);
    if (!ColourShown || wanted == Current) return;
    // Noted before a colour goes out and after the default is back, so that
    // an ending signal in between at worst resets once too often.
    if (wanted != Foreground::Default) NoteForegroundChanged(true);
    // Bold and bright yellow each add to the default, so a step from one to
    // the other goes through the default first.
    if (Current != Foreground::Default && wanted != Foreground::Default) Send(DefaultForeground);
    Send(SequenceOf(wanted));
    Current = wanted;
    if (wanted == Foreground::Default) NoteForegroundChanged(false);
}
