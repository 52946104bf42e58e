// The DOS platform: the program as a tiny-model .COM for real-mode DOS on a
// 386 or later. Code, data, both buffers and the stack share one 64 KiB
// segment, so CS = DS = ES = SS throughout and a near pointer is an offset.
//
// This header holds the few interrupt calls that several units share.
#pragma once
#include <stdint.h>

// Registers of a DOS or BIOS call that takes and returns no segment.
struct CallRegisters {
    uint16_t AX, BX, CX, DX;
    bool Carry;
};

inline uint8_t High(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}
inline uint8_t Low(uint16_t word) {
    return static_cast<uint8_t>(word & 0xFF);
}

inline void CallDos(CallRegisters& r) {
    uint8_t carry;
    asm volatile("int $0x21\n\tsetc %b4"
                 : "+a"(r.AX), "+b"(r.BX), "+c"(r.CX), "+d"(r.DX), "=qm"(carry)
                 :
                 : "memory", "cc", "si", "di");
    r.Carry = carry != 0;
}

inline void CallVideo(CallRegisters& r) {
    // Some video BIOSes change BP and SI/DI in scrolling functions.
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(r.AX), "+b"(r.BX), "+c"(r.CX), "+d"(r.DX)
                 :
                 : "memory", "cc", "si", "di");
}

inline uint16_t CodeSegment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
                 : "=q"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

// The program's interrupt handlers (interrupt_handlers.S) and what they leave.
extern "C" {
extern volatile uint8_t DosBreakPending;  // set by Ctrl-Break (INT 1Bh) or DOS's ^C (INT 23h)
extern volatile uint8_t DosCriticalError; // critical error number + 1 of the last DOS call, or 0
void DosBreakHandler();
void DosControlCHandler();
void DosCriticalErrorHandler();
}

struct FarAddress {
    uint16_t Segment, Offset;
};

// What an interrupt vector holds now.
FarAddress VectorAddress(uint8_t number);

// Installed at start-up, put back by the process end: DOS itself restores
// only INT 22h to 24h from the program segment prefix, not INT 1Bh.
void InstallInterruptHandlers();
// INT 1Eh, the diskette parameter table the BIOS uses, pointed at a table of
// the program's own; put back by the process end with the handlers.
void PointDisketteParameters(const uint8_t* table);
void RestoreInterruptVectors();

// Ends the program as Ctrl-Break does when a break is pending.
void NoticeBreak();
