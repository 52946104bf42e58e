#include "control/command_line.h"
#include "common/console_output.h"
#include "common/fatal_errors.h"
#include "common/program_state.h"
#include "common/shared_state.h"
#include "platform/path_rules.h"
#include "platform/process_end.h"

ProgramWide uint16_t ParamIndex;
ProgramWide ShortString CurrentParam;

namespace {

bool IsRootedPath() {
    if (!ImagePathRules().RootedPaths) return false;
    for (uint16_t position = 2; position <= ImageName.Length; ++position)
        if (ImageName.At(position) == '/') return true;
    return false;
}

bool IsHelpOption() {
    return ImagePathRules().LongOptions && (ImageName.Equals("-h") || ImageName.Equals("--help"));
}

} // namespace

bool AsksForUsage() {
    return (ImageName.At(1) == '/' && !IsRootedPath()) || IsHelpOption();
}

bool AsksForVersion() {
    return ImagePathRules().LongOptions && ImageName.Equals("--version");
}

void ShowUsage() {
    WriteLine("Usage  : KESTRIN [filename] ([drive:]) ([/option .. /option])");
    WriteLineEnd();
    if (UpperCase(ImageName.At(2)) != 'H' && !IsHelpOption()) {
        Write("Type");
        SetColour(White);
        Write(" KESTRIN /H");
        SetColour(LightGrey);
        Write(" for more details");
        EndProgram(ExitSuccess);
    }
    WriteLine("Options: /A Abort immediately if an error occurred");
    WriteLine("         /C Skip confirmation");
    WriteLine("         /V Verify each track after writing it");
    WriteLine("         /F Format each track before writing it");
    WriteLineEnd();
    WriteLine("Default floppy drive = A:");
    if (IsHelpOption())
        for (const char* const* line = ImagePathRules().HelpLines;
             line != nullptr && *line != nullptr; ++line)
            WriteLine(*line);
    EndProgram(ExitSuccess);
}

void ParseParameter() {
    const char sign = CurrentParam.At(1);
    if (sign != '/' && sign != '-') {
        ParseDriveArgument();
        return;
    }
    if (CurrentParam.Length < 2) return;
    for (uint16_t i = 1; i < CurrentParam.Length; ++i)
        CurrentParam.Text[i] = UpperCase(CurrentParam.Text[i]);
    switch (CurrentParam.At(2)) {
    case 'A':
        AbortOnError = 1;
        break;
    case 'C':
        SkipConfirm = 1;
        break;
    case 'V':
        VerifyWrites = 1;
        break;
    case 'F':
        FormatTracks = 1;
        break;
    default:
        break;
    }
}

void ParseDriveArgument() {
    if (ParamIndex != 2 || CurrentParam.Length != 2 || CurrentParam.At(2) != ':') return;
    switch (CurrentParam.At(1)) {
    case 'A':
        TargetDrive = 0;
        break;
    case 'B':
        TargetDrive = 1;
        break;
    default:
        InternalError(InvalidDriveError);
    }
}
