#include "platform/host/reason_host.h"
#include "platform/host/terminal_host.h"
#include "platform/process_end.h"
#include <csignal>
#include <unistd.h>

// Console text goes out unbuffered, so nothing is left to flush. No signal is
// taken once the terminal is put back: a SIGCONT would make it raw again. The
// reasons held back for standard error come after everything else.
void EndProgram(uint8_t status) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    EndOpenLine();
    TerminalRestore();
    ReleaseHeldReasons();
    _exit(status);
}
