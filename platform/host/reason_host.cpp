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

// Held lines, each a mark (what the line waits for) followed by its text and
// '\n'; a signal handler writes out what the published length covers, so a
// line is counted only once it is complete.
char Held[HeldCapacity];
volatile sig_atomic_t HeldLength;
// A line's mark: a failure of drive A: or B: that a disk error prompt may
// explain, until a success on that drive settles it; a line for the end; a
// line already shown.
constexpr char ForPromptOnA = 'a';
constexpr char ForEnd = 'e';
constexpr char AlreadyShown = 's';
// A line being shown before a prompt, cut off by an ending signal: the
// lines written at the end then start on a line of their own.
volatile sig_atomic_t LineCut;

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

// Writes one line with the line end the terminal needs now.
void WriteLine(const char* text, size_t length, bool patient) {
    const bool carriageReturn = NeedsCarriageReturn();
    WriteOut(text, length, patient);
    WriteOut(carriageReturn ? "\r\n" : "\n", carriageReturn ? 2 : 1, patient);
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

void Hold(char mark) {
    const size_t start = static_cast<size_t>(HeldLength);
    // No room left: better out of place than lost.
    if (start + LineLength + 2 > HeldCapacity) {
        WriteLine(Line, LineLength, true);
        return;
    }
    Held[start] = mark;
    std::memcpy(Held + start + 1, Line, LineLength);
    Held[start + 1 + LineLength] = '\n';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    HeldLength = static_cast<sig_atomic_t>(start + LineLength + 2);
}

// Calls visit(at, length) for each held line within the first length bytes:
// its mark is Held[at], its text the length bytes after it.
template <typename Visit> void EachHeldLine(size_t length, Visit visit) {
    for (size_t at = 0; at + 1 < length;) {
        const char* text = Held + at + 1;
        const char* end = static_cast<const char*>(std::memchr(text, '\n', length - at - 1));
        const size_t body = end != nullptr ? static_cast<size_t>(end - text) : length - at - 1;
        visit(at, body);
        at += body + 2;
    }
}

// Where the line being reported is held and not yet shown; HeldCapacity if nowhere.
size_t HeldAt() {
    size_t found = HeldCapacity;
    EachHeldLine(static_cast<size_t>(HeldLength), [&](size_t at, size_t length) {
        if (Held[at] != AlreadyShown && length == LineLength &&
            std::memcmp(Held + at + 1, Line, length) == 0)
            found = at;
    });
    return found;
}

// A drive's failure that a prompt may explain is marked for that prompt;
// everything else waits for the end. A line met again after a success on its
// drive (a read-back that fails after its write succeeded, say) is held once.
void Report(uint8_t drive, const char* path, const char* reason, bool atOnce) {
    StartLine(drive, path, reason != nullptr ? reason : "");
    if (AlreadySeen(drive)) return;
    Remember(drive);
    if (!HeldBack() || atOnce) {
        WriteLine(Line, LineLength, true);
        return;
    }
    const char mark = drive != NoDrive ? static_cast<char>(ForPromptOnA + drive) : ForEnd;
    const size_t at = HeldAt();
    if (at != HeldCapacity)
        Held[at] = mark;
    else
        Hold(mark);
}

} // namespace

void ReportDriveReason(uint8_t drive, const char* path, const char* reason) {
    Report(drive, path, reason, false);
}

void ForgetDriveReasons(uint8_t drive) {
    // The drive's failures held so far were got over without the user: no
    // prompt explains them.
    const char forPrompt = static_cast<char>(ForPromptOnA + drive);
    EachHeldLine(static_cast<size_t>(HeldLength), [&](size_t at, size_t) {
        if (Held[at] == forPrompt) Held[at] = ForEnd;
    });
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
    Report(NoDrive, path, reason, false);
}

void ReportReason(const char* text) {
    Report(NoDrive, nullptr, text, false);
}

void ReportReasonNow(const char* text) {
    Report(NoDrive, nullptr, text, true);
}

void ShowFailureReasons() {
    EachHeldLine(static_cast<size_t>(HeldLength), [](size_t at, size_t length) {
        if (Held[at] != ForPromptOnA && Held[at] != ForPromptOnA + 1) return;
        // Marked first: an ending signal in the middle of the line shows the
        // other lines, never this one again.
        Held[at] = AlreadyShown;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        LineCut = 1;
        WriteLine(Held + at + 1, length, true);
        LineCut = 0;
    });
}

void ReleaseHeldReasons() {
    const size_t length = static_cast<size_t>(HeldLength);
    HeldLength = 0;
    const int saved = errno;
    if (LineCut) WriteLine("", 0, false);
    LineCut = 0;
    EachHeldLine(length, [](size_t at, size_t body) {
        if (Held[at] != AlreadyShown) WriteLine(Held + at + 1, body, false);
    });
    errno = saved;
}
