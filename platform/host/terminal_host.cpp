#include "platform/host/terminal_host.h"
#include "platform/host/break_host.h"
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int KeysIn = 0;
constexpr int TextOut = 1;
// Output held up (a terminal that does not read) must not hold up the end.
constexpr int OutputPatienceMs = 200;

termios SavedModes;
volatile sig_atomic_t ModesChanged;
volatile sig_atomic_t ForegroundChanged;
volatile sig_atomic_t LineOpen;
bool TerminalKeys;

// No echo and no line editing; Ctrl-C stays a signal, while the keys that
// would quit or suspend the process become keys as on a PC. Output goes out
// as written: the program sends its own CR LF.
void EnterRawMode() {
    termios raw = SavedModes;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
    raw.c_lflag |= ISIG;
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP));
    raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    // Marked first: a signal in between then restores modes that are still the same.
    ModesChanged = 1;
    tcsetattr(KeysIn, TCSANOW, &raw);
}

} // namespace

void TerminalTakeKeys() {
    TerminalKeys = isatty(KeysIn) == 1 && tcgetattr(KeysIn, &SavedModes) == 0;
    if (TerminalKeys) EnterRawMode();
}

void TerminalRestore() {
    if (ForegroundChanged) {
        WriteToTerminal(DefaultForeground, sizeof DefaultForeground - 1);
        ForegroundChanged = 0;
    }
    if (ModesChanged) {
        tcsetattr(KeysIn, TCSANOW, &SavedModes);
        ModesChanged = 0;
    }
}

void TerminalResume() {
    if (!TerminalKeys) return;
    // A background job that set the modes would only be stopped again; its
    // turn comes with the SIGCONT that brings it to the foreground.
    if (tcgetpgrp(KeysIn) != getpgrp()) return;
    // Still raw (continued after SIGSTOP): what is saved stays the user's.
    if (!ModesChanged) {
        termios now;
        if (tcgetattr(KeysIn, &now) == 0) SavedModes = now;
    }
    EnterRawMode();
}

bool KeysFromTerminal() {
    return TerminalKeys;
}

void NoteForegroundChanged(bool changed) {
    ForegroundChanged = changed ? 1 : 0;
}

void WriteToTerminal(const char* text, uint32_t length) {
    while (length > 0) {
        const ssize_t written = write(TextOut, text, length);
        if (written < 0 && errno == EINTR) {
            // Output held up (a reader that does not read): Ctrl-C ends the
            // program, and the ^C that cannot go out is dropped.
            if (EndingByBreak()) return;
            EndIfBreakPending();
            continue;
        }
        // Console writes report no errors: text that cannot go out is dropped.
        if (written <= 0) return;
        text += written;
        length -= static_cast<uint32_t>(written);
    }
}

void WriteTextToTerminal(const char* text, uint32_t length) {
    if (length > 0) LineOpen = text[length - 1] != '\n' ? 1 : 0;
    WriteToTerminal(text, length);
}

bool ScreenLineOpen() {
    return LineOpen != 0;
}

void EndOpenLine() {
    // Ctrl-C ends its own line: ^C and a line end.
    if (!LineOpen || EndingByBreak()) return;
    LineOpen = 0;
    termios modes;
    if (tcgetattr(TextOut, &modes) != 0) return;
    pollfd out{TextOut, POLLOUT, 0};
    if (poll(&out, 1, OutputPatienceMs) == 1 && (out.revents & POLLOUT) != 0)
        WriteToTerminal("\r\n", 2);
}
