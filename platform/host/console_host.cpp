// The console on a POSIX terminal: standard output, unbuffered. Colours are
// shown only on a terminal that names itself in TERM and is not dumb, and only
// when NO_COLOR is unset or empty; the PC's light grey is the terminal's own
// foreground, so plain text needs no sequence.
#include "platform/console.h"
#include "platform/host/background_host.h"
#include "platform/host/break_host.h"
#include "platform/host/terminal_host.h"
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

enum class Foreground { Default, Bold, Heading };

// The heading's yellow. Bright yellow (93) is xterm's #ffff00, which all but
// vanishes on a light background (1.07:1 on white); there the dark yellow of
// the 256-colour cube (136, #af8700: 3.34:1 on white, 6.29:1 on black) takes
// its place. The one that stands out more against the background the
// terminal reports is taken; a terminal that does not say gets bright yellow.
constexpr char BrightYellowSequence[] = "\x1b[93m";
constexpr char DarkYellowSequence[] = "\x1b[38;5;136m";
constexpr Colour BrightYellowShown{1.0, 1.0, 0.0};
constexpr Colour DarkYellowShown{0xAF / 255.0, 0x87 / 255.0, 0.0};

bool ColourShown;
Foreground Current;
const char* HeadingYellow;

const char* YellowForBackground() {
    Colour background{};
    if (TerminalBackground(background) &&
        Contrast(DarkYellowShown, background) > Contrast(BrightYellowShown, background))
        return DarkYellowSequence;
    return BrightYellowSequence;
}

Foreground ForegroundOf(uint8_t colour) {
    switch (colour) {
    case White:
        return Foreground::Bold;
    case Yellow:
        return Foreground::Heading;
    default:
        return Foreground::Default;
    }
}

const char* SequenceOf(Foreground foreground) {
    switch (foreground) {
    case Foreground::Bold:
        return "\x1b[1m";
    case Foreground::Heading:
        // Asked for when the heading is first shown: a run that never shows
        // it never waits for the terminal.
        if (HeadingYellow == nullptr) HeadingYellow = YellowForBackground();
        return HeadingYellow;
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
    // Bold and yellow each add to the default, so a step from one to
    // the other goes through the default first.
    if (Current != Foreground::Default && wanted != Foreground::Default) Send(DefaultForeground);
    Send(SequenceOf(wanted));
    Current = wanted;
    if (wanted == Foreground::Default) NoteForegroundChanged(false);
}
