#include "platform/host/ending_signals_host.h"
#include "platform/host/reason_host.h"
#include "platform/host/terminal_host.h"
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

constexpr int EndingSignals[] = {
    SIGHUP,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
    SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGABRT, SIGTRAP, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Raised by the program's own fault: the handler returns, the instruction
// faults again and meets the handler that was there before (the default,
// which dumps core, or a sanitizer's, which reports it).
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

struct sigaction Previous[NSIG];

bool IsFault(int signal) {
    for (int fault : FaultSignals)
        if (fault == signal) return true;
    return false;
}

void OnEndingSignal(int signal, siginfo_t* info, void*) {
    EndOpenLine();
    TerminalRestore();
    ReleaseHeldReasons();
    // si_code above 0: the kernel's own report of a fault, not a kill().
    if (IsFault(signal) && info != nullptr && info->si_code > 0) {
        sigaction(signal, &Previous[signal], nullptr);
        return;
    }
    // Sent from outside: the process ends by it as it would have without us.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signal);
}

bool Ignored(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Nothing else runs while a handler puts the terminal back: a SIGCONT in
// between would make it raw again just before the end.
void Catch(int signal, void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigfillset(&action.sa_mask);
    sigaction(signal, &action, &Previous[signal]);
}

void CatchUnlessIgnored(int signal, void (*handler)(int, siginfo_t*, void*)) {
    if (!Ignored(signal)) Catch(signal, handler);
}

template <void (*Handler)(int)> void Plain(int signal, siginfo_t*, void*) {
    Handler(signal);
}

void OnStop(int) {
    const int saved = errno;
    TerminalRestore();
    signal(SIGTSTP, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    raise(SIGTSTP);
    // The process stops here, and goes on from here when continued. In a
    // group no shell watches over the stop is dropped and the run goes on.
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    Catch(SIGTSTP, Plain<OnStop>);
    TerminalResume();
    errno = saved;
}

void OnContinue(int) {
    const int saved = errno;
    TerminalResume();
    errno = saved;
}

} // namespace

void HandleEndingSignals() {
    for (int signal : EndingSignals) CatchUnlessIgnored(signal, OnEndingSignal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        CatchUnlessIgnored(signal, OnEndingSignal);
    for (int signal : FaultSignals) CatchUnlessIgnored(signal, OnEndingSignal);
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
}

void HandleStopSignals() {
    CatchUnlessIgnored(SIGTSTP, Plain<OnStop>);
    CatchUnlessIgnored(SIGCONT, Plain<OnContinue>);
}
