#include "platform/host/break_host.h"
#include "platform/process_end.h"
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int KeysIn = 0;
constexpr int TextOut = 1;
constexpr int OutputPatienceMs = 200;

volatile sig_atomic_t BreakFlag;
bool Ending;
int WakePipe[2] = {-1, -1};

void OnBreak(int) {
    const int saved = errno;
    BreakFlag = 1;
    const char wake = 1;
    if (write(WakePipe[1], &wake, 1) < 0) {
        // Full: a wake-up is already waiting.
    }
    errno = saved;
}

// The break stands below the terminal, so its ^C goes out by itself; output
// that cannot go out is dropped.
void WriteBreakEcho() {
    const char* text = "^C\r\n";
    size_t left = 4;
    while (left > 0) {
        const ssize_t written = write(TextOut, text, left);
        if (written <= 0) return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

} // namespace

void BreakStart() {
    if (pipe(WakePipe) == 0) {
        for (int end : WakePipe) {
            fcntl(end, F_SETFD, FD_CLOEXEC);
            fcntl(end, F_SETFL, O_NONBLOCK);
        }
    }
    struct sigaction current {};
    // An inherited "ignore" is the parent's wish (a background job) and stays.
    if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = OnBreak;
    // No SA_RESTART: a call blocked in the kernel must come back to notice it.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool BreakPending() {
    return BreakFlag != 0;
}

int BreakWakeDescriptor() {
    return WakePipe[0];
}

void EndByBreak() {
    Ending = true;
    // Keys typed ahead on a terminal are dropped.
    if (isatty(KeysIn) == 1) tcflush(KeysIn, TCIFLUSH);
    // Output that is held up must not hold up the end: the ^C is dropped.
    pollfd out{TextOut, POLLOUT, 0};
    if (poll(&out, 1, OutputPatienceMs) == 1 && (out.revents & POLLOUT) != 0) WriteBreakEcho();
    EndProgram(ExitBreak);
}

void EndIfBreakPending() {
    if (BreakPending() && !Ending) EndByBreak();
}

bool EndingByBreak() {
    return Ending;
}
