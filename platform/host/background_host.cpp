#include "platform/host/background_host.h"
#include "platform/host/terminal_host.h"
#include "platform/host/terminal_keys_host.h"
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int KeysIn = 0;
constexpr int TextOut = 1;
constexpr int AnswerPatienceMs = 100;
// OSC 11 with "?": the terminal answers with its background colour.
constexpr char BackgroundQuestion[] = "\x1b]11;?\x1b\\";
// What the answer begins with, after its ESC.
constexpr char AnswerStart[] = "]11;";
constexpr size_t AnswerStartLength = sizeof AnswerStart - 1;

bool Asked;
bool Answered;
Colour Background;

// The fifth root of 0 < value <= 1, by Newton's steps from 1, which come down
// to it from above and stop where a step no longer takes the root lower: within
// a unit in the last place, as the maths library's power would be.
double FifthRoot(double value) {
    double root = 1;
    for (int step = 0; step < 200; ++step) {
        const double fourth = root * root * root * root;
        const double next = root - (root * fourth - value) / (5 * fourth);
        if (!(next < root)) break;
        root = next;
    }
    return root;
}

// The sRGB curve's power 2.4 as a square times the fifth root of a square:
// the maths library would be loaded by every run for this one power.
double Linear(double channel) {
    if (channel <= 0.04045) return channel / 12.92;
    const double base = (channel + 0.055) / 1.055, square = base * base;
    return square * FifthRoot(square);
}

int HexValue(uint8_t digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// One part of 1 to 4 digits, scaled to 0..1 by its own width (f is 1, as ffff).
bool ParsePart(const uint8_t*& at, const uint8_t* end, double& value) {
    unsigned number = 0, top = 0;
    int digits = 0;
    for (; at < end && *at != '/'; ++at, ++digits) {
        const int digit = HexValue(*at);
        if (digit < 0 || digits == 4) return false;
        number = number * 16 + static_cast<unsigned>(digit);
        top = top * 16 + 15;
    }
    if (digits == 0) return false;
    // The divisor is the largest number of that width: 80 gives 128 / 255, about 0.50, and 8 gives
    // 8 / 15, about 0.53. The check for no digits keeps it from being zero.
    value = static_cast<double>(number) / top;
    return true;
}

bool StartsWith(const uint8_t* text, size_t length, const char* prefix) {
    size_t i = 0;
    for (; prefix[i] != 0; ++i)
        if (i == length || text[i] != static_cast<uint8_t>(prefix[i])) return false;
    return true;
}

// The program's keys and screen are the terminal that would answer, and the
// answer would come to this program, not to the shell.
bool AnswerComesBack() {
    if (!KeysFromTerminal()) return false;
    struct stat keys {
    }, screen{};
    if (fstat(KeysIn, &keys) != 0 || fstat(TextOut, &screen) != 0) return false;
    // Keys from one terminal and text to another would put the question to a terminal whose answer
    // never arrives here.
    if (!S_ISCHR(keys.st_mode) || !S_ISCHR(screen.st_mode) || keys.st_rdev != screen.st_rdev)
        return false;
    // A background process group may not read the terminal's input.
    return tcgetpgrp(KeysIn) == getpgrp();
}

} // namespace

double Luminance(const Colour& colour) {
    return 0.2126 * Linear(colour.Red) + 0.7152 * Linear(colour.Green) +
           0.0722 * Linear(colour.Blue);
}

// The lighter colour goes on top, so the order of the arguments does not matter: white and black
// give 1.05 / 0.05 = 21, equal colours 1. Adding 0.05 keeps the divisor above zero.
double Contrast(const Colour& one, const Colour& other) {
    const double a = Luminance(one) + 0.05, b = Luminance(other) + 0.05;
    return a > b ? a / b : b / a;
}

// The whole text must match, and colour is left untouched on failure. A fourth part, alpha, is
// checked for form and then dropped. For example, rgb:ffff/8080/0000 gives 1, about 0.502 and 0.
bool ParseColourText(const uint8_t* text, size_t length, Colour& colour) {
    const uint8_t* end = text + length;
    int parts = 0;
    if (StartsWith(text, length, "rgb:")) {
        text += 4;
        parts = 3;
    } else if (StartsWith(text, length, "rgba:")) {
        text += 5;
        parts = 4;
    } else {
        return false;
    }
    double values[4] = {};
    for (int part = 0; part < parts; ++part) {
        if (part > 0) {
            if (text == end || *text != '/') return false;
            ++text;
        }
        if (!ParsePart(text, end, values[part])) return false;
    }
    if (text != end) return false;
    colour = {values[0], values[1], values[2]};
    return true;
}

// Here found says that an answer was removed from bytes, the return value that its colour could be
// read. An unreadable answer is removed too, so it is not left among the keys, and it ends the
// wait.
bool TakeBackgroundAnswer(TimedBytes& bytes, Colour& background, bool& found) {
    found = false;
    for (size_t start = 0; start < bytes.Size(); ++start) {
        if (bytes.At(start) != EscapeKey) continue;
        uint8_t answer[LongestAnswer + 1];
        uint8_t length = 0;
        SequenceProgress progress = SequenceProgress::Partial;
        while (progress == SequenceProgress::Partial && start + 1 + length < bytes.Size()) {
            answer[length] = bytes.At(start + 1 + length);
            ++length;
            progress = ProgressOf(answer, length);
        }
        // An unfinished sequence stays in bytes and is tried again from its ESC when more has
        // arrived.
        if (progress != SequenceProgress::Complete || answer[0] != AnswerIntroducer) continue;
        if (!StartsWith(answer, length, AnswerStart)) continue;
        found = true;
        // The extra 1 is the ESC, which the answer array leaves out.
        bytes.Drop(start, 1u + length);
        // A backslash at the end belongs to the two-byte terminator ESC \; otherwise the
        // terminator is one byte.
        const size_t terminator = answer[length - 1] == '\\' ? 2 : 1;
        return ParseColourText(answer + AnswerStartLength, length - AnswerStartLength - terminator,
                               background);
    }
    return false;
}

bool TerminalBackground(Colour& background) {
    if (!Asked) {
        // Set before the check, so a refusal is final as well.
        Asked = true;
        if (AnswerComesBack()) {
            WriteToTerminal(BackgroundQuestion, sizeof BackgroundQuestion - 1);
            // Fixed before the loop, so that bytes trickling in do not prolong the wait.
            const int64_t deadline = NowMs() + AnswerPatienceMs;
            KeyInput& input = StandardInput();
            bool found = false;
            while (!found && input.ReadAhead(deadline))
                Answered = TakeBackgroundAnswer(input.Ahead(), Background, found);
        }
    }
    // Copied even without an answer, so the result counts only when true is returned.
    background = Background;
    return Answered;
}
