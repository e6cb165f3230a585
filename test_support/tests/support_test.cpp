// The test support itself: what a sandbox and a scope put back, output
// collected from programs that write much to both streams, and the comma
// locale selected for one test only.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/test/support.hpp"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using zarn::test::env;

TEST(EnvScope, PutsBackWhatItChanged) {
    ::setenv("ZARN_TEST_A", "old", 1);
    ::unsetenv("ZARN_TEST_B");
    {
        zarn::test::EnvScope scope;
        // ZARN_TEST_A is changed twice, so the scope has saved both "old" and "new". Only undoing
        // the changes in reverse ends at "old".
        scope.set("ZARN_TEST_A", "new").set("ZARN_TEST_B", "b").unset("ZARN_TEST_A");
        EXPECT_EQ(std::getenv("ZARN_TEST_A"), nullptr);
        EXPECT_EQ(env("ZARN_TEST_B"), "b");
    }
    EXPECT_EQ(env("ZARN_TEST_A"), "old");
    // getenv is used because env gives an empty string for an unset variable as well as for an
    // empty one.
    EXPECT_EQ(std::getenv("ZARN_TEST_B"), nullptr);
    ::unsetenv("ZARN_TEST_A");
}

TEST(Sandbox, PointsTheVariablesInsideAndCleansUp) {
    ::setenv("ZARN_LOG_LEVEL", "DEBUG", 1);
    // Taken before the sandbox exists, so the comparison holds whatever the caller's environment
    // had.
    const std::string before = env("ZARN_CONFIG");
    std::string dir;
    {
        zarn::test::Sandbox box;
        dir = box.dir();
        for (const char* name : {"ZARN_ROOT", "ZARN_CONFIG", "ZARN_TEMP", "ZARN_LOG", "ZARN_KEYS"})
            EXPECT_EQ(env(name), dir + "/") << name;
        EXPECT_EQ(std::getenv("ZARN_LOG_LEVEL"), nullptr);
        zarn::test::write_file(box.path("a"), "x\ny\n");
        EXPECT_EQ(zarn::test::read_lines(box.path("a")), (std::vector<std::string>{"x", "y"}));
    }
    EXPECT_FALSE(zarn::test::exists(dir));
    EXPECT_EQ(env("ZARN_CONFIG"), before);
    EXPECT_EQ(env("ZARN_LOG_LEVEL"), "DEBUG");
    ::unsetenv("ZARN_LOG_LEVEL");
}

TEST(RunProgram, CollectsBothStreamsAndTheStatus) {
    // More than a pipe holds on both streams at once.
    const auto r = zarn::test::run_program(
        {"/bin/sh", "-c",
         "i=0; while [ $i -lt 20000 ]; do echo out; echo err >&2; i=$((i+1)); done; exit 3"});
    EXPECT_EQ(r.status, 3);
    // Each line is 4 bytes with its newline, so each stream carries 80000 bytes, above the 65536
    // that a Linux pipe holds by default. Reading one stream to its end before the other would
    // hang.
    EXPECT_EQ(r.out.size(), 4u * 20000);
    EXPECT_EQ(r.err.size(), 4u * 20000);

    // The shell signals itself, so it ends without an exit code and the status comes from the
    // signal: 128 + 15 = 143.
    const auto killed = zarn::test::run_program({"/bin/sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(killed.status, 128 + SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(killed.wait_status));
    // A failed exec raises no exception in the caller; it arrives as the child's exit status.
    EXPECT_EQ(zarn::test::run_program({"/no/such/program"}).status, 127);
}

TEST(RunProgram, ReplacesTheEnvironmentAndFeedsStandardInput) {
    zarn::test::TempDir dir;
    zarn::test::write_file(dir.path("in"), "fed");
    zarn::test::RunOptions options;
    // This replaces the environment, yet PATH is carried over from the test run, which lets the
    // shell find cat.
    options.env = std::map<std::string, std::string>{{"ONLY", "this"}};
    options.stdin_path = dir.path("in");
    ::setenv("ZARN_TEST_HIDDEN", "1", 1);
    const auto r = zarn::test::run_program(
        {"/bin/sh", "-c", "cat; echo \" $ONLY ${ZARN_TEST_HIDDEN:-unset}\""}, options);
    ::unsetenv("ZARN_TEST_HIDDEN");
    // "fed" comes from cat, without a newline; echo adds the rest. "unset" shows that the variable
    // set in the parent was not passed on.
    EXPECT_EQ(r.out, "fed this unset\n");
}

TEST(RunInChild, ReportsExitAndOutput) {
    const auto r = zarn::test::run_in_child([] {
        std::fputs("to out", stdout);
        std::fputs("to err", stderr);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "to out");
    EXPECT_EQ(r.err, "to err");
    // The body leaves by itself here, before run_in_child reaches its own _exit, and its status
    // must still come through.
    EXPECT_EQ(zarn::test::run_in_child([] { ::_exit(4); }).status, 4);
}

using CommaLocale = zarn::test::CommaLocaleTest;

TEST_F(CommaLocale, SelectedOnlyInTheTestThatAsks) {
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    if (!select_comma_locale()) GTEST_SKIP() << "localedef cannot make the comma locale";
    // Shows that the C library's parsing follows the locale too, not only the printing that
    // select_comma_locale has checked.
    EXPECT_EQ(std::strtod("2,25", nullptr), 2.25);
    EXPECT_STREQ(std::localeconv()->thousands_sep, ".");
}

TEST_F(CommaLocale, TheCLocaleIsBackAfterATest) {
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    // In the "C" locale strtod stops at the comma and returns 2. This checks that TearDown undid
    // the previous test's choice although LOCPATH is still set.
    EXPECT_EQ(std::strtod("2,25", nullptr), 2.0);
}

} // namespace
