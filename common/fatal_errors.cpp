/*
 * Ends the program with a message and an exit status. UserStop serves a run the user gives up,
 * InternalError a fault numbered by the program itself, and DosError a DOS error code. Each writes
 * its text at the cursor and finishes in EndProgram, so none returns to its caller. InternalError
 * tries WriteLimitMessage first and then its table, while DosError has only its own table.
 */
#include "common/fatal_errors.h"
#include "common/code_messages.h"
#include "common/console_output.h"
#include "platform/file.h"
#include "platform/path_rules.h"
#include "platform/process_end.h"

namespace {

// Codes 8 to 10 have no entry because WriteLimitMessage answers them before this table is
// searched.
constexpr CodeMessage InternalMessages[] = {
    {1, "Not an MSA file (header signature incorrect)"},
    {2, "Invalid MSA header"},
    {3, "MSA header is broken"},
    {4, "Invalid MSA file"},
    {5, "Unexpected End Of File"},
    {6, "Invalid drive, only A: and B: are accepted."},
    {7, "Checksum error, uncompression failed."},
    {FormatSectorsError, "Invalid number of sectors on format"},
};

constexpr CodeMessage DosMessages[] = {
    {DosFileNotFound, "File not found"},
    {DosPathNotFound, "Path not found"},
    {DosTooManyOpenFiles, "Too many open files"},
    {DosAccessDenied, "Access denied (File write protected)"},
    {DosInsufficientMemory, "Insufficient memory"},
    {DosFormatInvalid, "Format invalid"},
    {DosInvalidDrive, "Invalid drive"},
    {DosDiskWriteProtected, "Disk write protected"},
    {DosDriveNotReady, "Drive not ready"},
    {DosCrcError, "Data error (CRC error)"},
    {DosSeekError, "Seek error"},
    {DosUnknownMediaType, "Unknown media type"},
    {DosSectorNotFound, "Sector not found"},
    {DosWriteFault, "Write fault"},
    {DosGeneralFailure, "General failure"},
    {DosDiskFull, "Disk full"},
    {DosDirectoryFull, "Directory full"},
    {DosNoDiskInDrive, "No disk in drive"},
    {DosCdromNotReady, "CD-ROM drive not ready"},
};

// The refusals of what the program will not cut, with this system's limit.
bool WriteLimitMessage(uint8_t code) {
    const PathRules& rules = ImagePathRules();
    switch (code) {
    case PathTooLongError:
        Write("Image path too long, at most ");
        WriteNumber(rules.PathLimit);
        WriteLine(" characters are accepted.");
        return true;
    case DirTooLongError:
        Write("Image directory too long, at most ");
        WriteNumber(rules.DirLimit);
        WriteLine(" characters are accepted.");
        return true;
    case TooManyParamsError:
        Write("Too many parameters, at most ");
        WriteNumber(static_cast<int32_t>(ParamLimit));
        WriteLine(" are accepted.");
        return true;
    // Nothing has been written at this point, so InternalError can go on to its table.
    default:
        return false;
    }
}

} // namespace

// Any kind but StopTerminated reads as aborted; the exit status is the same for both.
void UserStop(uint8_t kind) {
    WriteLine(kind == StopTerminated ? "Program terminated." : "Operation aborted.");
    WriteLineEnd();
    EndProgram(ExitUserStop);
}

void InternalError(uint8_t code) {
    if (!WriteLimitMessage(code)) {
        const char* message = FindMessage(InternalMessages, code);
        WriteLine(message ? message : "Program internal error");
    }
    WriteLineEnd();
    WriteLine("Program terminated abnormally");
    EndProgram(ExitInternalError);
}

void DosError(uint8_t code) {
    // Code 0 names no DOS error, so it is reported as an invalid MSA file; going on would end the
    // program with status 0. InternalError does not return.
    if (code == 0) InternalError(InvalidFileError);
    const char* message = FindMessage(DosMessages, code);
    if (message) {
        Write(message);
    } else {
        Write("Unidentified error ");
        WriteNumber(code);
    }
    WriteLineEnd();
    WriteLineEnd();
    WriteLine("Program terminated abnormally.");
    // The DOS code itself becomes the exit status, whether or not the table knew it.
    EndProgram(code);
}
