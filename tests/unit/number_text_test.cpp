// The decimal text of a number that the messages and the progress line show.
#include "common/number_text.h"
#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(IntToText, GivesTheDecimalTextWithSignAndNoPadding) {
    struct Case {
        int32_t Number;
        const char* Text;
    };
    // INT32_MIN has no positive counterpart in 32 bits, so code that negates the number before
    // taking its digits would overflow on the last row.
    const Case cases[] = {
        {0, "0"},
        {1, "1"},
        {9, "9"},
        {10, "10"},
        {-1, "-1"},
        {-5, "-5"},
        {-10, "-10"},
        {100, "100"},
        {65535, "65535"},
        {1000000007, "1000000007"},
        {INT32_MAX, "2147483647"},
        {INT32_MIN + 1, "-2147483647"},
        {INT32_MIN, "-2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Number);
        const NumberText text = IntToText(c.Number);
        // The terminator is looked for inside the array first, since EXPECT_STREQ would read past
        // the end without one.
        ASSERT_NE(nullptr, std::memchr(text.Text, 0, sizeof text.Text)) << "no NUL in the text";
        EXPECT_STREQ(c.Text, text.Text);
    }
}

} // namespace
