// Minimal console; replaced by the terminal-aware one.
#include "platform/console.h"
#include <unistd.h>

void ConsoleInit() {}
void ConsoleWrite(const char* text, uint16_t length) {
    while (length > 0) {
        const ssize_t written = write(1, text, length);
        if (written <= 0) return;
        text += written;
        length = static_cast<uint16_t>(length - written);
    }
}
void ConsoleSetForeground(uint8_t) {}
void ConsoleFlush() {}
