#include "control/program_driver.h"
#include "platform/host/command_line_host.h"
#include "platform/host/terminal_host.h"

int main(int argc, char** argv) {
    TerminalStart();
    SetHostArguments(argc, argv);
    MainProgram();
}
