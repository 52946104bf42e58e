// Splitting of the DOS command tail into parameters.
#include "platform/dos/command_tail.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Checks how a command tail is split in two steps: CountWords gives the number of words, and
// FindWord finds the start and length of one, numbered from 1. Words combines them into a list. It
// also checks that asking for one word past the count fails.
std::vector<std::string> Words(const std::string& tail) {
    std::vector<std::string> words;
    const uint16_t length = static_cast<uint16_t>(tail.size());
    const uint16_t count = CountWords(tail.data(), length);
    for (uint16_t n = 1; n <= count; ++n) {
        uint16_t start = 0;
        uint16_t wordLength = 0;
        EXPECT_TRUE(FindWord(tail.data(), length, n, start, wordLength)) << n;
        words.push_back(tail.substr(start, wordLength));
    }
    uint16_t start = 0;
    uint16_t wordLength = 0;
    EXPECT_FALSE(
        FindWord(tail.data(), length, static_cast<uint16_t>(count + 1), start, wordLength));
    return words;
}

} // namespace

TEST(DosCommandTail, SplitsAtEveryRunOfCharacters0To32) {
    using List = std::vector<std::string>;
    struct Case {
        std::string Tail;
        List Expected;
    };
    // The tail with a zero byte is built with an explicit length, since a plain literal would stop
    // at the zero.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {" GAME", {"GAME"}},
        {" game.msa B: /C", {"game.msa", "B:", "/C"}},
        {"\tA\t\tB ", {"A", "B"}},
        {std::string(" X\0Y", 4), {"X", "Y"}},
        {" \x01\x1F\x20Z\x7F", {"Z\x7F"}},
        {" \"two words\"", {"\"two", "words\""}},
        {" \xE5\xFF", {"\xE5\xFF"}},
        {std::string(CommandTailCapacity, 'W'), {std::string(CommandTailCapacity, 'W')}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.Expected, Words(c.Tail)) << c.Tail;
}

TEST(DosCommandTail, StopsAtTheLengthGiven) {
    const char tail[] = " ONE TWO";
    // Four characters cover the space and ONE, so TWO does not count.
    EXPECT_EQ(1, CountWords(tail, 4));
    uint16_t start = 0;
    uint16_t wordLength = 0;
    // Six characters end just after the T, so word 2 is cut to length 1.
    ASSERT_TRUE(FindWord(tail, 6, 2, start, wordLength));
    EXPECT_EQ(5, start);
    EXPECT_EQ(1, wordLength);
}
