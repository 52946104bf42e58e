// The terminal key decoder driven by scripts of bytes, pauses and the end of
// the input, and its table of escape sequences.
#include "platform/host/terminal_keys_host.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A script: bytes as they arrive, '|' for a pause longer than a sequence
// waits, and the end of the input after the last byte. A wait for a key
// passes over a pause; a wait inside a sequence sees it.
class ScriptedBytes final : public TerminalBytes {
public:
    explicit ScriptedBytes(std::string script) : Script(std::move(script)) {}

    // Position moves past a byte before it is examined, so a pause is used up by the wait that
    // meets it. A wait inside a sequence gets TimedOut, and the next call goes on with the byte
    // behind the pause. The byte argument is written only together with Got, and once the script
    // is used up further calls keep giving Ended.
    ByteResult Next(ByteWait wait, uint8_t& byte) override {
        for (;;) {
            if (Position == Script.size()) return ByteResult::Ended;
            const char next = Script[Position++];
            if (next != '|') {
                byte = static_cast<uint8_t>(next);
                return ByteResult::Got;
            }
            if (wait == ByteWait::InSequence) return ByteResult::TimedOut;
        }
    }

private:
    std::string Script;
    // Index of the next byte to hand out. It only grows, so bytes that have to be read again after
    // a failed sequence must be kept by the decoder.
    size_t Position = 0;
};

// Every key the decoder gives for the script, until the input ends.
std::vector<int> KeysOf(const std::string& script) {
    ScriptedBytes input(script);
    // One decoder serves the whole script because it carries state between calls: a special key
    // takes two of them, first 0 and then the scan code.
    TerminalKeyDecoder decoder;
    std::vector<int> keys;
    // The loop below stops at the first false, so what is left of a sequence cut off by the end
    // has to come out before that: ESC [ 1 ; yields 0, 0x1A, '1' and ';'.
    uint8_t key = 0;
    while (decoder.NextKey(input, key)) keys.push_back(key);
    return keys;
}

// A string of its own, joined with +, because \x1b written inside a longer literal would take in a
// hex digit that follows it.
const std::string Esc = "\x1b";

// Name becomes part of the test's name, so it must be unique within the table and made of letters
// and digits.
struct SequenceCase {
    const char* Name;
    std::string After; // the bytes after ESC
    int ScanCode;
};

class SequenceTable : public testing::TestWithParam<SequenceCase> {};

// The 'x' behind the sequence checks where decoding stops: taking one byte too many would lose it,
// and taking one too few would put another key before it. For Up, the bytes ESC [ A x must give
// exactly 0, 0x48, 'x'.
TEST_P(SequenceTable, GivesZeroThenScanCode) {
    const SequenceCase& c = GetParam();
    EXPECT_EQ(KeysOf(Esc + c.After + "x"), (std::vector<int>{0, c.ScanCode, 'x'}));
}

// Several spellings lead to one scan code: [H, OH, [1~ and [7~ are all Home, 0x47. A modifier in
// the second parameter changes nothing, so [1;5A gives 0x48 just as [A does, and [3;5~ gives 0x53
// just as [3~ does.
INSTANTIATE_TEST_SUITE_P(
    Keys, SequenceTable,
    testing::Values(SequenceCase{"Up", "[A", 0x48}, SequenceCase{"Down", "[B", 0x50},
                    SequenceCase{"Right", "[C", 0x4D}, SequenceCase{"Left", "[D", 0x4B},
                    SequenceCase{"UpApplication", "OA", 0x48},
                    SequenceCase{"LeftApplication", "OD", 0x4B}, SequenceCase{"Home", "[H", 0x47},
                    SequenceCase{"End", "[F", 0x4F}, SequenceCase{"HomeApplication", "OH", 0x47},
                    SequenceCase{"EndApplication", "OF", 0x4F}, SequenceCase{"HomeVt", "[1~", 0x47},
                    SequenceCase{"HomeRxvt", "[7~", 0x47}, SequenceCase{"EndVt", "[4~", 0x4F},
                    SequenceCase{"EndRxvt", "[8~", 0x4F}, SequenceCase{"Insert", "[2~", 0x52},
                    SequenceCase{"Delete", "[3~", 0x53}, SequenceCase{"PageUp", "[5~", 0x49},
                    SequenceCase{"PageDown", "[6~", 0x51}, SequenceCase{"F1", "OP", 0x3B},
                    SequenceCase{"F2", "OQ", 0x3C}, SequenceCase{"F3", "OR", 0x3D},
                    SequenceCase{"F4", "OS", 0x3E}, SequenceCase{"F1Vt", "[11~", 0x3B},
                    SequenceCase{"F4Vt", "[14~", 0x3E}, SequenceCase{"F5", "[15~", 0x3F},
                    SequenceCase{"F6", "[17~", 0x40}, SequenceCase{"F7", "[18~", 0x41},
                    SequenceCase{"F8", "[19~", 0x42}, SequenceCase{"F9", "[20~", 0x43},
                    SequenceCase{"F10", "[21~", 0x44}, SequenceCase{"F11", "[23~", 0x85},
                    SequenceCase{"F12", "[24~", 0x86}, SequenceCase{"F1Console", "[[A", 0x3B},
                    SequenceCase{"F5Console", "[[E", 0x3F}, SequenceCase{"CtrlUp", "[1;5A", 0x48},
                    SequenceCase{"ShiftF1", "[1;2P", 0x3B},
                    SequenceCase{"CtrlDelete", "[3;5~", 0x53},
                    SequenceCase{"ShiftF12", "[24;2~", 0x86}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.Name); });

// Keys is the complete expected output, so a surplus key fails as well as a lacking one. A 0 in it
// starts a pair whose second value is a scan code; the other values are plain bytes.
struct ScriptCase {
    const char* Name;
    std::string Script;
    std::vector<int> Keys;
};

class Scripts : public testing::TestWithParam<ScriptCase> {};

TEST_P(Scripts, GiveKeysInOrder) {
    EXPECT_EQ(KeysOf(GetParam().Script), GetParam().Keys);
}

// Two outcomes must be kept apart. A sequence that is complete but stands for no key vanishes
// whole: ESC [ Z y gives only 'y'. One that is interrupted loses nothing: its first byte counts as
// typed with Alt and the rest is read again, so ESC [ 2, a pause, 4 ~ gives 0, 0x1A, '2', '4',
// '~'. Reading again can itself find a key, as when ESC [ is followed by ESC [ B. In the long
// number case, 4294967298 is 2 to the 32nd plus 2; a 32-bit count that wrapped would take it for
// [2~, Insert.
INSTANTIATE_TEST_SUITE_P(
    Decoder, Scripts,
    testing::
        Values(
            ScriptCase{"PlainBytesAsTheyCome", "yN\r \x03\x7f", {'y', 'N', 13, ' ', 3, 127}},
            ScriptCase{"LoneEscapeAfterPause", Esc + "|y", {27, 'y'}},
            ScriptCase{"EscapeAtTheEnd", Esc, {27}},
            ScriptCase{"EscapeThenCharacterAtOnceIsAlt", Esc + "y" + Esc + "Y", {0, 0x15, 0, 0x15}},
            ScriptCase{"EscapeThenControlByte",
                       Esc + "\r" + Esc + "\x7f" + Esc + "\x80",
                       {27, 13, 27, 127, 27, 0x80}},
            ScriptCase{"TwoEscapes", Esc + Esc + "|", {27, 27}},
            ScriptCase{"AltCursor",
                       Esc + Esc + "[A" + Esc + Esc + "OP" + Esc + Esc + "[5~",
                       {0, 0x48, 0, 0x3B, 0, 0x49}},
            ScriptCase{"EscapeBeforeAltKey", Esc + Esc + "y", {27, 0, 0x15}},
            ScriptCase{"EscapeEscapePauseSequence", Esc + Esc + "|[A", {27, 27, '[', 'A'}},
            ScriptCase{"PauseAfterBytesReadAgain", Esc + Esc + "[|A", {27, 0, 0x1A, 'A'}},
            ScriptCase{"AltWithUnknownSequencePassedOver", Esc + Esc + "[Z" + "n", {'n'}},
            ScriptCase{"HalfSequenceThenPauseIsAltBracket", Esc + "[|A", {0, 0x1A, 'A'}},
            ScriptCase{"SingleShiftThenPauseIsAltO", Esc + "O|P", {0, 0x18, 'P'}},
            ScriptCase{"PauseInsideNumber", Esc + "[2|4~", {0, 0x1A, '2', '4', '~'}},
            ScriptCase{"BrokenByControlByte", Esc + "[2\r", {0, 0x1A, '2', 13}},
            ScriptCase{"BrokenByEscape", Esc + "[" + Esc + "[B", {0, 0x1A, 0, 0x50}},
            ScriptCase{"SingleShiftBrokenByDigit", Esc + "O5", {0, 0x18, '5'}},
            ScriptCase{"UnknownSequencePassedOver", Esc + "[Z" + "y", {'y'}},
            ScriptCase{"UnknownNumberPassedOver", Esc + "[99~" + Esc + "[200~y", {'y'}},
            ScriptCase{"PrivateParametersPassedOver", Esc + "[?1;2c" + "n", {'n'}},
            ScriptCase{"ModifiedLetterOfOtherKeyPassedOver", Esc + "[2;5A" + "n", {'n'}},
            ScriptCase{"UnknownSingleShiftPassedOver", Esc + "Ox" + "n", {'n'}},
            ScriptCase{"OverlongSequence", Esc + "[" + std::string(LongestSequence, '1') + "~",
                       [] {
                           // The '[' and the digits alone come to one byte more than
                           // LongestSequence, so the sequence is given up before its '~' could
                           // complete it. It then comes out as Alt+[, 0 and 0x1A, followed by the
                           // digits and the '~' as plain keys.
                           std::vector<int> keys{0, 0x1A};
                           keys.insert(keys.end(), LongestSequence, '1');
                           keys.push_back('~');
                           return keys;
                       }()},
            ScriptCase{"TypedAhead",
                       "a" + Esc + "[Ab" + Esc + "OPc|" + Esc + "|d",
                       {'a', 0, 0x48, 'b', 0, 0x3B, 'c', 27, 'd'}},
            ScriptCase{"PausesBetweenKeysDoNotMatter", "|a||b|", {'a', 'b'}},
            ScriptCase{"EndInsideSequence", Esc + "[1;", {0, 0x1A, '1', ';'}},
            ScriptCase{"LongNumberDoesNotWrapToAKey",
                       Esc + "[4294967298~" + Esc + "[4294967297A" + "y",
                       {'y'}},
            // A terminal's answer is dropped whole whenever it comes: before a
            // key, after one, between two, ended by BEL or by ESC backslash.
            ScriptCase{"AnswerEndedByStringTerminator",
                       Esc + "]11;rgb:ffff/ffff/ffff" + Esc + "\\" + "r",
                       {'r'}},
            ScriptCase{"AnswerEndedByBell", "a" + Esc + "]11;rgb:0/0/0\a" + "b", {'a', 'b'}},
            ScriptCase{"AnswerAfterPause", "y|" + Esc + "]11;rgb:ffff/ffff/ffff\a|n", {'y', 'n'}},
            ScriptCase{"AnswersBackToBack",
                       Esc + "]11;rgb:1/2/3\a" + Esc + "]10;rgb:4/5/6" + Esc + "\\",
                       {}},
            ScriptCase{"EscapeKeyThenAnswerAtOnce",
                       Esc + Esc + "]11;rgb:ffff/ffff/ffff" + Esc + "\\" + "n",
                       {27, 'n'}},
            ScriptCase{"AnswerThenKeySequence", Esc + "]11;x\a" + Esc + "[A", {0, 0x48}},
            // Not a whole answer: Alt+] as typed, and the rest as keys.
            ScriptCase{"AltBracketThenLetter", Esc + "]r", {0, 0x1B, 'r'}},
            ScriptCase{"AltBracketThenPause", Esc + "]|11;r", {0, 0x1B, '1', '1', ';', 'r'}},
            ScriptCase{"PauseInsideAnswer",
                       Esc + "]11;rg|b\a",
                       {0, 0x1B, '1', '1', ';', 'r', 'g', 'b', 7}},
            ScriptCase{"AnswerWithoutNumber", Esc + "];r\a", {0, 0x1B, ';', 'r', 7}},
            ScriptCase{"AnswerBrokenByControlByte",
                       Esc + "]11;r\rn",
                       {0, 0x1B, '1', '1', ';', 'r', 13, 'n'}},
            ScriptCase{"AnswerBrokenByEscape",
                       Esc + "]11;r" + Esc + "[B",
                       {0, 0x1B, '1', '1', ';', 'r', 0, 0x50}},
            ScriptCase{"AnswerCutByTheEnd", Esc + "]11;r" + Esc, {0, 0x1B, '1', '1', ';', 'r', 27}},
            ScriptCase{"LongestAnswerTaken",
                       Esc + "]11;" + std::string(LongestAnswer - 5, 'f') + "\a" + "n",
                       {'n'}},
            ScriptCase{"OverlongAnswer", Esc + "]11;" + std::string(LongestAnswer - 4, 'f') + "\a",
                       [] {
                           // The bytes ]11; and the closing BEL make five, so LongestAnswer - 5
                           // letters fill an answer to exactly the limit, and the case before this
                           // one sees it dropped. Here one more 'f' passes the limit, and all of
                           // it comes out as keys: Alt+] as 0 and 0x1B, then the rest, with BEL as
                           // 7.
                           std::vector<int> keys{0, 0x1B, '1', '1', ';'};
                           keys.insert(keys.end(), LongestAnswer - 4, 'f');
                           keys.push_back(7);
                           return keys;
                       }()}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.Name); });

// Sequence leaves out the leading ESC, since ProgressOf is given only the bytes after it.
struct ProgressCase {
    std::string Sequence;
    SequenceProgress Progress;
};

// Partial means that more bytes may still complete the sequence, and Complete that it ends exactly
// at the last byte given; a byte beyond the end makes it Broken, as in OAx. An ESC breaks a
// sequence begun with '[' at once, but within an answer such as ]11; it is Partial, because a
// backslash may follow and end the answer. After ']' a digit must come first, so ]; is Broken.
TEST(SequenceProgressTable, TellsPartialCompleteAndBroken) {
    const ProgressCase cases[] = {
        {"", SequenceProgress::Partial},          {"[", SequenceProgress::Partial},
        {"O", SequenceProgress::Partial},         {"[[", SequenceProgress::Partial},
        {"[1", SequenceProgress::Partial},        {"[1;5", SequenceProgress::Partial},
        {"[ ", SequenceProgress::Partial},        {"[A", SequenceProgress::Complete},
        {"OP", SequenceProgress::Complete},       {"[[B", SequenceProgress::Complete},
        {"[24~", SequenceProgress::Complete},     {"[?25h", SequenceProgress::Complete},
        {"[1 q", SequenceProgress::Complete},     {"x", SequenceProgress::Broken},
        {"[\x1b", SequenceProgress::Broken},      {"O1", SequenceProgress::Broken},
        {"[[1", SequenceProgress::Broken},        {"[ 1", SequenceProgress::Broken},
        {"[1\x7f", SequenceProgress::Broken},     {"OAx", SequenceProgress::Broken},
        {"]", SequenceProgress::Partial},         {"]11", SequenceProgress::Partial},
        {"]11;rgb:f", SequenceProgress::Partial}, {"]11;\x1b", SequenceProgress::Partial},
        {"]11;\a", SequenceProgress::Complete},   {"]1;x\x1b\\", SequenceProgress::Complete},
        {"]x", SequenceProgress::Broken},         {"];", SequenceProgress::Broken},
        {"]11;\x1bx", SequenceProgress::Broken},  {"]11;\a\a", SequenceProgress::Broken},
        {"]11;\x80", SequenceProgress::Broken},
    };
    for (const ProgressCase& c : cases) {
        // The length is passed as a uint8_t, so a case may hold at most 255 bytes; the cast would
        // cut a greater length down without notice.
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.Sequence.data());
        EXPECT_EQ(ProgressOf(bytes, static_cast<uint8_t>(c.Sequence.size())), c.Progress)
            << "ESC " << c.Sequence;
    }
}

// The result 0 means no key. A prefix must not be taken for one too early: [1 may still grow into
// [1~ for Home, [11~ for F1 or [1;5A for Up.
TEST(ScanCodeOf, NothingForSequencesNotYetComplete) {
    for (const std::string sequence : {"[", "[1", "O", "[[", "[1;5"}) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(sequence.data());
        EXPECT_EQ(ScanCodeOf(bytes, static_cast<uint8_t>(sequence.size())), 0) << sequence;
    }
}

// Alt with each letter and digit, as a PC keyboard reports it; a shifted
// letter is the same key.
TEST(AltKeys, LettersAndDigits) {
    const std::string letters = "QWERTYUIOP"
                                "ASDFGHJKL"
                                "ZXCVBNM";
    // Codes run without a gap along a row, so a letter's code is the row's start plus its place: S
    // is second in its row, 0x1E + 1 = 0x1F. The lengths must add up to the 26 letters, because
    // the index at runs on from row to row without being reset.
    const int rowStarts[] = {0x10, 0x1E, 0x2C};
    const size_t rowLengths[] = {10, 9, 7};
    size_t at = 0;
    for (int row = 0; row < 3; ++row) {
        for (size_t i = 0; i < rowLengths[row]; ++i, ++at) {
            const int scanCode = rowStarts[row] + static_cast<int>(i);
            const char upper = letters[at];
            // Relies on the letters lying in one run in each case, as they do in ASCII: 'Q' - 'A'
            // + 'a' is 'q'.
            const char lower = static_cast<char>(upper - 'A' + 'a');
            // Both forms go into one script without a pause, so the second ESC also checks that
            // the first pair ended with its letter.
            EXPECT_EQ(KeysOf(Esc + upper + Esc + lower),
                      (std::vector<int>{0, scanCode, 0, scanCode}))
                << upper;
        }
    }
    const std::string digits = "1234567890";
    // The string has 0 last, as on the keyboard, so '1' gives 0x78 and '0', at index 9, gives
    // 0x81.
    for (size_t i = 0; i < digits.size(); ++i)
        EXPECT_EQ(KeysOf(Esc + digits[i]), (std::vector<int>{0, 0x78 + static_cast<int>(i)}))
            << digits[i];
}

TEST(AltKeys, OtherPrintablesAreTheirKeys) {
    // The characters of one string share a scan code, as '-' and '_' share 0x82. The shifted
    // digits '!', '@' and ')' must match 1, 2 and 0 in the test above.
    const struct {
        std::string Characters;
        int ScanCode;
    } cases[] = {
        {" ", 0x39},  {"-_", 0x82},  {"=+", 0x83}, {"[{", 0x1A}, {"]}", 0x1B},
        {";:", 0x27}, {"'\"", 0x28}, {"`~", 0x29}, {"\\", 0x2B}, {",<", 0x33},
        {".>", 0x34}, {"/?", 0x35},  {"!", 0x78},  {"@", 0x79},  {")", 0x81},
    };
    for (const auto& c : cases)
        for (const char character : c.Characters)
            EXPECT_EQ(KeysOf(Esc + character), (std::vector<int>{0, c.ScanCode})) << character;
    // '|' stands for a pause in the scripts.
    EXPECT_EQ(AltScanCodeOf('|'), 0x2B);
    // Runs over all byte values, with an int counter because a uint8_t would wrap from 255 to 0
    // and never end the loop. Bytes outside 0x20 to 0x7E must give 0; this goes with the script
    // where ESC before 0x7F or 0x80 stays a key of its own.
    for (int byte = 0; byte < 256; ++byte) {
        const bool printable = byte >= 0x20 && byte <= 0x7E;
        EXPECT_EQ(AltScanCodeOf(static_cast<uint8_t>(byte)) != 0, printable) << byte;
    }
}

// The script ends with the sequence, so the second call can only be served from what the decoder
// has kept. The end of the input may show as false only after that.
TEST(Decoder, ScanCodeComesBeforeFurtherInput) {
    // The scan code after a 0 must not wait for input that has not come.
    ScriptedBytes input(Esc + "[B");
    TerminalKeyDecoder decoder;
    // Starts at 1 so that the check for 0 fails if NextKey leaves key untouched.
    uint8_t key = 1;
    ASSERT_TRUE(decoder.NextKey(input, key));
    EXPECT_EQ(key, 0);
    ASSERT_TRUE(decoder.NextKey(input, key));
    EXPECT_EQ(key, 0x50);
    EXPECT_FALSE(decoder.NextKey(input, key));
}

} // namespace
