#include "control/command_line.h"
#include "common/console_output.h"
#include "common/fatal_errors.h"
#include "common/program_state.h"
#include "common/shared_state.h"
#include "platform/path_rules.h"
#include "platform/process_end.h"
#include "platform/reason_channel.h"

ProgramWide uint16_t ParamIndex;
ProgramWide ShortString CurrentParam;

namespace {

bool IsRootedPath() {
    if (!ImagePathRules().RootedPaths) return false;
    // A first word longer than a path may be is no switch but a path refused
    // as too long, wherever its further slash lies (past the cut, or nowhere).
    if (ImageName.Length > ImagePathRules().PathLimit) return true;
    for (uint16_t position = 2; position <= ImageName.Length; ++position)
        if (ImageName.At(position) == '/') return true;
    return false;
}

bool IsHelpOption() {
    return ImagePathRules().LongOptions && (ImageName.Equals("-h") || ImageName.Equals("--help"));
}

struct Switch {
    char Letter;
    uint8_t* Option;     // turned on by the switch
    const char* Meaning; // its line of the options text
};

// The switches, as the options text lists them. The letter after the sign
// picks one; the rest of the word does not count.
const Switch Switches[] = {
    {'A', &AbortOnError, "Abort immediately if an error occurred"},
    {'C', &SkipConfirm, "Skip confirmation"},
    {'V', &VerifyWrites, "Verify each track after writing it"},
    {'F', &FormatTracks, "Format each track before writing it"},
};

const Switch* FindSwitch(char letter) {
    for (const Switch& known : Switches)
        if (known.Letter == letter) return &known;
    return nullptr;
}

// The rules a parameter that changes nothing has missed.
constexpr char DriveRule[] = "the drive is A: or B:, as the second parameter";
constexpr char HelpRule[] = "/H shows the options only as the first parameter";

// What passes a parameter over is said beside the screen, the parameter
// quoted as typed: the screen itself says nothing of it.
template <uint16_t N> void SayIgnored(const BoundedString<N>& rule) {
    BoundedString<ShortString::Capacity + N + 16> line;
    line.Clear();
    line.Append('"');
    line.Append(CurrentParam);
    line.Append("\" ignored: ");
    line.Append(rule);
    SayWhy(line.Text);
}

void SayIgnored(const char* rule) {
    BoundedString<64> text;
    text.Assign(rule);
    SayIgnored(text);
}

void SaySwitchesKnown() {
    BoundedString<64> rule;
    rule.Assign("the switches are");
    constexpr uint16_t count = sizeof Switches / sizeof Switches[0];
    for (uint16_t i = 0; i < count; ++i) {
        rule.Append(i == 0 ? " /" : i + 1 < count ? ", /" : " and /");
        rule.Append(Switches[i].Letter);
    }
    SayIgnored(rule);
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
    // Each letter under the one before it.
    for (const Switch& known : Switches) {
        Write(&known == Switches ? "Options: /" : "         /");
        WriteChar(known.Letter);
        WriteChar(' ');
        WriteLine(known.Meaning);
    }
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
    const char letter = UpperCase(CurrentParam.At(2));
    const Switch* known = FindSwitch(letter);
    if (known == nullptr && letter == 'H')
        SayIgnored(HelpRule);
    else if (known == nullptr)
        SaySwitchesKnown();
    for (uint16_t i = 1; i < CurrentParam.Length; ++i)
        CurrentParam.Text[i] = UpperCase(CurrentParam.Text[i]);
    if (known != nullptr) *known->Option = 1;
}

void ParseDriveArgument() {
    if (ParamIndex != 2 || CurrentParam.Length != 2 || CurrentParam.At(2) != ':') {
        SayIgnored(DriveRule);
        return;
    }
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
