#include "platform/host/terminal_host.h"
#include "platform/process_end.h"
#include <unistd.h>

// Console text goes out unbuffered, so nothing is left to flush.
void EndProgram(uint8_t status) {
    TerminalRestore();
    _exit(status);
}
