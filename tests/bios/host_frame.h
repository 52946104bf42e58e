// The test host: a stand-in for DOS under a real PC BIOS, just large enough
// for KESTRIN.COM. It runs in real mode in segment 0060h, tiny model
// (CS = DS = ES = SS), compiled by g++ -m16 like the program itself.
//
// This header holds the register frame that the interrupt entries
// (loader_start.S) hand to their handlers and that FarInterrupt takes.
#pragma once
#include <stdint.h>

struct Frame {
    uint16_t AX, BX, CX, DX, SI, DI, BP, DS, ES, Flags;
    uint16_t SS, SP; // of the caller, for the entries only
};

constexpr uint16_t Carry = 0x0001;

inline uint8_t High(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}
inline uint8_t Low(uint16_t word) {
    return static_cast<uint8_t>(word & 0xFF);
}
inline uint16_t Word(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>((high << 8) | low);
}

extern "C" {
void FarInterrupt(Frame* registers, uint16_t offset, uint16_t segment);
[[noreturn]] void StartProgram(uint16_t segment);
void DosEntry();
void DiskEntry();
void StrayEntry();
void KeyboardEntry();
void QuietEntry();
extern uint8_t BootDrive;
}

inline uint16_t HostSegment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

template <typename T> uint16_t Near(T* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}
