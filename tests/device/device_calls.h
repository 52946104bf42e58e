// Requests to the host's diskette stand-in, for tests over the fake devices:
// a fixture whose drives are fake paths, one call per request, and the
// answer as one line to compare.
#pragma once
#include "platform/bios_disk.h"
#include "support/fake_devices.h"
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

constexpr uint8_t DriveNumberA = 0;
constexpr uint8_t DriveNumberB = 1;
inline const std::string DriveA = "/fake/fd0";
inline const std::string DriveB = "/fake/fd1";

// One request: AX, CX and DX as function, count, track, sector, head and drive say.
inline BiosRegisters Request(uint8_t function, uint8_t drive, uint8_t track, uint8_t head,
                             uint8_t sector, uint8_t count, const uint8_t* buffer) {
    BiosRegisters registers{};
    registers.AX = MakeWord(function, count);
    registers.CX = MakeWord(track, sector);
    registers.DX = MakeWord(head, drive);
    SetTransferAddress(registers, buffer);
    RaiseDiskInterrupt(registers);
    return registers;
}

inline BiosRegisters Query(uint8_t function, uint8_t drive) {
    BiosRegisters registers{};
    registers.AX = MakeWord(function, 0);
    registers.DX = MakeWord(0, drive);
    RaiseDiskInterrupt(registers);
    return registers;
}

// "AH=80 AL=00 carry"
inline std::string Answer(const BiosRegisters& registers) {
    char text[32];
    std::snprintf(text, sizeof text, "AH=%02X AL=%02X %s", HighByte(registers.AX),
                  LowByte(registers.AX), (registers.Flags & CarryFlag) != 0 ? "carry" : "clear");
    return text;
}
inline std::string Failed(uint8_t status) {
    return Answer({MakeWord(status, 0), 0, 0, 0, 0, 0, 0, 0, 0, CarryFlag});
}
inline std::string Done(uint8_t count) {
    return Answer({MakeWord(0, count), 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

inline size_t IoctlCalls(unsigned long request) {
    size_t count = 0;
    for (const FakeDevices::Call& call : FakeDevices::CallsNamed("ioctl"))
        if (call.Request == request) ++count;
    return count;
}

// Drive A: and B: are the fake paths, which each test fills; the variables
// are restored afterwards.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeDevices::Reset();
        for (auto& [name, value] : Saved) {
            const char* now = std::getenv(name);
            if (now != nullptr) value = now;
        }
        setenv("KESTRIN_DRIVE_A", DriveA.c_str(), 1);
        setenv("KESTRIN_DRIVE_B", DriveB.c_str(), 1);
    }
    void TearDown() override {
        // The stand-in's drives as a fresh program has them, for the next
        // test in this process: a read of a file of their own at the drives'
        // paths ends whatever this test's requests held there (a medium
        // taken for writing meets another one: a disk change, then the file).
        setenv("KESTRIN_DRIVE_A", DriveA.c_str(), 1);
        setenv("KESTRIN_DRIVE_B", DriveB.c_str(), 1);
        for (const auto& [path, drive] :
             {std::pair{DriveA, DriveNumberA}, {DriveB, DriveNumberB}}) {
            FakeDevices::AddImageFile(path, FakeDevices::Bytes(737280, 0));
            uint8_t sector[512];
            for (int request = 0; request < 2; ++request) Request(0x02, drive, 0, 0, 1, 1, sector);
        }
        for (const auto& [name, value] : Saved)
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        FakeDevices::Reset();
    }

private:
    std::pair<const char*, std::optional<std::string>> Saved[2] = {{"KESTRIN_DRIVE_A", {}},
                                                                   {"KESTRIN_DRIVE_B", {}}};
};
