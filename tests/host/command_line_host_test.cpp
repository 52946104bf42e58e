// The host command line: each argv element is one parameter, as the shell
// split it, blanks, control characters, quotes and empty elements included.
#include "platform/command_line.h"
#include "platform/host/command_line_host.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Builds an argument list with a program name in front, installs it through SetHostArguments and
// reads it back by index from 1, so the name itself does not appear in the result.
std::vector<std::string> WordsOf(std::vector<std::string> argv) {
    argv.insert(argv.begin(), "kestrin");
    std::vector<char*> pointers;
    // Pointers are taken only after the insert, which may move the strings and leave earlier
    // pointers dangling.
    for (std::string& word : argv) pointers.push_back(word.data());
    SetHostArguments(static_cast<int>(pointers.size()), pointers.data());
    std::vector<std::string> words;
    char text[256];
    // The index is 32 bits wide because a 16-bit one would wrap from 65535 to 0 and never pass a
    // count of 70000. The cap keeps the cast below lossless.
    for (uint32_t n = 1; n <= ParamCount() && n <= 65535; ++n) {
        const uint16_t length = ParamText(static_cast<uint16_t>(n), text, sizeof text);
        words.emplace_back(text, length);
    }
    return words;
}

struct SplitCase {
    std::vector<std::string> Argv;
    std::vector<std::string> Words;
};

TEST(CommandLine, EachArgumentIsOneParameter) {
    const SplitCase cases[] = {
        {{}, {}},
        {{""}, {""}},
        {{"   ", "\t"}, {"   ", "\t"}},
        {{"GAME"}, {"GAME"}},
        {{"GAME", "B:", "/A"}, {"GAME", "B:", "/A"}},
        {{"my game"}, {"my game"}},
        {{"GAME B:"}, {"GAME B:"}},
        {{"  GAME", "", "B:  "}, {"  GAME", "", "B:  "}},
        {{"a\tb\rc\nd\x01"
          "e\x1f"
          "f"},
         {"a\tb\rc\nd\x01"
          "e\x1f"
          "f"}},
        {{"\"my game\"", "'x y'"}, {"\"my game\"", "'x y'"}},
        {{"/home/me/disks/game.msa", "/C"}, {"/home/me/disks/game.msa", "/C"}},
    };
    for (const SplitCase& c : cases) {
        std::string shown;
        // Brackets make empty and blank words visible on failure: "" and " " show as [][ ].
        for (const std::string& word : c.Argv) shown += "[" + word + "]";
        EXPECT_EQ(WordsOf(c.Argv), c.Words) << shown;
    }
}

// 70,000 arguments are all counted: the program, not the platform, refuses
// more than it takes.
TEST(CommandLine, CountsBeyondSixteenBits) {
    std::vector<std::string> many(70000, "/C");
    many[0] = "GAME";
    EXPECT_EQ(WordsOf(many).size(), 65535u); // WordsOf reads what a 16-bit index reaches
    // A count kept in 16 bits would give 70000 - 65536 = 4464 here.
    EXPECT_EQ(ParamCount(), 70000u);
}

TEST(CommandLine, AFreshArgumentListReplacesTheLast) {
    // The longer list goes first, so any word left over from it would show up after "four".
    WordsOf({"one", "two", "three"});
    EXPECT_EQ(WordsOf({"four"}), std::vector<std::string>{"four"});
}

TEST(CommandLine, MissingWordIsEmptyAndTextIsCutToCapacity) {
    WordsOf({"GAME", std::string(300, 'x')});
    char text[8] = "garbage";
    // With two parameters, 3 is one past the last; the old buffer content must give way to an
    // empty string.
    EXPECT_EQ(ParamText(3, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ParamText(0, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    // Capacity includes the terminator: 4 leaves room for three characters, and the result is the
    // stored length, not the word's full 4.
    EXPECT_EQ(ParamText(1, text, 4), 3);
    EXPECT_STREQ(text, "GAM");
    char longer[256];
    EXPECT_EQ(ParamText(2, longer, sizeof longer), 255);
    EXPECT_EQ(std::string(longer), std::string(255, 'x'));
}

} // namespace
