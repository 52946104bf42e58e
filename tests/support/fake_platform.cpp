#include "support/fake_platform.h"
#include "common/program_state.h"
#include "control/program_driver.h"
#include "floppy/track_writer.h"
#include "image/image_file.h"
#include "image/track_decoder.h"
#include "platform/buffers.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/keys.h"
#include "platform/path_rules.h"
#include "platform/process_end.h"
#include <algorithm>
#include <cstring>
#include <deque>

namespace {

constexpr int BreakKey = -1;

struct FakeFile {
    Bytes Contents;
    uint16_t OpenResult = 0;
    uint16_t CloseResult = 0;
    uint32_t FailOffset = UINT32_MAX;
    uint16_t ReadResult = 0;
};

struct OpenFile {
    std::string Path;
    uint32_t Position = 0;
    bool Open = false;
};

struct State {
    std::string Screen;
    std::string Coloured;
    uint8_t Colour = 7;
    uint8_t MarkedColour = 7;
    std::deque<int> Keys;
    std::vector<std::string> Words;
    std::map<std::string, FakeFile> Files;
    std::vector<OpenFile> Handles;
    std::vector<std::string> Opened;
    std::map<std::string, std::string> Spellings;
    std::string OpenedPath;
    std::map<std::string, std::function<void(unsigned)>> OpenHooks;
    uint16_t Result = 0;
    std::map<uint8_t, std::deque<BiosAnswer>> Answers;
    std::vector<BiosCall> Calls;
    const uint8_t* Transfer = nullptr;
    bool Scramble = false;
    PathRules Rules = Fake::DosPathsWithSlash;
    std::map<uint32_t, Bytes> Diskette;
    std::deque<std::vector<uint8_t>> WrongStores;
    std::deque<uint8_t> ShortReads; // sectors each of the next successful reads delivers
    bool StatusInAHOnly = false;
    std::map<uint8_t, uint8_t> LastStatus; // per drive, for StatusInAHOnly
};

State Current;
uint8_t FakeReadBuffer[ReadBufferSize];
uint8_t FakeTrackBuffer[TrackBufferSize];
uint8_t FakeVerifyBuffer[TrackBufferSize];

uint32_t SectorKey(uint8_t drive, uint8_t track, uint8_t head, uint8_t sector) {
    return uint32_t{drive} << 24 | uint32_t{track} << 16 | uint32_t{head} << 8 | sector;
}

// The sectors of a transfer, as the registers of a read or write name them;
// none beyond the end of the track buffer.
template <typename Each> void ForEachSector(const BiosRegisters& in, Each each) {
    const unsigned count = std::min<unsigned>(LowByte(in.AX), TrackBufferSize / 512);
    for (unsigned i = 0; i < count; ++i)
        each(SectorKey(LowByte(in.DX), HighByte(in.CX), HighByte(in.DX),
                       static_cast<uint8_t>(LowByte(in.CX) + i)),
             i);
}

void StoreSectors(const BiosRegisters& in, const Bytes& data) {
    std::vector<uint8_t> wrong;
    if (!Current.WrongStores.empty()) {
        wrong = Current.WrongStores.front();
        Current.WrongStores.pop_front();
    }
    ForEachSector(in, [&](uint32_t key, unsigned i) {
        Bytes sector(data.begin() + i * 512, data.begin() + (i + 1) * 512);
        if (std::find(wrong.begin(), wrong.end(), i + 1) != wrong.end()) sector[100 + i] ^= 0x5A;
        Current.Diskette[key] = sector;
    });
}

void DeliverSectors(const BiosRegisters& in, uint8_t* buffer) {
    unsigned delivered = 255;
    if (!Current.ShortReads.empty()) {
        delivered = Current.ShortReads.front();
        Current.ShortReads.pop_front();
    }
    ForEachSector(in, [&](uint32_t key, unsigned i) {
        if (i >= delivered) return;
        auto stored = Current.Diskette.find(key);
        if (stored == Current.Diskette.end())
            std::memset(buffer + i * 512, Fake::FreshSectorByte, 512);
        else
            std::memcpy(buffer + i * 512, stored->second.data(), 512);
    });
}

void SplitTail(const std::string& tail) {
    Current.Words.clear();
    std::string word;
    for (char character : tail) {
        if (static_cast<unsigned char>(character) <= 32) {
            if (!word.empty()) Current.Words.push_back(word);
            word.clear();
        } else {
            word += character;
        }
    }
    if (!word.empty()) Current.Words.push_back(word);
}

void Break() {
    Current.Keys.clear();
    ConsoleWrite("^C\r\n", 4);
    EndProgram(ExitBreak);
}

} // namespace

// ---- the platform, as the core sees it ----

const PathRules& ImagePathRules() {
    return Current.Rules;
}

void ConsoleInit() {
    Current.Colour = Current.MarkedColour = 7;
}

void ConsoleWrite(const char* text, uint16_t length) {
    if (length > 0 && Current.Colour != Current.MarkedColour) {
        Current.Coloured += "[" + std::to_string(Current.Colour) + "]";
        Current.MarkedColour = Current.Colour;
    }
    Current.Screen.append(text, length);
    Current.Coloured.append(text, length);
}

void ConsoleSetForeground(uint8_t colour) {
    Current.Colour = colour;
}

uint8_t ReadKey() {
    if (Current.Keys.empty()) throw KeysExhausted();
    const int key = Current.Keys.front();
    Current.Keys.pop_front();
    if (key == BreakKey) Break();
    return static_cast<uint8_t>(key);
}

uint32_t ParamCount() {
    return static_cast<uint32_t>(Current.Words.size());
}

uint16_t ParamText(uint16_t n, char* text, uint16_t capacity) {
    std::string word = n >= 1 && n <= Current.Words.size() ? Current.Words[n - 1] : "";
    if (word.size() > capacity - 1u) word.resize(capacity - 1u);
    std::memcpy(text, word.c_str(), word.size() + 1);
    return static_cast<uint16_t>(word.size());
}

void EndProgram(uint8_t status) {
    throw ProgramEnded{status};
}

FileHandle FileOpen(const char* path) {
    Current.Opened.push_back(path);
    auto hook = Current.OpenHooks.find(path);
    if (hook != Current.OpenHooks.end()) {
        unsigned opening = 0;
        for (const std::string& opened : Current.Opened) opening += opened == path ? 1 : 0;
        hook->second(opening);
    }
    auto file = Current.Files.find(path);
    if (file == Current.Files.end()) {
        Current.Result = 2;
        return -1;
    }
    if (file->second.OpenResult != 0) {
        Current.Result = file->second.OpenResult;
        return -1;
    }
    Current.Result = 0;
    auto spelled = Current.Spellings.find(path);
    Current.OpenedPath = spelled == Current.Spellings.end() ? path : spelled->second;
    Current.Handles.push_back({path, 0, true});
    return static_cast<FileHandle>(Current.Handles.size() + 4);
}

const char* FileOpenedPath() {
    return Current.OpenedPath.c_str();
}

uint16_t FileRead(FileHandle handle, uint8_t* buffer, uint16_t count) {
    OpenFile& open = Current.Handles.at(static_cast<size_t>(handle - 5));
    if (!open.Open) throw std::logic_error("read from a closed file");
    const FakeFile& file = Current.Files.at(open.Path);
    uint64_t end = std::min<uint64_t>(open.Position + uint64_t{count}, file.Contents.size());
    Current.Result = 0;
    if (end > file.FailOffset) {
        end = std::max<uint64_t>(open.Position, file.FailOffset);
        Current.Result = file.ReadResult;
    }
    const uint16_t delivered = static_cast<uint16_t>(end - open.Position);
    if (delivered > 0) std::memcpy(buffer, file.Contents.data() + open.Position, delivered);
    open.Position += delivered;
    return delivered;
}

void FileClose(FileHandle handle) {
    OpenFile& open = Current.Handles.at(static_cast<size_t>(handle - 5));
    if (!open.Open) throw std::logic_error("close of a closed file");
    open.Open = false;
    Current.Result = Current.Files.at(open.Path).CloseResult;
}

uint16_t FileResult() {
    const uint16_t result = Current.Result;
    Current.Result = 0;
    return result;
}

void SetTransferAddress(BiosRegisters& registers, const uint8_t* buffer) {
    registers.ES = 0x1234;
    registers.BX = 0x5678;
    Current.Transfer = buffer;
}

void RaiseDiskInterrupt(BiosRegisters& registers) {
    BiosCall call{registers, registers, {}, Current.Transfer};
    const uint8_t function = HighByte(registers.AX);
    BiosAnswer answer{false, 0, 0};
    if (function == ReadDiskSectors) answer.AL = LowByte(registers.AX);
    if (function == WriteDiskSectors) {
        answer.AL = LowByte(registers.AX);
        const uint8_t* from = Current.Transfer;
        call.Data.assign(from,
                         from + std::min<size_t>(LowByte(registers.AX) * size_t{BiosSectorSize},
                                                 TrackBufferSize));
    }
    if (function == GetDiskStatus) answer.AL = LowByte(registers.AX);
    if (function == GetDiskType) answer.AH = DiskTypeNoChangeLine;
    const uint8_t drive = LowByte(registers.DX);
    auto queued = Current.Answers.find(function);
    if (function == GetDiskStatus && Current.StatusInAHOnly) {
        const uint8_t status = Current.LastStatus[drive];
        answer = {status != 0, status, LowByte(registers.AX)};
    } else if (queued != Current.Answers.end() && !queued->second.empty()) {
        answer = queued->second.front();
        queued->second.pop_front();
    }
    const bool succeeded = !answer.Carry || answer.AH == 0;
    if (function == WriteDiskSectors && succeeded) StoreSectors(call.In, call.Data);
    // The fake reads into the buffer it was pointed at, as the BIOS would.
    if (function == ReadDiskSectors && succeeded)
        DeliverSectors(call.In, const_cast<uint8_t*>(Current.Transfer));
    if (function != GetDiskStatus) Current.LastStatus[drive] = answer.Carry ? answer.AH : 0;
    registers.AX = MakeWord(answer.AH, answer.AL);
    registers.Flags = static_cast<uint16_t>(answer.Carry ? registers.Flags | CarryFlag
                                                         : registers.Flags & ~CarryFlag);
    if (Current.Scramble) {
        registers.BX = registers.CX = registers.DX = 0xA5A5;
        registers.BP = registers.SI = registers.DI = 0xA5A5;
        registers.DS = registers.ES = 0xA5A5;
    }
    call.Out = registers;
    Current.Calls.push_back(call);
}

BufferPlaces PlaceBuffers() {
    return {FakeReadBuffer, FakeTrackBuffer, FakeVerifyBuffer};
}

// ---- the test's side ----

namespace Fake {

void Reset() {
    ClearProgramState();
    Current = State{};
    std::memset(FakeReadBuffer, 0, sizeof FakeReadBuffer);
    std::memset(FakeTrackBuffer, 0, sizeof FakeTrackBuffer);
    std::memset(FakeVerifyBuffer, 0, sizeof FakeVerifyBuffer);
    ReadBuffer = FakeReadBuffer;
    TrackBuffer = FakeTrackBuffer;
    VerifyBuffer = FakeVerifyBuffer;
}

uint8_t RunToEnd(const std::function<void()>& part) {
    try {
        part();
    } catch (const ProgramEnded& ended) {
        return ended.Status;
    }
    throw std::logic_error("the program did not end");
}

uint8_t RunProgram(const std::string& commandTail) {
    SplitTail(commandTail);
    return RunToEnd([] { MainProgram(); });
}

uint8_t RunProgramWith(const std::vector<std::string>& params) {
    Current.Words = params;
    return RunToEnd([] { MainProgram(); });
}

void UsePathRules(const PathRules& rules) {
    Current.Rules = rules;
}

std::string Screen() {
    return Current.Screen;
}
std::string ColouredScreen() {
    return Current.Coloured;
}
void ClearScreen() {
    Current.Screen.clear();
    Current.Coloured.clear();
}
uint8_t CurrentColour() {
    return Current.Colour;
}

void QueueKeys(const std::string& keys) {
    for (char key : keys) Current.Keys.push_back(static_cast<unsigned char>(key));
}
void QueueBreak() {
    Current.Keys.push_back(BreakKey);
}
size_t KeysLeft() {
    return Current.Keys.size();
}

void SpellOpenedPath(const std::string& path, const std::string& spelled) {
    Current.Spellings[path] = spelled;
}
void AddFile(const std::string& path, const Bytes& contents) {
    Current.Files[path].Contents = contents;
}
void FailOpen(const std::string& path, uint16_t result) {
    Current.Files[path].OpenResult = result;
}
void FailReadAt(const std::string& path, uint32_t offset, uint16_t result) {
    Current.Files[path].FailOffset = offset;
    Current.Files[path].ReadResult = result;
}
void FailClose(const std::string& path, uint16_t result) {
    Current.Files[path].CloseResult = result;
}
void OnOpen(const std::string& path, const std::function<void(unsigned opening)>& hook) {
    Current.OpenHooks[path] = hook;
}
const std::vector<std::string>& OpenedPaths() {
    return Current.Opened;
}
bool FileIsOpen() {
    for (const OpenFile& open : Current.Handles)
        if (open.Open) return true;
    return false;
}

void QueueBiosAnswer(uint8_t function, BiosAnswer answer) {
    Current.Answers[function].push_back(answer);
}
const std::vector<BiosCall>& BiosCalls() {
    return Current.Calls;
}
void ScrambleBiosRegisters() {
    Current.Scramble = true;
}
void QueueWrongStore(const std::vector<uint8_t>& sectors) {
    Current.WrongStores.push_back(sectors);
}
void QueueEmptyRead() {
    QueueShortRead(0);
}
void QueueShortRead(uint8_t delivered) {
    Current.ShortReads.push_back(delivered);
}
Bytes DisketteSector(uint8_t drive, uint8_t track, uint8_t head, uint8_t sector) {
    auto stored = Current.Diskette.find(SectorKey(drive, track, head, sector));
    return stored == Current.Diskette.end() ? Bytes{} : stored->second;
}
void AnswerStatusInAHOnly() {
    Current.StatusInAHOnly = true;
}
std::vector<BiosCall> BiosCallsOf(uint8_t function) {
    std::vector<BiosCall> calls;
    for (const BiosCall& call : Current.Calls)
        if (call.Function() == function) calls.push_back(call);
    return calls;
}

} // namespace Fake
