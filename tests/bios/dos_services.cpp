// INT 21h: exactly the DOS functions KESTRIN.COM calls, and a refusal,
// reported on the debug console, of every other one, so that a new call
// cannot go unnoticed.
#include "case_block.h"
#include "debug_console.h"
#include "far_memory.h"
#include "file_table.h"
#include "host_frame.h"
#include "parameter_table.h"

namespace {

void Succeed(Frame* f) {
    f->Flags &= static_cast<uint16_t>(~Carry);
}

void Fail(Frame* f, uint16_t result) {
    f->AX = result;
    f->Flags |= Carry;
}

// DOS writes 09h text through the console device, which ends in the BIOS
// teletype call.
void WriteDollarText(uint16_t segment, uint16_t offset) {
    for (uint16_t i = 0; i < 0xFFFF; ++i) {
        const char character =
            static_cast<char>(PeekByte(segment, static_cast<uint16_t>(offset + i)));
        if (character == '$') return;
        uint16_t ax = Word(0x0E, static_cast<uint8_t>(character));
        uint16_t bx = 0x0007;
        asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                     : "+a"(ax), "+b"(bx)
                     :
                     : "cx", "dx", "si", "di", "cc", "memory");
    }
}

[[noreturn]] void EndRun(uint8_t status) {
    Say("exit ");
    SayHex(status, 2);
    Say("\n");
    ReportScreen();
    SayLine("end");
    EndMachine(RunEnded);
}

[[noreturn]] void Unsupported(const Frame* f) {
    Say("unsupported INT 21h function ");
    SayHex(High(f->AX), 2);
    Say("h (AX ");
    SayHex(f->AX, 4);
    Say(")\n");
    ReportScreen();
    EndMachine(RunRefused);
}

} // namespace

extern "C" void DosCall(Frame* f) {
    const uint8_t vector = Low(f->AX);
    switch (High(f->AX)) {
    case 0x30: // DOS 5.0, unless the case names another major version
        f->AX = Case.DosVersion != 0 ? Case.DosVersion : 0x0005;
        f->BX = 0;
        f->CX = 0;
        break;
    case 0x09:
        WriteDollarText(f->DS, f->DX);
        f->AX = Word(0x09, '$');
        break;
    case 0x25:
        PokeWord(0, static_cast<uint16_t>(vector * 4), f->DX);
        PokeWord(0, static_cast<uint16_t>(vector * 4 + 2), f->DS);
        break;
    case 0x35:
        f->BX = PeekWord(0, static_cast<uint16_t>(vector * 4));
        f->ES = PeekWord(0, static_cast<uint16_t>(vector * 4 + 2));
        break;
    case 0x3D: {
        uint16_t handle = 0;
        const uint16_t result = OpenFile(f->DS, f->DX, Low(f->AX), handle);
        if (result != 0) {
            Fail(f, result);
        } else {
            f->AX = handle;
            Succeed(f);
        }
        break;
    }
    case 0x3F: {
        SpoilParameterTable();
        uint16_t done = 0;
        const uint16_t result = ReadFile(f->BX, f->DS, f->DX, f->CX, done);
        if (result != 0) {
            Fail(f, result);
        } else {
            f->AX = done;
            Succeed(f);
        }
        break;
    }
    case 0x3E: {
        const uint16_t result = CloseFile(f->BX);
        if (result != 0) {
            Fail(f, result);
        } else {
            Succeed(f);
        }
        break;
    }
    case 0x4C:
        ReportVectors("end");
        EndRun(Low(f->AX));
    default:
        Unsupported(f);
    }
}

// INT 20h and the like: ways out of a program that KESTRIN.COM does not take.
extern "C" void StrayCall(Frame* f) {
    Say("unsupported INT 20h (AX ");
    SayHex(f->AX, 4);
    Say(")\n");
    ReportScreen();
    EndMachine(RunRefused);
}
