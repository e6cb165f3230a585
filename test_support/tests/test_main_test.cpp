// The tests' main: a run whose cases all skipped ends with status 77 (a skip
// for CTest); a run with one case passed or failed ends as GoogleTest says.
// The cases it runs are this executable's own disabled ones.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/test/support.hpp"

#include <filesystem>
#include <string>

namespace {

TEST(TestMainStatus, DISABLED_Skips) {
    GTEST_SKIP() << "as on a machine without what it needs";
}
TEST(TestMainStatus, DISABLED_SkipsToo) {
    GTEST_SKIP();
}
TEST(TestMainStatus, DISABLED_Passes) {}
TEST(TestMainStatus, DISABLED_Fails) {
    ADD_FAILURE() << "meant to fail";
}

TEST(TestMainStatus, AllSkippedIsTheSkipStatus) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    struct Case {
        const char* cases;
        int status;
    };
    const Case cases[] = {
        {"DISABLED_Skips", 77},
        {"DISABLED_Skips:TestMainStatus.DISABLED_SkipsToo", 77},
        {"DISABLED_Skips:TestMainStatus.DISABLED_Passes", 0},
        {"DISABLED_Skips:TestMainStatus.DISABLED_Fails", 1},
        {"DISABLED_Fails", 1},
        {"NoSuchCase", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cases);
        const auto r = zarn::test::run_program({self, "--gtest_also_run_disabled_tests",
                                                std::string("--gtest_filter=TestMainStatus.") + c.cases});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
    }
}

} // namespace
