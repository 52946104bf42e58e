// Memory outside the host's segment: the interrupt table, the program, the
// screen and the file cache.
#pragma once
#include <stdint.h>

// Reaches real-mode memory that the host's own pointers cannot address. The single-value routines
// load the segment into ES, make one access through BX and restore ES, since the compiled code
// expects the segment registers to stay equal. The memory clobbers stop the compiler from keeping
// stale values in registers across an access.
inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
                 : "=q"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

inline uint16_t PeekWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovw %%es:(%%bx), %0\n\tpopw %%es"
                 : "=r"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

inline void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovb %2, %%es:(%%bx)\n\tpopw %%es"
                 :
                 : "r"(segment), "b"(offset), "q"(value)
                 : "memory");
}

inline void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovw %2, %%es:(%%bx)\n\tpopw %%es"
                 :
                 : "r"(segment), "b"(offset), "r"(value)
                 : "memory");
}

// Copies upwards and relies on a clear direction flag; a count of 0 copies nothing. Both segments
// come in registers, so loading ES and DS cannot disturb an operand still to be read.
inline void FarCopy(uint16_t toSegment, uint16_t toOffset, uint16_t fromSegment,
                    uint16_t fromOffset, uint16_t count) {
    asm volatile("pushw %%ds\n\tpushw %%es\n\tmovw %3, %%es\n\tmovw %4, %%ds\n\t"
                 "rep movsb\n\tpopw %%es\n\tpopw %%ds"
                 : "+D"(toOffset), "+S"(fromOffset), "+c"(count)
                 : "r"(toSegment), "r"(fromSegment)
                 : "memory");
}
