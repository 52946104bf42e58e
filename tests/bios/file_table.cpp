/*
 * Serves the program's DOS file calls from the case's table and the disk image behind it. OpenFile
 * finds the entry for a path and takes a slot in Open; the slot's number gives the handle, and
 * ReadFile and CloseFile get back to the slot through Record. Contents pass through one read-ahead
 * cache that the open files share, so a read outside its window replaces what another file had
 * there. Case must be loaded before the first call.
 */
#include "file_table.h"
#include "case_block.h"
#include "debug_console.h"
#include "far_memory.h"
#include "hard_disk.h"
#include "host_frame.h"

namespace {

// DOS keeps handles 0 to 4 for the standard devices. Slot i is handle 5 + i, so 5 to 12 can be
// valid.
constexpr uint16_t FirstHandle = 5;
constexpr uint8_t MostOpen = 8;
constexpr uint16_t NotFound = 2, PathNotFound = 3, TooManyOpen = 4, AccessDenied = 5,
                   InvalidHandle = 6, FailedOnCriticalError = 83;

// Sectors of the image read ahead, at 9000:0000, above any program.
constexpr uint16_t CacheSegment = 0x9000;
constexpr uint16_t CacheSectors = 64;
// Above any real sector, so the first read misses and fills the cache.
uint32_t CacheFirst = 0xFFFFFFFF;

struct OpenFileRecord {
    uint8_t InUse;
    uint8_t Entry;
    uint32_t Position;
};

OpenFileRecord Open[MostOpen];
// The reads of each entry so far, over all its opens.
uint8_t ReadsOf[MostFiles];

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether the entry's name is the path, or (prefix) begins with it.
bool NameMatches(const char* name, const char* path, uint16_t length, bool prefix) {
    // A shorter name differs at its NUL, as the path has none within length, so nothing past the
    // name's end is compared.
    for (uint16_t i = 0; i < length; ++i) {
        if (Upper(name[i]) != Upper(path[i])) return false;
    }
    return prefix || name[length] == 0;
}

// The program's INT 24h handler with DOS's registers for a read error on
// drive C:; its answer in AL: 0 ignore, 1 retry, 2 abort, 3 fail.
uint8_t RaiseCriticalError(uint8_t error) {
    static uint8_t deviceHeader[18] = {0xFF, 0xFF, 0xFF, 0xFF};
    Frame r{};
    r.AX = Word(0x38, 0x02); // fail, retry and ignore allowed; a read; drive C:
    r.DI = error;
    r.BP = HostSegment();
    r.SI = Near(deviceHeader);
    r.DS = HostSegment();
    r.ES = HostSegment();
    // The vector is read anew at each error, because the program may have set its own handler
    // through function 25h.
    FarInterrupt(&r, PeekWord(0, 0x24 * 4), PeekWord(0, 0x24 * 4 + 2));
    Say("critical error ");
    SayHex(error, 2);
    Say(" answered ");
    SayHex(Low(r.AX), 2);
    Say("\n");
    return Low(r.AX);
}

// A critical error as DOS meets it: the handler's Fail fails the call,
// Retry tries again (here the same error, a few times), Ignore goes on as
// if nothing had happened, Abort ends the program.
uint16_t CriticalError(uint8_t error) {
    // An answer other than 0, 2 or 3 counts as Retry; after four of them the call fails with 83,
    // so endless retries do not hang the run.
    for (uint8_t attempt = 0; attempt < 4; ++attempt) {
        const uint8_t answer = RaiseCriticalError(error);
        if (answer == 0) return 0;
        if (answer == 3) return FailedOnCriticalError;
        if (answer == 2) {
            SayLine("unsupported: the INT 24h handler answered Abort");
            ReportScreen();
            EndMachine(RunRefused);
        }
    }
    return FailedOnCriticalError;
}

OpenFileRecord* Record(uint16_t handle) {
    if (handle < FirstHandle || handle >= FirstHandle + MostOpen) return nullptr;
    OpenFileRecord& record = Open[handle - FirstHandle];
    return record.InUse ? &record : nullptr;
}

} // namespace

uint16_t OpenFile(uint16_t segment, uint16_t offset, uint8_t mode, uint16_t& handle) {
    char path[128];
    uint16_t length = 0;
    while (length + 1u < sizeof path) {
        path[length] = static_cast<char>(PeekByte(segment, static_cast<uint16_t>(offset + length)));
        if (path[length] == 0) break;
        ++length;
    }
    path[length] = 0;
    Say("open ");
    SayHex(mode, 2);
    Say(" ");
    SayLine(path);

    uint8_t entry = 0;
    while (entry < Case.FileCount && !NameMatches(Case.Files[entry].Name, path, length, false))
        ++entry;
    if (entry == Case.FileCount) {
        // For "C:\IMG\A.IMA" directory becomes 7, just past the last backslash. An entry beginning
        // with "C:\IMG\" shows that the directory exists and gives 2, otherwise 3; a path without
        // a backslash gives 2.
        uint16_t directory = length;
        while (directory > 0 && path[directory - 1] != '\\') --directory;
        if (directory == 0) return NotFound;
        for (uint8_t i = 0; i < Case.FileCount; ++i) {
            if (NameMatches(Case.Files[i].Name, path, directory, true)) return NotFound;
        }
        return PathNotFound;
    }
    const FileEntry& file = Case.Files[entry];
    if (file.CriticalAt == 1) {
        const uint16_t result = CriticalError(file.CriticalError);
        if (result != 0) return result;
    }
    // The low two bits are the access mode, 0 for reading only. An ignored critical error still
    // comes through this test.
    if (file.ReadOnly && (mode & 0x03) != 0) return AccessDenied;
    for (uint8_t i = 0; i < MostOpen; ++i) {
        if (Open[i].InUse) continue;
        Open[i] = {1, entry, 0};
        handle = static_cast<uint16_t>(FirstHandle + i);
        return 0;
    }
    return TooManyOpen;
}

uint16_t ReadFile(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count,
                  uint16_t& done) {
    OpenFileRecord* record = Record(handle);
    if (record == nullptr) return InvalidHandle;
    const FileEntry& file = Case.Files[record->Entry];
    // Counts calls, not sectors or retries. It stops at 255, above the largest CriticalAt - 1 of
    // 254, so that a wrap cannot raise the error a second time.
    if (ReadsOf[record->Entry] < 0xFF) ++ReadsOf[record->Entry];
    if (file.CriticalAt > 1 && ReadsOf[record->Entry] == file.CriticalAt - 1) {
        const uint16_t result = CriticalError(file.CriticalError);
        if (result != 0) return result;
    }
    done = 0;
    while (done < count && record->Position < file.Size) {
        const uint32_t sector = file.Sector + (record->Position >> 9);
        if (sector < CacheFirst || sector >= CacheFirst + CacheSectors) {
            if (!ReadSectors(sector, CacheSectors, CacheSegment, 0)) {
                SayLine("host: a read of the hard disk image failed");
                EndMachine(RunRefused);
            }
            CacheFirst = sector;
        }
        const uint16_t within =
            static_cast<uint16_t>(((sector - CacheFirst) << 9) + (record->Position & 0x1FF));
        // The smallest of what is left in the cache, the request and the file. With a fresh cache,
        // 40,000 bytes from the start of a longer file come as 32,768 and, after a refill, 7,232.
        uint32_t take = CacheSectors * 512u - within;
        if (take > static_cast<uint32_t>(count - done)) take = count - done;
        if (take > file.Size - record->Position) take = file.Size - record->Position;
        FarCopy(segment, static_cast<uint16_t>(offset + done), CacheSegment, within,
                static_cast<uint16_t>(take));
        done = static_cast<uint16_t>(done + take);
        record->Position += take;
    }
    return 0;
}

// ReadsOf stays as it is, so a file opened again goes on counting towards its critical error.
uint16_t CloseFile(uint16_t handle) {
    OpenFileRecord* record = Record(handle);
    if (record == nullptr) return InvalidHandle;
    record->InUse = 0;
    return 0;
}
