#include "platform/host/drive_safety/break_watch.h"
#include "platform/host/break_host.h"
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace {

// Sent with a watch's own end, which no Ctrl-C carries.
constexpr int WatchEndValue = 0x4B45;

// One watcher for the program's life, started by the first watch: it waits
// to be asked, then for Ctrl-C or the watch's end, and is asked again. No
// destructor of these runs at exit, where the watcher may still wait.
pthread_mutex_t Guard = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t Turn = PTHREAD_COND_INITIALIZER;
bool Asked = false;
bool Watcher = false;
pthread_t WatcherThread;

sigset_t BreakOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

void SetAsked(bool asked) {
    pthread_mutex_lock(&Guard);
    Asked = asked;
    pthread_cond_broadcast(&Turn);
    pthread_mutex_unlock(&Guard);
}

void* WaitForBreak(void*) {
    const sigset_t breakOnly = BreakOnly();
    for (;;) {
        pthread_mutex_lock(&Guard);
        while (!Asked) pthread_cond_wait(&Turn, &Guard);
        pthread_mutex_unlock(&Guard);
        siginfo_t info{};
        while (sigwaitinfo(&breakOnly, &info) < 0) {
        }
        const bool watchEnded = info.si_code == SI_QUEUE && info.si_pid == getpid() &&
                                info.si_value.sival_int == WatchEndValue;
        if (!watchEnded) EndByBreak();
        SetAsked(false);
    }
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
    // Blocked here, Ctrl-C goes to the watcher alone, whatever this thread
    // waits in; the watcher inherits the block and takes it by sigwaitinfo.
    const sigset_t breakOnly = BreakOnly();
    pthread_sigmask(SIG_BLOCK, &breakOnly, nullptr);
    if (!Watcher) Watcher = pthread_create(&WatcherThread, nullptr, WaitForBreak, nullptr) == 0;
    if (!Watcher) {
        pthread_sigmask(SIG_UNBLOCK, &breakOnly, nullptr);
        return;
    }
    SetAsked(true);
    Watching = true;
}

BreakWatch::~BreakWatch() {
    if (!Watching) return;
    // The watcher takes this one; a Ctrl-C that came meanwhile stays pending
    // for the handler once the signal is let through here again.
    sigval value{};
    value.sival_int = WatchEndValue;
    pthread_sigqueue(WatcherThread, SIGINT, value);
    pthread_mutex_lock(&Guard);
    while (Asked) pthread_cond_wait(&Turn, &Guard);
    pthread_mutex_unlock(&Guard);
    const sigset_t breakOnly = BreakOnly();
    pthread_sigmask(SIG_UNBLOCK, &breakOnly, nullptr);
}
