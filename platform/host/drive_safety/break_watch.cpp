#include "platform/host/drive_safety/break_watch.h"
#include "platform/host/break_host.h"
#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

std::atomic<bool> WatchEnded;
// Sent with the watch's own end, which no Ctrl-C carries.
constexpr int WatchEndValue = 0x4B45;

void* WaitForBreak(void*) {
    sigset_t breakOnly;
    sigemptyset(&breakOnly);
    sigaddset(&breakOnly, SIGINT);
    siginfo_t info{};
    while (sigwaitinfo(&breakOnly, &info) < 0) {
    }
    // The watch's own end comes from this process's thread; a Ctrl-C at that
    // moment goes back to the process, for the handler to notice.
    const bool fromWatch = info.si_code == SI_QUEUE && info.si_pid == getpid() &&
                           info.si_value.sival_int == WatchEndValue;
    if (!WatchEnded.load()) EndByBreak();
    if (!fromWatch) kill(getpid(), SIGINT);
    return nullptr;
}

bool BreakIgnored() {
    struct sigaction current {};
    return sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

BreakWatch::BreakWatch(bool needed) {
    if (!needed) return;
    EndIfBreakPending();
    if (BreakIgnored()) return;
    // Blocked here, Ctrl-C goes to the watcher alone, whatever this thread waits in.
    sigset_t breakOnly;
    sigemptyset(&breakOnly);
    sigaddset(&breakOnly, SIGINT);
    pthread_sigmask(SIG_BLOCK, &breakOnly, nullptr);
    WatchEnded = false;
    Watching = pthread_create(&Watcher, nullptr, WaitForBreak, nullptr) == 0;
    if (!Watching) pthread_sigmask(SIG_UNBLOCK, &breakOnly, nullptr);
}

BreakWatch::~BreakWatch() {
    if (!Watching) return;
    WatchEnded = true;
    // The watcher takes this one; a Ctrl-C that came meanwhile stays pending
    // for the handler once the signal is let through here again.
    sigval value{};
    value.sival_int = WatchEndValue;
    pthread_sigqueue(Watcher, SIGINT, value);
    pthread_join(Watcher, nullptr);
    sigset_t breakOnly;
    sigemptyset(&breakOnly);
    sigaddset(&breakOnly, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &breakOnly, nullptr);
}
