#include "platform/dos/real_mode.h"

namespace {

// Every vector the program changes, with what it held before, so that each
// way out puts back exactly those it took.
struct Vector {
    uint8_t Number;
    uint8_t Taken;
    FarAddress Old;
};

enum VectorIndex : uint8_t { BreakVector, ControlCVector, CriticalErrorVector, ParameterVector };

Vector Vectors[] = {
    {0x1B, 0, {0, 0}},
    {0x23, 0, {0, 0}},
    {0x24, 0, {0, 0}},
    {0x1E, 0, {0, 0}},
};

void SetVector(uint8_t number, FarAddress address) {
    asm volatile("pushw %%ds\n\tmovw %%bx, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | number)), "b"(address.Segment),
                   "d"(address.Offset)
                 : "memory", "cc");
}

// Points the vector at an offset of the program's segment, keeping what it
// held the first time.
void TakeVector(Vector& vector, uint16_t offset) {
    if (!vector.Taken) {
        vector.Old = VectorAddress(vector.Number);
        vector.Taken = 1;
    }
    SetVector(vector.Number, {CodeSegment(), offset});
}

template <typename T> uint16_t Near(T* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

} // namespace

FarAddress VectorAddress(uint8_t number) {
    uint16_t segment;
    uint16_t offset;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %%ax\n\tpopw %%es"
                 : "=a"(segment), "=b"(offset)
                 : "a"(static_cast<uint16_t>(0x3500 | number))
                 : "memory", "cc");
    return {segment, offset};
}

void InstallInterruptHandlers() {
    TakeVector(Vectors[BreakVector], Near(DosBreakHandler));
    TakeVector(Vectors[ControlCVector], Near(DosControlCHandler));
    TakeVector(Vectors[CriticalErrorVector], Near(DosCriticalErrorHandler));
}

void PointDisketteParameters(const uint8_t* table) {
    TakeVector(Vectors[ParameterVector], Near(table));
}

void RestoreInterruptVectors() {
    for (Vector& vector : Vectors) {
        if (vector.Taken) SetVector(vector.Number, vector.Old);
    }
}
