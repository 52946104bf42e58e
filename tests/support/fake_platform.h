// A scripted platform for the core: captured console text with its colours,
// queued keys, a command line, an in-memory file system and a programmable
// BIOS that records every call and keeps the sectors it was given on a
// diskette of its own. The process end unwinds back to the test.
#pragma once
#include "platform/bios_disk.h"
#include "platform/dos/path_rules_dos.h"
#include "platform/host/path_rules_host.h"
#include "platform/path_rules.h"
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
    BiosRegisters In;                  // the registers as they went in
    BiosRegisters Out;                 // and as they came back
    Bytes Data;                        // for a write: the sectors it was handed
    const uint8_t* Transfer = nullptr; // the buffer ES:BX stood for
    uint8_t Function() const { return HighByte(In.AX); }
};

namespace Fake {

// A fresh program: every program-wide variable zero, the buffers placed, and
// empty screen, keys, files and BIOS.
void Reset();

// The path rules of the two builds, as their platforms give them. A fresh
// program has DosPathsWithSlash, the DOS rules with the host's slash as a
// further separator, as the fake has always had; a test may choose another.
inline constexpr PathRules DosPaths = DosPathRules;
inline constexpr PathRules DosPathsWithSlash = [] {
    PathRules rules = DosPathRules;
    rules.Separator = '/';
    return rules;
}();
inline constexpr PathRules HostPaths = HostPathRules;
void UsePathRules(const PathRules& rules);

// Runs the main program with this command tail; returns its exit status.
uint8_t RunProgram(const std::string& commandTail);
// Runs it with these parameters, each one whole, as a host passes them.
uint8_t RunProgramWith(const std::vector<std::string>& params);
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
// The system's own spelling of path, which FileOpenedPath then gives.
void SpellOpenedPath(const std::string& path, const std::string& spelled);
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
// call succeeds (a write or read reports all sectors done, 15h a drive
// without change line). A write that succeeds stores its sectors on the
// diskette; a read that succeeds delivers what the diskette holds there
// (FreshSectorByte where nothing was written).
void QueueBiosAnswer(uint8_t function, BiosAnswer answer);
constexpr uint8_t FreshSectorByte = 0xF6;
// The next successful write stores these of its sectors (numbered from 1)
// with other bytes than it was handed, and still reports success.
void QueueWrongStore(const std::vector<uint8_t>& sectors);
// The next successful read reports every sector read but delivers nothing.
void QueueEmptyRead();
// The next successful read reports every sector read but delivers only the
// first delivered ones.
void QueueShortRead(uint8_t delivered);
// What the diskette holds in one sector; empty when it was never written.
Bytes DisketteSector(uint8_t drive, uint8_t track, uint8_t head, uint8_t sector);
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
