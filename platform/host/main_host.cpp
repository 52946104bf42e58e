/*
 * Runs StartHost, then stores the arguments, before MainProgram takes over.
 */
#include "control/program_driver.h"
#include "platform/host/command_line_host.h"
#include "platform/host/start_host.h"

int main(int argc, char** argv) {
    StartHost();
    SetHostArguments(argc, argv);
    MainProgram();
}
