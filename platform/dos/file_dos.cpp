/*
 * Makes each file operation one INT 21h call through FileCall, which leaves its outcome in the
 * shared Result until FileResult collects and clears it. The next operation overwrites a code not
 * yet collected.
 */
#include "platform/dos/real_mode.h"
#include "platform/file.h"

namespace {

constexpr uint16_t OpenReadWrite = 0x3D02;
constexpr uint16_t ReadFromHandle = 0x3F00;
constexpr uint16_t CloseHandle = 0x3E00;

uint16_t Result;
const char* OpenedPath = "";

// Runs one DOS file call and keeps its result: a critical error met on the
// way (and failed by the handler) counts as 150 + its number.
void FileCall(CallRegisters& r) {
    // Cleared first, so that a critical error left by an earlier call is not charged to this one.
    DosCriticalError = 0;
    CallDos(r);
    // The handler leaves the number plus one: critical error 2 is stored as 3 and gives 150 + 3 -
    // 1 = 152, DosNoDiskInDrive.
    if (DosCriticalError != 0)
        Result = static_cast<uint16_t>(CriticalErrorBase + DosCriticalError - 1);
    else
        Result = r.Carry ? r.AX : 0;
}

} // namespace

FileHandle FileOpen(const char* path) {
    CallRegisters r{OpenReadWrite, 0, 0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(path)),
                    false};
    FileCall(r);
    if (Result != 0) return -1;
    // Only the pointer is kept, so the path's storage must outlive its use through FileOpenedPath.
    OpenedPath = path;
    return static_cast<FileHandle>(r.AX);
}

const char* FileOpenedPath() {
    return OpenedPath;
}

uint16_t FileRead(FileHandle file, uint8_t* buffer, uint16_t count) {
    CallRegisters r{ReadFromHandle, static_cast<uint16_t>(file), count,
                    static_cast<uint16_t>(reinterpret_cast<uintptr_t>(buffer)), false};
    FileCall(r);
    return Result == 0 ? r.AX : 0;
}

void FileClose(FileHandle file) {
    CallRegisters r{CloseHandle, static_cast<uint16_t>(file), 0, 0, false};
    FileCall(r);
}

uint16_t FileResult() {
    const uint16_t result = Result;
    Result = 0;
    return result;
}
