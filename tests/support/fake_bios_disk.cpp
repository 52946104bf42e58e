/*
 * Answers diskette BIOS calls from memory, so that code can be tested without a drive.
 * SetTransferAddress must name the buffer before RaiseDiskInterrupt moves sectors; the latter gets
 * its result from AnswerOf, copies sectors between that buffer and a map of stored ones if the
 * call succeeds, then sets the registers. Tests queue answers and faults through the Fake
 * functions ahead of the calls that use them up. All state lives in the one global Bios and lasts
 * until ResetBiosDisk.
 */
#include "support/fake_bios_disk.h"
#include "platform/buffers.h"
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

namespace {

struct BiosState {
    std::map<uint8_t, std::deque<BiosAnswer>> Answers;
    std::deque<BiosAnswer> InOrder;
    std::vector<BiosCall> Calls;
    bool Record = true;
    const uint8_t* Transfer = nullptr;
    uint16_t TransferTag = 0;
    bool Scramble = false;
    std::map<uint32_t, Bytes> Diskette;
    std::deque<std::vector<uint8_t>> WrongStores;
    std::deque<uint8_t> ShortReads; // sectors each of the next successful reads delivers
    bool StatusInAHOnly = false;
    std::map<uint8_t, uint8_t> LastStatus; // per drive, for StatusInAHOnly
    std::function<void(const BiosRegisters&)> Before;
    std::function<void(const BiosRegisters&)> After;
    std::vector<uint8_t> DisketteFormats; // each SetDisketteFormat, in order
};

BiosState Bios;

// Each part has a byte of its own, so no two places share a key: drive 0, track 2, head 1, sector
// 3 gives 0x00020103.
uint32_t SectorKey(uint8_t drive, uint8_t track, uint8_t head, uint8_t sector) {
    return uint32_t{drive} << 24 | uint32_t{track} << 16 | uint32_t{head} << 8 | sector;
}

// The sectors of a transfer, as the registers of a read or write name them;
// none beyond the end of the track buffer.
template <typename Each> void ForEachSector(const BiosRegisters& in, Each each) {
    // A count of zero in AL visits nothing. Only the sector number advances; track and head stay
    // as CX and DX gave them.
    const unsigned count = std::min<unsigned>(LowByte(in.AX), TrackBufferSize / BiosSectorSize);
    for (unsigned i = 0; i < count; ++i)
        each(SectorKey(LowByte(in.DX), HighByte(in.CX), HighByte(in.DX),
                       static_cast<uint8_t>(LowByte(in.CX) + i)),
             i);
}

void StoreSectors(const BiosRegisters& in, const uint8_t* data) {
    std::vector<uint8_t> wrong;
    if (!Bios.WrongStores.empty()) {
        wrong = Bios.WrongStores.front();
        Bios.WrongStores.pop_front();
    }
    ForEachSector(in, [&](uint32_t key, unsigned i) {
        Bytes sector(data + i * BiosSectorSize, data + (i + 1) * BiosSectorSize);
        // The list counts from 1 within the transfer, not by sector number on the track: a 2
        // spoils byte 101 of the second sector stored, while the caller's buffer keeps the right
        // bytes.
        if (std::find(wrong.begin(), wrong.end(), i + 1) != wrong.end()) sector[100 + i] ^= 0x5A;
        Bios.Diskette[key] = sector;
    });
}

void DeliverSectors(const BiosRegisters& in, uint8_t* buffer) {
    // AL can ask for 255 at most, so this withholds nothing unless a short read is queued. With 2
    // queued, a read of 5 fills two sectors and leaves the rest of the buffer as it was, though
    // the answer is unchanged.
    unsigned delivered = 255;
    if (!Bios.ShortReads.empty()) {
        delivered = Bios.ShortReads.front();
        Bios.ShortReads.pop_front();
    }
    ForEachSector(in, [&](uint32_t key, unsigned i) {
        if (i >= delivered) return;
        auto stored = Bios.Diskette.find(key);
        if (stored == Bios.Diskette.end())
            std::memset(buffer + i * BiosSectorSize, Fake::FreshSectorByte, BiosSectorSize);
        else
            std::memcpy(buffer + i * BiosSectorSize, stored->second.data(), BiosSectorSize);
    });
}

BiosAnswer AnswerOf(uint8_t function, const BiosRegisters& registers) {
    BiosAnswer answer{false, 0, 0};
    if (function == ReadDiskSectors || function == WriteDiskSectors || function == GetDiskStatus)
        answer.AL = LowByte(registers.AX);
    if (function == GetDiskType) answer.AH = DiskTypeNoChangeLine;
    const uint8_t drive = LowByte(registers.DX);
    auto queued = Bios.Answers.find(function);
    // An answer queued in order goes to whichever function is called next. Failing that,
    // StatusInAHOnly answers status calls from LastStatus and leaves their own queue untouched;
    // other calls use their function's queue, and once it is empty the default above, with carry
    // clear.
    if (!Bios.InOrder.empty()) {
        answer = Bios.InOrder.front();
        Bios.InOrder.pop_front();
    } else if (function == GetDiskStatus && Bios.StatusInAHOnly) {
        const uint8_t status = Bios.LastStatus[drive];
        answer = {status != 0, status, LowByte(registers.AX)};
    } else if (queued != Bios.Answers.end() && !queued->second.empty()) {
        answer = queued->second.front();
        queued->second.pop_front();
    }
    return answer;
}

} // namespace

void SetTransferAddress(BiosRegisters& registers, const uint8_t* buffer) {
    registers.ES = Fake::TransferSegment;
    // ES:BX is only a token, as the real pointer is kept in Transfer; the new tag shows that the
    // registers were set again.
    registers.BX = ++Bios.TransferTag;
    Bios.Transfer = buffer;
}

void SetDisketteFormat(uint8_t sectorsPerTrack) {
    Bios.DisketteFormats.push_back(sectorsPerTrack);
}

void RaiseDiskInterrupt(BiosRegisters& registers) {
    if (Bios.Before) Bios.Before(registers);
    BiosCall call{registers, registers, {}, Bios.Transfer};
    const uint8_t function = HighByte(registers.AX);
    const uint8_t count = LowByte(registers.AX);
    // Copied now, since the caller may reuse its buffer later; a write that fails keeps its data
    // here too.
    if (function == WriteDiskSectors && Bios.Record)
        call.Data.assign(Bios.Transfer,
                         Bios.Transfer +
                             std::min<size_t>(count * size_t{BiosSectorSize}, TrackBufferSize));
    const BiosAnswer answer = AnswerOf(function, registers);
    const uint8_t drive = LowByte(registers.DX);
    // Carry with AH zero still moves the data, though the caller sees the carry flag.
    const bool succeeded = !answer.Carry || answer.AH == 0;
    if (function == WriteDiskSectors && succeeded) StoreSectors(call.In, Bios.Transfer);
    // The stand-in reads into the buffer it was pointed at, as the BIOS would.
    if (function == ReadDiskSectors && succeeded)
        DeliverSectors(call.In, const_cast<uint8_t*>(Bios.Transfer));
    if (function != GetDiskStatus) Bios.LastStatus[drive] = answer.Carry ? answer.AH : 0;
    registers.AX = MakeWord(answer.AH, answer.AL);
    registers.Flags = static_cast<uint16_t>(answer.Carry ? registers.Flags | CarryFlag
                                                         : registers.Flags & ~CarryFlag);
    // AX and Flags carry the answer and are spared; a caller that counts on one of these others
    // surviving the call then gets 0xA5A5.
    if (Bios.Scramble) {
        registers.BX = registers.CX = registers.DX = 0xA5A5;
        registers.BP = registers.SI = registers.DI = 0xA5A5;
        registers.DS = registers.ES = 0xA5A5;
    }
    call.Out = registers;
    if (Bios.Record) Bios.Calls.push_back(call);
    if (Bios.After) Bios.After(registers);
}

namespace Fake {

void QueueBiosAnswer(uint8_t function, BiosAnswer answer) {
    Bios.Answers[function].push_back(answer);
}
void QueueBiosAnswerInOrder(BiosAnswer answer) {
    Bios.InOrder.push_back(answer);
}
void QueueWrongStore(const std::vector<uint8_t>& sectors) {
    Bios.WrongStores.push_back(sectors);
}
void QueueEmptyRead() {
    QueueShortRead(0);
}
void QueueShortRead(uint8_t delivered) {
    Bios.ShortReads.push_back(delivered);
}
// Empty for a sector that no successful write has stored, though a read would fill it with
// FreshSectorByte.
Bytes DisketteSector(uint8_t drive, uint8_t track, uint8_t head, uint8_t sector) {
    auto stored = Bios.Diskette.find(SectorKey(drive, track, head, sector));
    return stored == Bios.Diskette.end() ? Bytes{} : stored->second;
}
const std::vector<BiosCall>& BiosCalls() {
    return Bios.Calls;
}
std::vector<BiosCall> BiosCallsOf(uint8_t function) {
    std::vector<BiosCall> calls;
    for (const BiosCall& call : Bios.Calls)
        if (call.Function() == function) calls.push_back(call);
    return calls;
}
void ScrambleBiosRegisters() {
    Bios.Scramble = true;
}
void AnswerStatusInAHOnly() {
    Bios.StatusInAHOnly = true;
}
const uint8_t* TransferAddress() {
    return Bios.Transfer;
}
uint16_t TransferTag() {
    return Bios.TransferTag;
}
void WatchBios(const std::function<void(const BiosRegisters&)>& before,
               const std::function<void(const BiosRegisters&)>& after) {
    Bios.Before = before;
    Bios.After = after;
}
void RecordBiosCalls(bool record) {
    Bios.Record = record;
}
const std::vector<uint8_t>& DisketteFormatsSet() {
    return Bios.DisketteFormats;
}
// Also drops the hooks and the transfer address, and turns recording back on.
void ResetBiosDisk() {
    Bios = BiosState{};
}

} // namespace Fake
