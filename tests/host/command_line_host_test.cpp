// The host command line: argv words joined by one blank, then split at runs
// of characters 0 to 32, with no quoting.
#include "platform/command_line.h"
#include "platform/host/command_line_host.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> WordsOf(std::vector<std::string> argv) {
    argv.insert(argv.begin(), "kestrin");
    std::vector<char*> pointers;
    for (std::string& word : argv) pointers.push_back(word.data());
    SetHostArguments(static_cast<int>(pointers.size()), pointers.data());
    std::vector<std::string> words;
    char text[256];
    for (uint16_t n = 1; n <= ParamCount(); ++n) {
        const uint16_t length = ParamText(n, text, sizeof text);
        words.emplace_back(text, length);
    }
    return words;
}

struct SplitCase {
    std::vector<std::string> Argv;
    std::vector<std::string> Words;
};

TEST(CommandLine, SplitsTheJoinedTail) {
    const SplitCase cases[] = {
        {{}, {}},
        {{""}, {}},
        {{"   ", "\t"}, {}},
        {{"GAME"}, {"GAME"}},
        {{"GAME", "B:", "/A"}, {"GAME", "B:", "/A"}},
        {{"GAME B:"}, {"GAME", "B:"}},
        {{"  GAME", "", "B:  "}, {"GAME", "B:"}},
        {{"a\tb\rc\nd\x01"
          "e\x1f"
          "f"},
         {"a", "b", "c", "d", "e", "f"}},
        {{"a!b",
          "a\x7f"
          "b",
          "a\xa0"
          "b"},
         {"a!b",
          "a\x7f"
          "b",
          "a\xa0"
          "b"}},
        {{"\"my game\"", "'x y'"}, {"\"my", "game\"", "'x", "y'"}},
    };
    for (const SplitCase& c : cases) {
        std::string shown;
        for (const std::string& word : c.Argv) shown += "[" + word + "]";
        EXPECT_EQ(WordsOf(c.Argv), c.Words) << shown;
    }
}

TEST(CommandLine, AFreshArgumentListReplacesTheLast) {
    WordsOf({"one", "two", "three"});
    EXPECT_EQ(WordsOf({"four"}), std::vector<std::string>{"four"});
}

TEST(CommandLine, MissingWordIsEmptyAndTextIsCutToCapacity) {
    WordsOf({"GAME", std::string(300, 'x')});
    char text[8] = "garbage";
    EXPECT_EQ(ParamText(3, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ParamText(0, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ParamText(1, text, 4), 3);
    EXPECT_STREQ(text, "GAM");
    char longer[256];
    EXPECT_EQ(ParamText(2, longer, sizeof longer), 255);
    EXPECT_EQ(std::string(longer), std::string(255, 'x'));
}

} // namespace
