#include "platform/host/terminal_host.h"
#include "platform/process_end.h"
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int KeysIn = 0;
constexpr int TextOut = 1;
constexpr uint8_t BreakStatus = 255;
// Signals that end the process: the terminal is put back first, then the
// signal is let through so that the parent sees how the program ended.
constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

termios SavedModes;
volatile sig_atomic_t ModesChanged;
volatile sig_atomic_t ForegroundChanged;
volatile sig_atomic_t BreakFlag;
bool TerminalKeys;
int WakePipe[2] = {-1, -1};

// A standard stream closed at start would be handed to the next file opened:
// console text would go into the image, or keys be read from a pipe of ours.
void OpenMissingStreams() {
    for (int stream = 0; stream <= 2; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened != stream && opened >= 0) close(opened);
    }
}

// An inherited "ignore" is the parent's wish (nohup, a background job) and stays.
bool Ignored(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void OnBreak(int) {
    const int saved = errno;
    BreakFlag = 1;
    const char wake = 1;
    if (write(WakePipe[1], &wake, 1) < 0) {
        // Full: a wake-up is already waiting.
    }
    errno = saved;
}

void OnEndingSignal(int signal) {
    TerminalRestore();
    // The handler was reset to the default on entry; unblocking lets it act.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signal);
}

void Handle(int signal, void (*handler)(int), int flags) {
    if (Ignored(signal)) return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// No echo and no line editing; Ctrl-C stays a signal, while the keys that
// would quit or suspend the process become keys as on a PC. Output goes out
// as written: the program sends its own CR LF.
void EnterRawMode() {
    if (tcgetattr(KeysIn, &SavedModes) != 0) return;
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

void TerminalStart() {
    OpenMissingStreams();
    if (pipe(WakePipe) == 0) {
        for (int end : WakePipe) {
            fcntl(end, F_SETFD, FD_CLOEXEC);
            fcntl(end, F_SETFL, O_NONBLOCK);
        }
    }
    TerminalKeys = isatty(KeysIn) == 1;
    if (TerminalKeys) tcgetattr(KeysIn, &SavedModes);
    // Restarted calls keep file and disk work undisturbed; the wait for a key
    // is a poll, which the signal interrupts all the same.
    Handle(SIGINT, OnBreak, SA_RESTART);
    for (int signal : EndingSignals) Handle(signal, OnEndingSignal, SA_RESETHAND);
    // Console text that cannot go out is dropped, as on a PC screen: a reader
    // that went away must not stop the program halfway through a diskette.
    signal(SIGPIPE, SIG_IGN);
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

bool KeysFromTerminal() {
    return TerminalKeys;
}

void NoteForegroundChanged(bool changed) {
    ForegroundChanged = changed ? 1 : 0;
}

void WriteToTerminal(const char* text, uint32_t length) {
    while (length > 0) {
        const ssize_t written = write(TextOut, text, length);
        if (written < 0 && errno == EINTR) continue;
        // Console writes report no errors: text that cannot go out is dropped.
        if (written <= 0) return;
        text += written;
        length -= static_cast<uint32_t>(written);
    }
}

bool BreakPending() {
    return BreakFlag != 0;
}

int BreakWakeDescriptor() {
    return WakePipe[0];
}

void EndByBreak() {
    if (TerminalKeys) tcflush(KeysIn, TCIFLUSH);
    WriteToTerminal("^C\r\n", 4);
    EndProgram(BreakStatus);
}
