// INT 16h as the program meets it: the BIOS's own, watched. Nothing types
// here but the case's keys, so a program that keeps finding the buffer
// empty waits for a key the case did not give: the run ends at once with
// the screen as it is, instead of at the machine's time-out.
#include "keyboard_watch.h"
#include "debug_console.h"
#include "far_memory.h"
#include "host_frame.h"

uint16_t BiosKeyboardOffset, BiosKeyboardSegment;

namespace {

// The program polls: an empty buffer once is normal (it empties the buffer
// before it reads), many times in a row is a wait.
constexpr uint16_t MostEmptyPolls = 2000;
uint16_t EmptyPolls;

bool BufferEmpty() {
    return PeekWord(0x0040, 0x001A) == PeekWord(0x0040, 0x001C);
}

} // namespace

extern "C" void KeyboardCall(Frame* f) {
    const uint8_t function = High(f->AX);
    const bool reads = function == 0x00 || function == 0x10;
    const bool polls = function == 0x01 || function == 0x11;
    if ((reads || polls) && BufferEmpty()) {
        if (reads || ++EmptyPolls > MostEmptyPolls) {
            SayLine("host: the program waits for a key that the case did not give");
            ReportScreen();
            EndMachine(RunRefused);
        }
    } else if (reads || polls) {
        EmptyPolls = 0;
    }
    FarInterrupt(f, BiosKeyboardOffset, BiosKeyboardSegment);
}
