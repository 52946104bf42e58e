#include "control/program_driver.h"
#include "platform/dos/command_tail.h"
#include "platform/dos/real_mode.h"

// Called by the start-up code once the data is cleared.
extern "C" [[noreturn]] void DosMain() {
    TakeCommandTail();
    InstallInterruptHandlers();
    MainProgram();
}
