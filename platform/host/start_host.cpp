#include "platform/host/start_host.h"
#include "platform/host/break_host.h"
#include "platform/host/ending_signals_host.h"
#include "platform/host/terminal_host.h"
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A standard stream closed at start would be handed to the next file opened:
// console text would go into the image, or keys be read from a pipe of ours.
void OpenMissingStreams() {
    for (int stream = 0; stream <= 2; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened != stream && opened >= 0) close(opened);
    }
}

} // namespace

void StartHost() {
    OpenMissingStreams();
    BreakStart();
    // Caught before the terminal is raw: an ending in between puts back
    // nothing that was not changed.
    HandleEndingSignals();
    TerminalTakeKeys();
    HandleStopSignals();
}
