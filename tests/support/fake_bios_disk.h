// The stand-in's BIOS diskette service: it records every call, answers as
// ordered (or with success), and keeps the sectors it was given on a
// diskette of its own for each drive.
#pragma once
#include "platform/bios_disk.h"
#include <cstdint>
#include <functional>
#include <vector>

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

// Answers are taken per function in the order queued; without one a call
// succeeds (a write or read reports all sectors done, 15h a drive without
// change line). A write that succeeds stores its sectors on the diskette; a
// read that succeeds delivers what the diskette holds there (FreshSectorByte
// where nothing was written).
void QueueBiosAnswer(uint8_t function, BiosAnswer answer);
// Answers taken in the order of the calls, whatever their function, before
// any queued for a function.
void QueueBiosAnswerInOrder(BiosAnswer answer);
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
std::vector<BiosCall> BiosCallsOf(uint8_t function);
// From now on every call gives back all registers but AX and the flags
// changed, so that a caller that leans on what an earlier call left shows.
void ScrambleBiosRegisters();
// From now on 01h answers as PC BIOSes do, queued answers aside: AH = the
// status of the drive's last other call, the carry set when it is not 0,
// and AL left as the caller passed it.
void AnswerStatusInAHOnly();
// The buffer the last SetTransferAddress named; ES:BX then held
// TransferSegment and a number new with each call.
const uint8_t* TransferAddress();
uint16_t TransferTag();
constexpr uint16_t TransferSegment = 0x4B53;
// Run before each call is answered and after, with its registers. A call
// recorded is kept in BiosCalls unless RecordBiosCalls(false).
void WatchBios(const std::function<void(const BiosRegisters& in)>& before,
               const std::function<void(const BiosRegisters& out)>& after);
void RecordBiosCalls(bool record);
// The sectors per track of each SetDisketteFormat, in order.
const std::vector<uint8_t>& DisketteFormatsSet();

void ResetBiosDisk();

} // namespace Fake
