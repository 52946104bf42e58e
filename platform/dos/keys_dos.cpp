#include "platform/dos/real_mode.h"
#include "platform/keys.h"

namespace {

bool ScanCodeWaiting;
uint8_t WaitingScanCode;

bool KeyWaiting() {
    uint16_t ax = 0x0100;
    uint8_t none;
    asm volatile("int $0x16\n\tsetz %b1" : "+a"(ax), "=qm"(none) : : "cc");
    return !none;
}

uint16_t TakeKey() {
    uint16_t ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "cc");
    return ax;
}

} // namespace

uint8_t ReadKey() {
    if (ScanCodeWaiting) {
        ScanCodeWaiting = false;
        return WaitingScanCode;
    }
    // Polled rather than waited for inside the BIOS, so that a Ctrl-Break
    // pressed meanwhile is seen at once.
    uint16_t key;
    for (;;) {
        NoticeBreak();
        if (!KeyWaiting()) continue;
        key = TakeKey();
        // Ctrl-Break leaves a zero word in the keyboard buffer; Ctrl-C is
        // the same request from the main keys, as DOS takes it.
        if (key == 0x0000 || Low(key) == 0x03) {
            DosBreakPending = 1;
            continue;
        }
        break;
    }
    // 0E0h comes from the grey cursor keys of an enhanced keyboard.
    if (Low(key) == 0x00 || (Low(key) == 0xE0 && High(key) != 0)) {
        ScanCodeWaiting = true;
        WaitingScanCode = High(key);
        return 0;
    }
    return Low(key);
}
