/*
 * Puts the vectors back first, because function 4Ch does not return.
 */
#include "platform/dos/real_mode.h"
#include "platform/process_end.h"

void EndProgram(uint8_t status) {
    RestoreInterruptVectors();
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | status)) : "memory");
    __builtin_unreachable();
}
