// Tests of the plain-function logger.
#include "qorlog_c.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "logger_test_helpers.hpp"

namespace {

using zarn::test::read_lines;

// Drives the C logging calls against log files in a sandbox and checks spdlog's registry beside
// them. Most tests install a logger, print with standard output captured to keep the console
// sink's copy out of the test report, and read the file back; no flush is needed, as the file sink
// writes each line at once. The registry and the stored logger name belong to the whole process,
// so each test ends by dropping its logger.
class PlainLoggerTest : public zarn::test::SandboxTest {
protected:
    // Some tests have already called qorlog_uninit; dropping a name that is no longer registered
    // does nothing.
    void TearDown() override { qorlog_uninit(); }
};

TEST_F(PlainLoggerTest, LogsFormattedLinesWithTheDefaultPattern) {
    const std::string log = box_.path("plain.log");
    qorlog_init("/opt/bin/ingestor", log.c_str(), nullptr);
    ::testing::internal::CaptureStdout();
    // The braces must come out as typed: printf formatting runs first, and spdlog gets the
    // finished text as a message, not as a format.
    qorlog_print(QORLOG_INFO, "n=%d %s {}", 5, "five");
    const std::string out = ::testing::internal::GetCapturedStdout();

    const auto lines = read_lines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        qorlog_test::shape_matches("[M DD DDDD DD:DD:DD:DDD] [ingestor] [info] n=5 five {}", lines[0]))
        << lines[0];
    // Captured output is no terminal, so the automatic colour mode adds no escape codes and both
    // sinks give the same text.
    EXPECT_EQ(out, lines[0] + "\n");
    EXPECT_EQ(spdlog::default_logger(), spdlog::get("ingestor"));
}

TEST_F(PlainLoggerTest, LogsOnlyTheSixLevelValues) {
    const std::string log = box_.path("plain.log");
    qorlog_init("lv", log.c_str(), "%l|%v");
    ::testing::internal::CaptureStdout();
    // 3 joins two level bits, and 0, 64 and 0xffffffff match no level, so four of the ten calls
    // write nothing.
    for (uint32_t level : {1u, 2u, 3u, 4u, 0u, 8u, 16u, 32u, 64u, 0xffffffffu}) {
        qorlog_print(level, "%u", level);
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_lines(log), (std::vector<std::string>{"error|1", "warning|2", "trace|4", "info|8",
                                                         "debug|16", "critical|32"}));
}

TEST_F(PlainLoggerTest, LevelComesFromZarnLogLevel) {
    // DEBUG drops only the trace line, while lower-case "warn" is not a known name and lets all
    // three through.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {nullptr, {"trace", "info", "warning"}}, {"WARN", {"warning"}}, {"DEBUG", {"info", "warning"}},
        {"warn", {"trace", "info", "warning"}},  {"OFF", {}},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value ? value : "unset");
        if (value) {
            ::setenv("ZARN_LOG_LEVEL", value, 1);
        } else {
            ::unsetenv("ZARN_LOG_LEVEL");
        }
        // A file for each case, since the sink appends and would keep the lines of the case
        // before.
        const std::string log = box_.path(std::string("env-") + (value ? value : "unset") + ".log");
        // The variable is read during init, so it has to be set before this call.
        qorlog_init("lv", log.c_str(), "%l");
        ::testing::internal::CaptureStdout();
        qorlog_print(QORLOG_TRACE, "t");
        qorlog_print(QORLOG_INFO, "i");
        qorlog_print(QORLOG_WARN, "w");
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(read_lines(log), expected);
        qorlog_uninit();
    }
}

TEST_F(PlainLoggerTest, CutsLongMessagesTo2047Characters) {
    const std::string log = box_.path("plain.log");
    qorlog_init("cut", log.c_str(), "%v");
    ::testing::internal::CaptureStdout();
    qorlog_print(QORLOG_ERROR, "%s", std::string(3000, 'm').c_str());
    ::testing::internal::GetCapturedStdout();
    // The 2048-byte buffer gives one byte to the terminating null, which leaves 2047 of the 3000
    // characters.
    EXPECT_EQ(read_lines(log), std::vector<std::string>{std::string(2047, 'm')});
}

TEST_F(PlainLoggerTest, PrintAfterUninitDoesNothing) {
    const std::string log = box_.path("plain.log");
    qorlog_init("gone", log.c_str(), "%v");
    qorlog_uninit();
    EXPECT_EQ(spdlog::get("gone"), nullptr);
    // Dropping the default logger leaves spdlog's default pointer null, and qorlog_print returns
    // on that.
    qorlog_print(QORLOG_ERROR, "after");
    EXPECT_TRUE(read_lines(log).empty());
}

TEST_F(PlainLoggerTest, SecondInitReplacesTheLogger) {
    qorlog_init("twice", box_.path("a.log").c_str(), "%v");
    EXPECT_NO_THROW(qorlog_init("twice", box_.path("b.log").c_str(), "%v"));
    ::testing::internal::CaptureStdout();
    qorlog_print(QORLOG_INFO, "second");
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(read_lines(box_.path("a.log")).empty());
    EXPECT_EQ(read_lines(box_.path("b.log")), std::vector<std::string>{"second"});
}

// A C caller cannot take an exception: the failure is told on stderr and
// the logger installed before stays, under its name.
TEST_F(PlainLoggerTest, UnopenableLogFileIsToldAndChangesNothing) {
    const std::string good = box_.path("good.log"), bad = box_.path("plain/x.log");
    // A regular file now stands where x.log needs a folder, so the open fails whatever rights the
    // test runs with.
    zarn::test::write_file(box_.path("plain"), "");
    qorlog_init("bad", bad.c_str(), nullptr);
    EXPECT_EQ(spdlog::get("bad"), nullptr);

    qorlog_init("good", good.c_str(), "%v");
    ::testing::internal::CaptureStderr();
    qorlog_init("bad", bad.c_str(), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("qorlog_init: no logger installed for \"" + bad + "\": "), std::string::npos) << err;
    EXPECT_EQ(spdlog::get("bad"), nullptr);
    EXPECT_EQ(spdlog::default_logger(), spdlog::get("good"));
    ::testing::internal::CaptureStdout();
    qorlog_print(QORLOG_INFO, "still here");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_lines(good), std::vector<std::string>{"still here"});
    qorlog_uninit(); // drops the logger of the name kept
    EXPECT_EQ(spdlog::get("good"), nullptr);
}

TEST_F(PlainLoggerTest, RotatesAt5MiBKeepingThreeOlderFiles) {
    const std::string log = box_.path("rot.log");
    qorlog_init("rot", log.c_str(), "%v");
    // 2048 bytes a line: 2560 lines fill a file exactly, so five rollovers.
    const std::string line(2047, 'r');
    {
        // About 26 MB also goes to the console sink, so it is sent to /dev/null instead of being
        // captured.
        qorlog_test::StdoutSilenced quiet;
        for (int i = 0; i < 2560 * 5 + 10; ++i) qorlog_print(QORLOG_INFO, "%s", line.c_str());
    }
    namespace fs = std::filesystem;
    using spdlog::sinks::rotating_file_sink_mt;
    EXPECT_EQ(fs::file_size(log), 10u * 2048u);
    for (int i = 1; i <= 3; ++i) {
        const std::string older = rotating_file_sink_mt::calc_filename(log, i);
        ASSERT_TRUE(fs::exists(older)) << older;
        EXPECT_EQ(fs::file_size(older), 5242880u);
    }
    // Five rotations made five full files; the two oldest were replaced by renames, not moved on
    // to a fourth name.
    EXPECT_FALSE(fs::exists(rotating_file_sink_mt::calc_filename(log, 4)));
    // Rotated under the lock that other processes writing the log share.
    EXPECT_TRUE(fs::exists(log + ".lock"));
}

// The stored name starts as "talvik"; a fresh process shows it.
TEST(PlainLoggerDeathTest, NoNameGivesTalvik) {
    // This style runs the test program again for the child, which therefore does not inherit a
    // name stored by an earlier test, as a plain fork would.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qorlog_init(nullptr, nullptr, "%n|%v");
            qorlog_print(QORLOG_INFO, "x");
            std::exit(spdlog::get("talvik") != nullptr ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}

} // namespace
