#include "debug_console.h"
#include "far_memory.h"

namespace {

void Out(char character) {
    asm volatile("outb %b0, $0xE9" : : "a"(character));
}

constexpr char Digits[] = "0123456789ABCDEF";
constexpr uint16_t ShutdownPort = 0x8900;

} // namespace

void Say(const char* text) {
    while (*text) Out(*text++);
}

void SayHex(uint32_t value, uint8_t digits) {
    while (digits-- > 0) Out(Digits[(value >> (digits * 4)) & 0x0F]);
}

void SayLine(const char* text) {
    Say(text);
    Out('\n');
}

void EndMachine(uint8_t how) {
    // Bochs's exit status says nothing of how the run ended: this line does.
    Say("stop ");
    SayHex(how, 2);
    Say("\n");
    for (;;) {
        // QEMU's isa-debug-exit ends QEMU here; Bochs has nothing on F4h and
        // goes on to its shutdown port, which takes the word "Shutdown".
        asm volatile("outb %b0, $0xF4" : : "a"(how));
        for (const char* word = "Shutdown"; *word; ++word)
            asm volatile("outb %b0, %w1" : : "a"(*word), "Nd"(ShutdownPort));
        asm volatile("cli\n\thlt");
    }
}

void ReportScreen() {
    uint16_t ax = 0x0300;
    uint16_t bx = 0x0000;
    uint16_t cx;
    uint16_t dx;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(bx), "=c"(cx), "=d"(dx)
                 :
                 : "si", "di", "cc", "memory");
    Say("cursor ");
    SayHex(dx & 0xFF, 2);
    Say(" ");
    SayHex(dx >> 8, 2);
    Say("\nscreen ");
    for (uint16_t i = 0; i < 4000; ++i) SayHex(PeekByte(0xB800, i), 2);
    Say("\n");
}
