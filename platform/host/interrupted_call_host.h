// The host's blocking calls on diskette media: a call that a signal broke off
// ends the program when that signal was Ctrl-C, and is made again otherwise,
// so that a signal the program survives costs it no request.
#pragma once
#include "platform/host/break_host.h"
#include <cerrno>

// Makes call until it ends with anything but EINTR; its result comes back.
template <typename Call> auto RetryInterrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (!(result < 0 && errno == EINTR)) return result;
        EndIfBreakPending();
    }
}
