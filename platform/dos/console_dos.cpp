#include "platform/console.h"
#include "platform/dos/real_mode.h"
#include "platform/process_end.h"

// Text goes to the screen through the BIOS video service, cell by cell with
// the program's own attribute: DOS output would lose the colours, and the
// BIOS teletype call writes no attribute of its own in text modes.
namespace {

uint8_t Page;
uint8_t Columns;
uint8_t Rows;
uint8_t Row;
uint8_t Column;
uint8_t Background;
uint8_t Attribute;

void Video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    CallRegisters r{ax, bx, cx, dx, false};
    CallVideo(r);
}

void PlaceCursor() {
    Video(0x0200, static_cast<uint16_t>(Page << 8), 0, static_cast<uint16_t>((Row << 8) | Column));
}

void NextLine() {
    if (Row + 1 < Rows) {
        ++Row;
        return;
    }
    // Scroll the whole screen up by one; the new bottom line gets the colours in force.
    Video(0x0601, static_cast<uint16_t>(Attribute << 8), 0,
          static_cast<uint16_t>(((Rows - 1) << 8) | (Columns - 1)));
}

void Put(char character) {
    if (character == '\r') {
        Column = 0;
    } else if (character == '\n') {
        NextLine();
    } else {
        PlaceCursor();
        Video(static_cast<uint16_t>(0x0900 | static_cast<uint8_t>(character)),
              static_cast<uint16_t>((Page << 8) | Attribute), 1, 0);
        if (++Column == Columns) {
            Column = 0;
            NextLine();
        }
    }
}

void WriteText(const char* text, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i) Put(text[i]);
    PlaceCursor();
}

void DiscardKeys() {
    for (;;) {
        uint16_t ax = 0x0100;
        uint8_t none;
        asm volatile("int $0x16\n\tsetz %b1" : "+a"(ax), "=qm"(none) : : "cc");
        if (none) return;
        ax = 0x0000;
        asm volatile("int $0x16" : "+a"(ax) : : "cc");
    }
}

} // namespace

void ConsoleInit() {
    CallRegisters r{0x0F00, 0, 0, 0, false};
    CallVideo(r);
    Columns = High(r.AX);
    Page = High(r.BX);
    // Rows less one, kept by EGA and later BIOSes; older ones have 25.
    const uint8_t lastRow = PeekByte(0x0040, 0x0084);
    Rows = static_cast<uint8_t>(lastRow != 0 ? lastRow + 1 : 25);

    r = {0x0300, static_cast<uint16_t>(Page << 8), 0, 0, false};
    CallVideo(r);
    Row = High(r.DX);
    Column = Low(r.DX);

    r = {0x0800, static_cast<uint16_t>(Page << 8), 0, 0, false};
    CallVideo(r);
    Background = static_cast<uint8_t>((High(r.AX) >> 4) & 0x07);
    Attribute = static_cast<uint8_t>(High(r.AX) & 0x7F);
}

void ConsoleWrite(const char* text, uint16_t length) {
    NoticeBreak();
    WriteText(text, length);
}

void ConsoleSetForeground(uint8_t colour) {
    Attribute = static_cast<uint8_t>((Background << 4) | (colour & 0x0F));
}

void NoticeBreak() {
    if (!DosBreakPending) return;
    DiscardKeys();
    WriteText("^C\r\n", 4);
    EndProgram(ExitBreak);
}
