// Names as the host shows them: every byte a terminal takes as a control
// becomes \xHH, by the rules of the locale's character set; all else stays.
#include "platform/host/shown_name_host.h"
#include "support/case_name.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One input with the results expected of it: InUtf8 when ShownName is passed true, InOther when it
// is passed false. CaseName makes the test's name from Name, and gtest wants those unique, so two
// names must differ in more than punctuation.
struct ShownCase {
    const char* Name;
    std::string Given;
    std::string InUtf8;
    std::string InOther;
};

// With false the results go byte by byte: the euro sign E2 82 AC has only 82 escaped, as it lies
// in 80 to 9F. With true that sign stays whole, but both bytes of C2 9B, which encode U+009B, are
// escaped. Literals are split before 2J because a hex escape takes in every hex digit after it,
// and \x9b2 would not fit a char.
const std::vector<ShownCase> ShownCases = {
    {"plain path", "/home/me/disks/game.msa", "/home/me/disks/game.msa", "/home/me/disks/game.msa"},
    {"window title and screen clear", "\x1b]0;owned\x07\x1b[2Jgame.msa",
     "\\x1B]0;owned\\x07\\x1B[2Jgame.msa", "\\x1B]0;owned\\x07\\x1B[2Jgame.msa"},
    {"line end, tab and delete", "a\r\nb\tc\x7f", "a\\x0D\\x0Ab\\x09c\\x7F",
     "a\\x0D\\x0Ab\\x09c\\x7F"},
    {"first and last control byte", "\x01\x1f", "\\x01\\x1F", "\\x01\\x1F"},
    {"blank and tilde stay", " ~", " ~", " ~"},
    {"C1 control in UTF-8 (CSI)",
     "a\xc2\x9b"
     "2J",
     "a\\xC2\\x9B2J", "a\xc2\\x9B2J"},
    {"first and last C1 control", "\xc2\x80\xc2\x9f", "\\xC2\\x80\\xC2\\x9F", "\xc2\\x80\xc2\\x9F"},
    {"letters past U+009F stay", "\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x92\xbe",
     "\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x92\xbe",
     "\xc2\xa0\xc3\xa9\xe2\\x82\xac\xf0\\x9F\\x92\xbe"},
    {"a lone 8-bit CSI",
     "a\x9b"
     "2J",
     "a\\x9B2J", "a\\x9B2J"},
    {"bytes that are no UTF-8", "\xff\xc0\xaf", "\\xFF\\xC0\\xAF", "\xff\xc0\xaf"},
    {"a sequence cut short", "\xe2\x82", "\\xE2\\x82", "\xe2\\x82"},
    {"an overlong form", "\xe0\x80\xaf", "\\xE0\\x80\\xAF", "\xe0\\x80\xaf"},
    {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80", "\xed\xa0\\x80"},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\xf4\\x90\\x80\\x80"},
};

class Shown : public testing::TestWithParam<ShownCase> {};

TEST_P(Shown, EscapesWhatATerminalTakesAsAControl) {
    const ShownCase& c = GetParam();
    EXPECT_EQ(c.InUtf8, ShownName(c.Given.c_str(), true));
    EXPECT_EQ(c.InOther, ShownName(c.Given.c_str(), false));
}

INSTANTIATE_TEST_SUITE_P(Names, Shown, testing::ValuesIn(ShownCases), CaseName<ShownCase>);

} // namespace
