// Calls the host's diskette stand-in as the program does, one function per
// argument, in one process, and prints each answer on a line: the rig runs
// it in the guest against the kernel's floppy driver.
//   15 | 16          get disk type, detect disk change (drive A:)
//   read:T:H:S:N:F  read N sectors from sector S of track T, head H (02h)
//                   and append them to file F
//   wait            print "@@WAIT" and wait for a line on standard input
//   geometry        print the sectors, heads and tracks the driver assumes
#include "platform/bios_disk.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

uint8_t Buffer[255 * 512];

void Print(const char* what, const BiosRegisters& registers) {
    std::printf("%s: AH=%02X AL=%02X %s\n", what, HighByte(registers.AX), LowByte(registers.AX),
                (registers.Flags & CarryFlag) != 0 ? "carry" : "clear");
}

BiosRegisters Call(uint8_t function, uint8_t al = 0) {
    BiosRegisters registers{};
    registers.AX = MakeWord(function, al);
    RaiseDiskInterrupt(registers);
    return registers;
}

void Read(const char* argument) {
    unsigned track, head, sector, count;
    char file[256];
    if (std::sscanf(argument, "read:%u:%u:%u:%u:%255s", &track, &head, &sector, &count, file) !=
        5) {
        std::printf("bad argument %s\n", argument);
        return;
    }
    BiosRegisters registers{};
    registers.AX = MakeWord(0x02, static_cast<uint8_t>(count));
    registers.CX = MakeWord(static_cast<uint8_t>(track), static_cast<uint8_t>(sector));
    registers.DX = MakeWord(static_cast<uint8_t>(head), 0);
    SetTransferAddress(registers, Buffer);
    RaiseDiskInterrupt(registers);
    if ((registers.Flags & CarryFlag) != 0) {
        Print(argument, registers);
        return;
    }
    FILE* out = std::fopen(file, "ab");
    if (out != nullptr) {
        std::fwrite(Buffer, 512, count, out);
        std::fclose(out);
    }
}

void Geometry() {
    const char* path = std::getenv("KESTRIN_DRIVE_A");
    const int descriptor = open(path != nullptr ? path : "/dev/fd0", O_RDONLY | O_NONBLOCK);
    floppy_struct parameters{};
    if (descriptor < 0 || ioctl(descriptor, FDGETPRM, &parameters) != 0)
        std::printf("geometry: unknown\n");
    else
        std::printf("geometry: %u sectors, %u heads, %u tracks\n", parameters.sect, parameters.head,
                    parameters.track);
    if (descriptor >= 0) close(descriptor);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "15") == 0)
            Print("15h", Call(0x15));
        else if (std::strcmp(argument, "16") == 0)
            Print("16h", Call(0x16));
        else if (std::strncmp(argument, "read:", 5) == 0)
            Read(argument);
        else if (std::strcmp(argument, "geometry") == 0)
            Geometry();
        else if (std::strcmp(argument, "wait") == 0) {
            std::printf("@@WAIT\n");
            char line[64];
            if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
        } else
            std::printf("unknown argument %s\n", argument);
    }
    return 0;
}
