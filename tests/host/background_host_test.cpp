// The terminal's background: its answer found among the keys typed around
// it, its colour read, and the contrast the heading's yellow is chosen by.
// The bytes read ahead keep the pauses between keys.
#include "platform/host/background_host.h"
#include "platform/host/key_input_host.h"
#include "platform/host/terminal_keys_host.h"
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Checks four steps in turning terminal input into a background colour: parsing the colour text,
// reckoning luminance and contrast, cutting the answer out of typed bytes, and decoding the keys
// left over. Tables of strings feed ParseColourText and TakeBackgroundAnswer, and the result is
// compared field by field. Typed builds a TimedBytes with a time on each byte,
// TakeBackgroundAnswer shortens it in place, and Left or KeysOf shows what remains. The times
// matter to the last test, because the gap between two bytes decides whether they make one key or
// two.
const uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

struct ColourCase {
    std::string Text;
    bool Read;
    double Red, Green, Blue;
};

TEST(ColourText, ReadAsX11WritesIt) {
    const ColourCase cases[] = {
        {"rgb:ffff/ffff/ffff", true, 1, 1, 1},
        {"rgb:0000/0000/0000", true, 0, 0, 0},
        {"rgb:fdfd/f6f6/e3e3", true, 0xFDFD / 65535.0, 0xF6F6 / 65535.0, 0xE3E3 / 65535.0},
        // Each part is scaled by its own width.
        {"rgb:f/8/0", true, 1, 8 / 15.0, 0},
        {"rgb:ff/80/0", true, 1, 0x80 / 255.0, 0},
        {"rgb:FFF/000/888", true, 1, 0, 0x888 / 4095.0},
        {"rgba:ffff/0000/ffff/8000", true, 1, 0, 1},
        {"", false, 0, 0, 0},
        {"rgb:", false, 0, 0, 0},
        {"rgb:ffff/ffff", false, 0, 0, 0},
        {"rgb:ffff/ffff/ffff/ffff", false, 0, 0, 0},
        {"rgba:ffff/ffff/ffff", false, 0, 0, 0},
        {"rgb:fffff/0/0", false, 0, 0, 0},
        {"rgb:g/0/0", false, 0, 0, 0},
        {"rgb:ff//ff", false, 0, 0, 0},
        {"rgb:ff/ff/ff/", false, 0, 0, 0},
        {"RGB:ff/ff/ff", false, 0, 0, 0},
        {"#ffffff", false, 0, 0, 0},
        {"?", false, 0, 0, 0},
    };
    for (const ColourCase& c : cases) {
        // Starts outside the 0 to 1 range, so a parse that returns true without setting a part
        // cannot pass for black.
        Colour colour{-1, -1, -1};
        EXPECT_EQ(ParseColourText(Bytes(c.Text), c.Text.size(), colour), c.Read) << c.Text;
        // The numbers in a rejected row are fillers; what the colour holds after a failed parse is
        // not checked.
        if (!c.Read) continue;
        EXPECT_DOUBLE_EQ(colour.Red, c.Red) << c.Text;
        EXPECT_DOUBLE_EQ(colour.Green, c.Green) << c.Text;
        EXPECT_DOUBLE_EQ(colour.Blue, c.Blue) << c.Text;
    }
}

TEST(Contrast, AsTextOnABackgroundIsReckoned) {
    const Colour black{0, 0, 0}, white{1, 1, 1};
    const Colour brightYellow{1, 1, 0}, darkYellow{0xAF / 255.0, 0x87 / 255.0, 0};
    // The lighter luminance plus 0.05 is divided by the darker plus 0.05: white on black gives
    // 1.05 / 0.05 = 21. Swapping the arguments must not change the result.
    EXPECT_NEAR(Contrast(black, white), 21.0, 1e-9);
    EXPECT_NEAR(Contrast(white, black), 21.0, 1e-9);
    EXPECT_NEAR(Contrast(white, white), 1.0, 1e-9);
    // Bright yellow has luminance 0.2126 + 0.7152 = 0.9278, and 1.05 / 0.9778 is about 1.07, so it
    // all but vanishes on white.
    EXPECT_NEAR(Contrast(brightYellow, white), 1.07, 0.005);
    EXPECT_NEAR(Contrast(darkYellow, white), 3.34, 0.005);
    EXPECT_NEAR(Contrast(darkYellow, black), 6.29, 0.005);
    EXPECT_NEAR(Luminance({0.5, 0.5, 0.5}), 0.214, 0.001);
}

// Every grey a 16-bit answer can name, against the sRGB curve by the maths
// library's power, to the last places of a double: the curve's two pieces,
// the knee between them and both ends.
TEST(Contrast, LuminanceFollowsTheSrgbCurveForEveryChannelValue) {
    int worst = -1;
    double worstError = 0;
    for (int value = 0; value <= 0xFFFF; ++value) {
        const double channel = value / 65535.0;
        // The switch falls between two neighbouring values: 2650 / 65535 is still on the straight
        // piece, 2651 / 65535 is the first on the power piece.
        const double linear =
            channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        const double expected = 0.2126 * linear + 0.7152 * linear + 0.0722 * linear;
        const double error = std::fabs(Luminance({channel, channel, channel}) - expected);
        if (error > worstError) {
            worstError = error;
            worst = value;
        }
    }
    // Checked once after the loop, so that a fault in the curve gives one message naming the worst
    // value and not thousands of them.
    EXPECT_LE(worstError, 1e-15) << "at channel value " << worst;
}

// Gives every byte the same time, so no pause separates them.
TimedBytes Typed(const std::string& bytes, int64_t atMs = 0) {
    TimedBytes typed;
    for (const char byte : bytes) typed.Add(static_cast<uint8_t>(byte), atMs);
    return typed;
}

// Reads by index and takes nothing out, so the bytes can still be used afterwards.
std::string Left(const TimedBytes& bytes) {
    std::string left;
    for (size_t i = 0; i < bytes.Size(); ++i) left += static_cast<char>(bytes.At(i));
    return left;
}

const std::string Esc = "\x1b";
const std::string White = Esc + "]11;rgb:ffff/ffff/ffff" + Esc + "\\";

// Found tells that an answer was there and was removed, Read that its colour could also be parsed.
// The two differ for an answer holding "?", which must leave the input although it yields no
// colour. Red counts only when Read is true.
struct AnswerCase {
    const char* Name;
    std::string Bytes;
    bool Found, Read;
    double Red;
    std::string Left;
};

// What is not a whole background answer has to stay, in its order. With a typed ESC in front, the
// answer starts at the second ESC and the first remains as a key.
TEST(BackgroundAnswer, TakenOutFromAmongTheKeys) {
    const AnswerCase cases[] = {
        {"alone", White, true, true, 1, ""},
        {"between keys", "y" + Esc + "[A" + White + "n", true, true, 1, "y" + Esc + "[An"},
        {"ended by BEL", "a" + Esc + "]11;rgb:0/0/0\a", true, true, 0, "a"},
        {"the first of two", White + Esc + "]11;rgb:0/0/0\a", true, true, 1,
         Esc + "]11;rgb:0/0/0\a"},
        {"after a typed ESC", Esc + White, true, true, 1, Esc},
        {"colour unreadable: taken out all the same", Esc + "]11;?\a" + "n", true, false, 0, "n"},
        {"not yet whole", "n" + Esc + "]11;rgb:ffff/ff", false, false, 0,
         "n" + Esc + "]11;rgb:ffff/ff"},
        {"another question's answer", Esc + "]10;rgb:0/0/0\a", false, false, 0,
         Esc + "]10;rgb:0/0/0\a"},
        {"keys only", "yn" + Esc, false, false, 0, "yn" + Esc},
    };
    for (const AnswerCase& c : cases) {
        TimedBytes bytes = Typed(c.Bytes);
        Colour colour{-1, -1, -1};
        bool found = false;
        EXPECT_EQ(TakeBackgroundAnswer(bytes, colour, found), c.Read) << c.Name;
        EXPECT_EQ(found, c.Found) << c.Name;
        EXPECT_EQ(Left(bytes), c.Left) << c.Name;
        if (c.Read) {
            EXPECT_DOUBLE_EQ(colour.Red, c.Red) << c.Name;
        }
    }
}

// The bytes read ahead, and nothing after them.
class ReadAheadOnly final : public TerminalBytes {
public:
    // Holds a reference, so decoding empties the caller's own bytes, which must outlive this
    // object.
    explicit ReadAheadOnly(TimedBytes& bytes) : Held(bytes) {}
    ByteResult Next(ByteWait wait, uint8_t& byte) override {
        // Reports the end once nothing is held, which lets the decoder stop; until then Take
        // judges the wait by the recorded times.
        return Held.Empty() ? ByteResult::Ended : Held.Take(wait, byte);
    }

private:
    TimedBytes& Held;
};

// Decodes until the input ends, using the bytes up. An extended key gives two entries, as Alt+X
// gives 0 and then 0x2D.
std::vector<int> KeysOf(TimedBytes& bytes) {
    ReadAheadOnly input(bytes);
    TerminalKeyDecoder decoder;
    std::vector<int> keys;
    uint8_t key = 0;
    while (decoder.NextKey(input, key)) keys.push_back(key);
    return keys;
}

TEST(ReadAhead, KeepsThePausesBetweenKeys) {
    {
        // ESC and x together: Alt+X.
        TimedBytes bytes;
        bytes.Add(27, 1000);
        // A gap of exactly SequencePauseMs still belongs to the sequence; the next block, one
        // millisecond longer, is the first that does not.
        bytes.Add('x', 1000 + SequencePauseMs);
        EXPECT_EQ(KeysOf(bytes), (std::vector<int>{0, 0x2D}));
    }
    {
        // A pause between them: ESC, then x.
        TimedBytes bytes;
        bytes.Add(27, 1000);
        bytes.Add('x', 1001 + SequencePauseMs);
        EXPECT_EQ(KeysOf(bytes), (std::vector<int>{27, 'x'}));
    }
    {
        // The answer taken out from between them leaves their pause.
        TimedBytes bytes;
        bytes.Add(27, 1000);
        for (const char byte : White) bytes.Add(static_cast<uint8_t>(byte), 1030);
        // With the answer gone, ESC at 1000 and x at 1070 become neighbours 70 ms apart, and that
        // gap must still read as a pause.
        bytes.Add('x', 1070);
        Colour colour{};
        bool found = false;
        ASSERT_TRUE(TakeBackgroundAnswer(bytes, colour, found));
        EXPECT_EQ(KeysOf(bytes), (std::vector<int>{27, 'x'}));
    }
    {
        // A byte read ahead a pause after the last one handed out continues
        // no sequence; one that came at once does.
        TimedBytes bytes;
        // Sets the time the first held byte is measured from: x comes SequencePauseMs + 1 after
        // it, y exactly SequencePauseMs after x.
        bytes.NoteHandedOut(1000);
        bytes.Add('x', 1001 + SequencePauseMs);
        bytes.Add('y', 1001 + 2 * SequencePauseMs);
        uint8_t byte = 0;
        // Timing out must leave x in place, since the next Take, waiting for a new key, has to
        // return it.
        EXPECT_EQ(bytes.Take(ByteWait::InSequence, byte), ByteResult::TimedOut);
        ASSERT_EQ(bytes.Take(ByteWait::ForKey, byte), ByteResult::Got);
        EXPECT_EQ(byte, 'x');
        ASSERT_EQ(bytes.Take(ByteWait::InSequence, byte), ByteResult::Got);
        EXPECT_EQ(byte, 'y');
        EXPECT_TRUE(bytes.Empty());
    }
}

} // namespace
