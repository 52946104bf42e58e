// The C++ suites' main: as GoogleTest's own, except that a run in which every
// test was skipped ends with 77, which ctest shows as skipped (each ctest
// entry runs one test). A failure stays a failure, whatever the output says.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (result == 0 && run.test_to_run_count() > 0 &&
        run.skipped_test_count() == run.test_to_run_count())
        return 77;
    return result;
}
