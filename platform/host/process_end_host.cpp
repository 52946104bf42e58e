#include "platform/process_end.h"
#include <unistd.h>

void EndProgram(uint8_t status) { _exit(status); }
