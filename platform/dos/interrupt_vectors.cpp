/*
 * Points three interrupts at the program's own handlers and puts the old ones back at the end.
 * Installing fills the old addresses into Vectors, where restoring finds them.
 */
#include "platform/dos/real_mode.h"

namespace {

struct Vector {
    uint8_t Number;
    void (*Handler)();
    uint16_t OldOffset, OldSegment;
};

Vector Vectors[] = {
    {0x1B, DosBreakHandler, 0, 0},
    {0x23, DosControlCHandler, 0, 0},
    {0x24, DosCriticalErrorHandler, 0, 0},
};

void SetVector(uint8_t number, uint16_t segment, uint16_t offset) {
    // Function 25h takes the handler in DS:DX, so DS is changed for the call alone; the program's
    // data is reached through it.
    asm volatile("pushw %%ds\n\tmovw %%bx, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | number)), "b"(segment), "d"(offset)
                 : "memory", "cc");
}

} // namespace

void InstallInterruptHandlers() {
    for (Vector& vector : Vectors) {
        uint16_t segment;
        uint16_t offset;
        // The old handler comes back in ES:BX; ES is copied to AX before the pop restores the
        // program's own.
        asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %%ax\n\tpopw %%es"
                     : "=a"(segment), "=b"(offset)
                     : "a"(static_cast<uint16_t>(0x3500 | vector.Number))
                     : "memory", "cc");
        vector.OldSegment = segment;
        vector.OldOffset = offset;
        SetVector(vector.Number, CodeSegment(),
                  static_cast<uint16_t>(reinterpret_cast<uintptr_t>(vector.Handler)));
    }
}

void RestoreInterruptVectors() {
    for (Vector& vector : Vectors) {
        // Zero in both halves means that no old handler was saved, so the vector is left alone.
        if (vector.OldSegment != 0 || vector.OldOffset != 0)
            SetVector(vector.Number, vector.OldSegment, vector.OldOffset);
    }
}
