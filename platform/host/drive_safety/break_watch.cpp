#include "platform/host/drive_safety/break_watch.h"
#include "platform/host/break_host.h"
#include <atomic>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace {

// Who has a Ctrl-C that came to the watcher: the watcher while a watch is on
// (it ends the program), the main thread otherwise (its handler takes it).
// Each side settles it by one exchange, so a watch wakes no other thread: a
// wake-up across threads costs more than the rest of a request.
enum WatchState : int { Off, On, Ending };
std::atomic<int> State{Off};
bool Watcher = false;
pthread_t MainThread;

sigset_t BreakOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

// Started by the first watch, it waits for Ctrl-C for the program's life.
// Between watches the main thread takes Ctrl-C itself, mostly; one that the
// kernel hands to the watcher then is passed on to the main thread.
void* WaitForBreak(void*) {
    const sigset_t breakOnly = BreakOnly();
    for (;;) {
        if (sigwaitinfo(&breakOnly, nullptr) < 0) continue;
        int expected = On;
        if (State.compare_exchange_strong(expected, Ending))
            EndByBreak();
        else
            pthread_kill(MainThread, SIGINT);
    }
    return nullptr;
}

bool BreakIgnored() {
    struct sigaction current {};
    return sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The watcher's stack is small: it calls only the ending. Every signal is
// blocked in it, so that their handlers run in the main thread alone.
bool StartWatcher() {
    MainThread = pthread_self();
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t watcher;
    const bool started = pthread_create(&watcher, &attributes, WaitForBreak, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    return started;
}

} // namespace

BreakWatch::BreakWatch(bool needed) {
    if (!needed) return;
    EndIfBreakPending();
    if (BreakIgnored()) return;
    // Blocked here, Ctrl-C goes to the watcher alone, whatever this thread
    // waits in.
    const sigset_t breakOnly = BreakOnly();
    pthread_sigmask(SIG_BLOCK, &breakOnly, nullptr);
    if (!Watcher) Watcher = StartWatcher();
    if (!Watcher) {
        pthread_sigmask(SIG_UNBLOCK, &breakOnly, nullptr);
        return;
    }
    State.store(On);
    Watching = true;
}

BreakWatch::~BreakWatch() {
    if (!Watching) return;
    int expected = On;
    // The watcher is ending the program: nothing more happens here.
    if (!State.compare_exchange_strong(expected, Off))
        for (;;) pause();
    // A Ctrl-C passed on meanwhile goes to this thread's handler now.
    const sigset_t breakOnly = BreakOnly();
    pthread_sigmask(SIG_UNBLOCK, &breakOnly, nullptr);
}
