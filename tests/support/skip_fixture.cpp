// Tests for the check of the suites' own main (test_skips.py); not a suite.
#include <cstdio>
#include <gtest/gtest.h>

TEST(Fixture, Skipped) {
    GTEST_SKIP() << "needs root";
}

TEST(Fixture, FailsSayingSkipped) {
    std::puts("[  SKIPPED ] Fixture.Skipped");
    ADD_FAILURE() << "a failure";
}

TEST(Fixture, SkipsAfterAFailure) {
    ADD_FAILURE() << "a failure";
    GTEST_SKIP() << "too late";
}

TEST(Fixture, Passes) {
    EXPECT_EQ(1 + 1, 2);
}
