// A scripted platform for the core: captured console text with its colours,
// queued keys, a command line, an in-memory file system and a programmable
// BIOS that records every call. The process end unwinds back to the test.
#pragma once
#include "platform/bios_disk.h"
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

struct ProgramEnded {
    uint8_t Status;
};

struct KeysExhausted : std::runtime_error {
    KeysExhausted() : std::runtime_error("the program waited for a key the test did not queue") {}
};

using Bytes = std::vector<uint8_t>;

struct BiosAnswer {
    bool Carry;
    uint8_t AH;
    uint8_t AL;
};

struct BiosCall {
    BiosRegisters In;  // the registers as they went in
    BiosRegisters Out; // and as they came back
    Bytes Data;        // for a write: the sectors it was handed
    uint8_t Function() const { return HighByte(In.AX); }
};

namespace Fake {

// A fresh program: every program-wide variable zero, the buffers placed, and
// empty screen, keys, files and BIOS.
void Reset();

// Runs the main program with this command tail; returns its exit status.
uint8_t RunProgram(const std::string& commandTail);
// Runs any part of the program that is expected to end it; returns the status.
uint8_t RunToEnd(const std::function<void()>& part);

// Console: the plain text, and the same with a [n] mark wherever the colour
// in force changes before further text.
std::string Screen();
std::string ColouredScreen();
void ClearScreen();
uint8_t CurrentColour();

// Keys: each character one key; "\0" followed by a scan code is an extended key.
void QueueKeys(const std::string& keys);
void QueueBreak(); // Ctrl-Break, noticed at the next key read
size_t KeysLeft();

// Files, by the exact path the program opens.
void AddFile(const std::string& path, const Bytes& contents);
void FailOpen(const std::string& path, uint16_t result);
// Every read that reaches the given offset delivers the bytes before it and fails.
void FailReadAt(const std::string& path, uint32_t offset, uint16_t result);
void FailClose(const std::string& path, uint16_t result);
// Runs before every opening of the path with its number, from 1; it may
// change the file (AddFile) so that the two passes over an image differ.
void OnOpen(const std::string& path, const std::function<void(unsigned opening)>& hook);
const std::vector<std::string>& OpenedPaths();
bool FileIsOpen();

// BIOS: answers are taken per function in the order queued; without one a
// call succeeds (a write reports all sectors written, 15h a drive without
// change line).
void QueueBiosAnswer(uint8_t function, BiosAnswer answer);
const std::vector<BiosCall>& BiosCalls();
// From now on every call gives back all registers but AX and the flags
// changed, so that a caller that leans on what an earlier call left shows.
void ScrambleBiosRegisters();
// From now on 01h answers as PC BIOSes do, queued answers aside: AH = the
// status of the drive's last other call, the carry set when it is not 0,
// and AL left as the caller passed it.
void AnswerStatusInAHOnly();
std::vector<BiosCall> BiosCallsOf(uint8_t function);

} // namespace Fake
