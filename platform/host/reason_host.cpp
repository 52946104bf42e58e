#include "platform/host/reason_host.h"
#include "platform/host/shown_name_host.h"
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int ScreenOut = 1;
constexpr int ReasonOut = 2;
constexpr uint8_t NoDrive = 0xFF;
// A terminal that does not take its output within this time (stopped with
// Ctrl-S, say) does not hold up the end: the rest of the lines is dropped.
constexpr int EndingPatienceMs = 200;

// Room for a path of PATH_MAX bytes, each shown as an escape of four, and a reason.
constexpr size_t LineCapacity = 4 * 4096 + 512;
// Lines are few: two drive paths and one image, each with a reason or two.
constexpr size_t HeldCapacity = 64 * 1024;
constexpr size_t SeenCapacity = 64 * 1024;

char Line[LineCapacity];
size_t LineLength;

// Held lines, each ending in '\n'; a signal handler writes out what the
// published length covers, so a line is counted only once it is complete.
char Held[HeldCapacity];
volatile sig_atomic_t HeldLength;

// The reasons already told, until their drive's next success: for each, its
// drive's number, then the line's text, then a zero byte.
char Seen[SeenCapacity];
size_t SeenLength;

enum class Holding { Unknown, Held, AtOnce };
Holding Mode = Holding::Unknown;

// Standard error is the very terminal standard output shows the screen on.
bool ReasonsShareTheScreen() {
    struct stat screen, reasons;
    return isatty(ScreenOut) == 1 && isatty(ReasonOut) == 1 && fstat(ScreenOut, &screen) == 0 &&
           fstat(ReasonOut, &reasons) == 0 && S_ISCHR(screen.st_mode) &&
           screen.st_rdev == reasons.st_rdev;
}

bool HeldBack() {
    if (Mode == Holding::Unknown) Mode = ReasonsShareTheScreen() ? Holding::Held : Holding::AtOnce;
    return Mode == Holding::Held;
}

// A terminal whose output is not post-processed (the program's raw mode)
// moves down a line on LF without going back to the left.
bool NeedsCarriageReturn() {
    termios modes;
    if (tcgetattr(ReasonOut, &modes) != 0) return false;
    return (modes.c_oflag & OPOST) == 0 || (modes.c_oflag & ONLCR) == 0;
}

// Writes all of text, or as much as goes out: a signal that interrupts the
// write (Ctrl-C) ends the program anyway, and a reason is no cause to wait.
void WriteOut(const char* text, size_t length, bool patient) {
    while (length > 0) {
        if (!patient) {
            pollfd out{ReasonOut, POLLOUT, 0};
            if (poll(&out, 1, EndingPatienceMs) != 1 || (out.revents & POLLOUT) == 0) return;
        }
        const ssize_t written = write(ReasonOut, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// Writes lines, each ending in '\n', with the line end the terminal needs now.
void WriteLines(const char* text, size_t length, bool patient) {
    const bool carriageReturn = NeedsCarriageReturn();
    while (length > 0) {
        const char* end = static_cast<const char*>(std::memchr(text, '\n', length));
        const size_t body = end != nullptr ? static_cast<size_t>(end - text) : length;
        WriteOut(text, body, patient);
        WriteOut(carriageReturn ? "\r\n" : "\n", carriageReturn ? 2 : 1, patient);
        const size_t used = end != nullptr ? body + 1 : body;
        text += used;
        length -= used;
    }
}

void Append(const char* text) {
    const size_t length = std::strlen(text);
    const size_t room = LineCapacity - 1 - LineLength;
    const size_t taken = length < room ? length : room;
    std::memcpy(Line + LineLength, text, taken);
    LineLength += taken;
}

void StartLine(uint8_t drive, const char* path, const char* reason) {
    LineLength = 0;
    Append("kestrin: ");
    if (drive != NoDrive) {
        const char name[] = {'d', 'r', 'i', 'v', 'e', ' ', static_cast<char>('A' + drive),
                             ':', ' ', 0};
        Append(name);
    }
    // A path from outside, or a reason that quotes one, reaches the terminal
    // with its control bytes shown as \xHH: a line end cannot start a line of
    // its own, nor an escape sequence retitle the window.
    if (path != nullptr) {
        Append(ShownName(path).c_str());
        Append(": ");
    }
    Append(ShownName(reason).c_str());
    Line[LineLength] = 0;
}

bool AlreadySeen(uint8_t drive) {
    for (size_t at = 0; at < SeenLength;) {
        const char* text = Seen + at + 1;
        const size_t length = std::strlen(text);
        if (static_cast<uint8_t>(Seen[at]) == drive && std::strcmp(text, Line) == 0) return true;
        at += length + 2;
    }
    return false;
}

void Remember(uint8_t drive) {
    if (SeenLength + LineLength + 2 > SeenCapacity) return;
    Seen[SeenLength] = static_cast<char>(drive);
    std::memcpy(Seen + SeenLength + 1, Line, LineLength + 1);
    SeenLength += LineLength + 2;
}

void Hold() {
    const size_t start = static_cast<size_t>(HeldLength);
    // No room left: better out of place than lost.
    if (start + LineLength + 1 > HeldCapacity) {
        WriteLines(Line, LineLength, true);
        return;
    }
    std::memcpy(Held + start, Line, LineLength);
    Held[start + LineLength] = '\n';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    HeldLength = static_cast<sig_atomic_t>(start + LineLength + 1);
}

void Report(uint8_t drive, const char* path, const char* reason) {
    StartLine(drive, path, reason != nullptr ? reason : "");
    if (AlreadySeen(drive)) return;
    Remember(drive);
    if (HeldBack())
        Hold();
    else
        WriteLines(Line, LineLength, true);
}

} // namespace

void ReportDriveReason(uint8_t drive, const char* path, const char* reason) {
    Report(drive, path, reason);
}

void ForgetDriveReasons(uint8_t drive) {
    size_t kept = 0;
    for (size_t at = 0; at < SeenLength;) {
        const size_t length = std::strlen(Seen + at + 1) + 2;
        if (static_cast<uint8_t>(Seen[at]) != drive) {
            std::memmove(Seen + kept, Seen + at, length);
            kept += length;
        }
        at += length;
    }
    SeenLength = kept;
}

void ReportPathReason(const char* path, const char* reason) {
    Report(NoDrive, path, reason);
}

void ReportReason(const char* text) {
    Report(NoDrive, nullptr, text);
}

void ReleaseHeldReasons() {
    const size_t length = static_cast<size_t>(HeldLength);
    HeldLength = 0;
    const int saved = errno;
    WriteLines(Held, length, false);
    errno = saved;
}
