#include "control/program_driver.h"
#include "platform/host/command_line_host.h"

int main(int argc, char** argv) {
    SetHostArguments(argc, argv);
    MainProgram();
}
