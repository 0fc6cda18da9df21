// The test programs' entry: as GoogleTest's own, but a run in which some case skipped and none failed
// ends with 77, so ctest lists the program as skipped instead of passed.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result != 0) return result;
    return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? 77 : 0;
}
