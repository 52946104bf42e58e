// Minimal key reader; replaced by the terminal-aware one.
#include "platform/keys.h"
#include "platform/console.h"
#include "platform/process_end.h"
#include <unistd.h>

uint8_t ReadKey() {
    unsigned char key;
    if (read(0, &key, 1) == 1) return key;
    ConsoleWrite("^C\r\n", 4);
    EndProgram(255);
}
