#include "terminal_keys_model.h"
#include <string>

namespace {

constexpr int Escape = 27;
// The longest sequence after ESC that a terminal sends for one key.
constexpr size_t Longest = 16;
// The longest answer taken, from its ] to the end of its terminator.
constexpr size_t LongestAnswer = 64;
constexpr int Bell = 7;

struct Named {
    int Number;
    int ScanCode;
};

// ESC [ n ~ (VT220, xterm, rxvt numbering).
constexpr Named TildeKeys[] = {
    {1, 0x47},  {7, 0x47},  {4, 0x4F},  {8, 0x4F},  {2, 0x52},  {3, 0x53},  {5, 0x49},
    {6, 0x51},  {11, 0x3B}, {12, 0x3C}, {13, 0x3D}, {14, 0x3E}, {15, 0x3F}, {17, 0x40},
    {18, 0x41}, {19, 0x42}, {20, 0x43}, {21, 0x44}, {23, 0x85}, {24, 0x86},
};
// The final letter of ESC [ X, ESC [ 1 ; m X and ESC O X.
constexpr Named LetterKeys[] = {
    {'A', 0x48}, {'B', 0x50}, {'C', 0x4D}, {'D', 0x4B}, {'H', 0x47},
    {'F', 0x4F}, {'P', 0x3B}, {'Q', 0x3C}, {'R', 0x3D}, {'S', 0x3E},
};
// The Linux console's ESC [ [ A to ESC [ [ E.
constexpr Named ConsoleKeys[] = {
    {'A', 0x3B}, {'B', 0x3C}, {'C', 0x3D}, {'D', 0x3E}, {'E', 0x3F},
};

template <size_t N> int Find(const Named (&table)[N], int number) {
    for (const Named& entry : table)
        if (entry.Number == number) return entry.ScanCode;
    return 0;
}

// The Alt keys of a US PC keyboard, row by row, and the shifted characters
// that share a key.
struct Row {
    const char* Keys;
    int FirstScanCode;
};
constexpr Row AltRows[] = {
    {"1234567890-=", 0x78},
    {"qwertyuiop[]", 0x10},
    {"asdfghjkl;'`", 0x1E},
    {"\\zxcvbnm,./", 0x2B},
    {" ", 0x39},
};
constexpr char Unshifted[] = "1234567890-=[];'`\\,./";
constexpr char Shifted[] = "!@#$%^&*()_+{}:\"~|<>?";

int AltScanCode(int character) {
    if (character >= 'A' && character <= 'Z') character += 'a' - 'A';
    for (size_t i = 0; Shifted[i] != 0; ++i)
        if (Shifted[i] == character) character = Unshifted[i];
    for (const Row& row : AltRows)
        for (size_t i = 0; row.Keys[i] != 0; ++i)
            if (row.Keys[i] == character) return row.FirstScanCode + static_cast<int>(i);
    return 0;
}

enum class Shape { Complete, Unfinished };

struct Sequence {
    Shape Form = Shape::Unfinished;
    size_t End = 0;   // position after its last byte, when complete
    int ScanCode = 0; // 0: a key the PC has not
};

bool InRange(int byte, int low, int high) {
    return byte >= low && byte <= high;
}

// The key of a complete control sequence ESC [ parameters intermediates final.
int ControlSequenceKey(const std::string& parameters, bool intermediates, int final) {
    if (intermediates) return 0;
    // Decimal numbers separated by ";"; the first names the key, the rest
    // are modifiers, which do not matter here.
    long number = -1;
    bool first = true;
    for (const char c : parameters) {
        if (c == ';') {
            first = false;
        } else if (c >= '0' && c <= '9') {
            if (first) number = (number < 0 ? 0 : number) * 10 + (c - '0');
            if (number > 100000) number = 100000;
        } else {
            return 0;
        }
    }
    if (final == '~') return number < 0 ? 0 : Find(TildeKeys, static_cast<int>(number));
    if (number >= 0 && number != 1) return 0;
    return Find(LetterKeys, final);
}

// Reads a sequence from position at on (the byte after an ESC): ESC [ as
// ECMA-48 shapes control sequences, ESC O and one final byte, ESC [ [ and
// one final byte. A pause or the end before it is complete leaves it
// unfinished, as does any byte that breaks its shape.
Sequence ReadSequenceAt(const std::vector<int>& in, size_t at) {
    Sequence result;
    auto byteAt = [&](size_t i) { return i < in.size() ? in[i] : ModelPause; };
    const int introducer = byteAt(at);
    if (introducer != '[' && introducer != 'O') return result;
    if (introducer == 'O') {
        const int final = byteAt(at + 1);
        if (!InRange(final, 0x40, 0x7E)) return result;
        result = {Shape::Complete, at + 2, Find(LetterKeys, final)};
        return result;
    }
    if (byteAt(at + 1) == '[') {
        const int final = byteAt(at + 2);
        if (!InRange(final, 0x40, 0x7E)) return result;
        result = {Shape::Complete, at + 3, Find(ConsoleKeys, final)};
        return result;
    }
    std::string parameters;
    bool intermediates = false;
    for (size_t i = at + 1; i - at < Longest; ++i) {
        const int byte = byteAt(i);
        if (InRange(byte, 0x30, 0x3F) && !intermediates) {
            parameters += static_cast<char>(byte);
        } else if (InRange(byte, 0x20, 0x2F)) {
            intermediates = true;
        } else if (InRange(byte, 0x40, 0x7E)) {
            result = {Shape::Complete, i + 1, ControlSequenceKey(parameters, intermediates, byte)};
            return result;
        } else {
            return result;
        }
    }
    return result;
}

// Reads an answer from position at on (the byte after an ESC): ] and a
// decimal number, ";", printable text, and BEL or ESC \ as its end, all of it
// without a pause. Anything else leaves it unfinished.
Sequence ReadAnswerAt(const std::vector<int>& in, size_t at) {
    Sequence result;
    auto byteAt = [&](size_t i) { return i < in.size() ? in[i] : ModelPause; };
    if (byteAt(at) != ']') return result;
    size_t i = at + 1;
    const size_t numberStart = i;
    while (InRange(byteAt(i), '0', '9')) ++i;
    if (i == numberStart || byteAt(i) != ';') return result;
    for (++i;; ++i) {
        const int byte = byteAt(i);
        size_t end = 0;
        if (byte == Bell) {
            end = i + 1;
        } else if (byte == Escape) {
            if (byteAt(i + 1) != '\\') return result;
            end = i + 2;
        } else if (!InRange(byte, 0x20, 0x7E)) {
            return result;
        }
        if (end != 0) {
            if (end - at > LongestAnswer) return result;
            result = {Shape::Complete, end, 0};
            return result;
        }
        if (i + 1 - at >= LongestAnswer) return result;
    }
}

} // namespace

std::vector<int> ModelKeys(const std::vector<int>& in) {
    std::vector<int> keys;
    size_t at = 0;
    auto extended = [&](int scanCode) {
        if (scanCode == 0) return;
        keys.push_back(0);
        keys.push_back(scanCode);
    };
    while (at < in.size()) {
        const int byte = in[at++];
        if (byte == ModelPause) continue;
        if (byte != Escape) {
            keys.push_back(byte);
            continue;
        }
        const int next = at < in.size() ? in[at] : ModelPause;
        const Sequence sequence = ReadSequenceAt(in, at);
        const Sequence answer = ReadAnswerAt(in, at);
        if (sequence.Form == Shape::Complete) {
            extended(sequence.ScanCode);
            at = sequence.End;
        } else if (answer.Form == Shape::Complete) {
            // A terminal's answer: no key at all.
            at = answer.End;
        } else if (next == Escape) {
            // ESC ESC and a whole sequence: Alt with its key.
            const Sequence alt = ReadSequenceAt(in, at + 1);
            if (alt.Form == Shape::Complete) {
                extended(alt.ScanCode);
                at = alt.End;
            } else {
                keys.push_back(Escape);
            }
        } else if (next != ModelPause && AltScanCode(next) != 0 && next < 0x7F) {
            extended(AltScanCode(next));
            ++at;
        } else {
            keys.push_back(Escape);
        }
    }
    return keys;
}

std::vector<NamedSequence> ModelSequences() {
    const std::string escape(1, static_cast<char>(Escape));
    std::vector<NamedSequence> all;
    auto add = [&](const std::string& name, const std::string& afterEscape) {
        all.push_back({name, escape + afterEscape});
        all.push_back({"alt-" + name, escape + escape + afterEscape});
    };
    for (const Named& key : TildeKeys) {
        const std::string number = std::to_string(key.Number);
        add("tilde-" + number, "[" + number + "~");
        add("tilde-" + number + "-ctrl", "[" + number + ";5~");
    }
    for (const Named& key : LetterKeys) {
        const std::string letter(1, static_cast<char>(key.Number));
        add("csi-" + letter, "[" + letter);
        add("csi-" + letter + "-shift", "[1;2" + letter);
        add("ss3-" + letter, "O" + letter);
    }
    for (const Named& key : ConsoleKeys) {
        const std::string letter(1, static_cast<char>(key.Number));
        add("console-" + letter, "[[" + letter);
    }
    return all;
}
