// main() of the Windows test programs: GoogleTest with the script's options and a
// closing line "N passed, N failed" that run-wine-tests.sh adds up.
#include "WineTestOptions.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {
class ClosingLine : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest& unit) override
    {
        std::printf("%d passed, %d failed\n", unit.successful_test_count(), unit.failed_test_count());
        std::fflush(stdout);
    }
};
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    std::string error;
    if (!parseWineTestOptions(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    testing::UnitTest::GetInstance()->listeners().Append(new ClosingLine);
    return RUN_ALL_TESTS();
}
