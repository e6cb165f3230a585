// Tests of qorlog_stream: line assembly, levels, pattern, sinks, log files.
#include "qorlog_stream.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "fake_hostname.hpp"
#include "simple_logger.hpp"
#include "logger_test_helpers.hpp"

namespace {

using zarn::test::read_file;
using zarn::test::read_lines;
using zarn::test::write_file;

// The host name and its " : " come out of %v, as in "info|radarhost : one", so the stream puts
// them into the message text and no pattern can remove them.
constexpr const char* kShortPattern = "%l|%v";

class StreamTest : public zarn::test::SandboxTest {
protected:
    void SetUp() override { g_fake_hostname = "radarhost"; }
    // The host name test leaves this pointer aimed at a string local to its body, so it is cleared
    // before a later test could read freed memory.
    void TearDown() override { g_fake_hostname = nullptr; }
    // A file-only stream with a pattern that is easy to compare.
    std::unique_ptr<qorlog_stream> file_stream(const std::string& name = "test.log") {
        auto s = std::make_unique<qorlog_stream>("/opt/bin/tester");
        // No log path is set yet, so the stream still holds its console logger after this call;
        // set_log_file() below is what brings in the file-only one.
        s->set_sink_off(SINK_CONSOLE);
        s->set_format(kShortPattern);
        // The pattern is set first, so the file is opened with it in place. The first open by a
        // stream truncates, which lets loops reuse one file name.
        s->set_log_file(box_.path(name), false);
        return s;
    }
};

// One script for a fresh stream, and the entire content the log file must have once that stream is
// gone.
struct AssemblyCase {
    const char* name;
    std::function<void(qorlog_stream&)> write;
    std::vector<std::string> expected;
};

TEST_F(StreamTest, AssemblesOneLinePerNewline) {
    // A newline uses up the pending level, and text that meets a newline with no level pending is
    // dropped. The braces case gives its length because of the NUL inside: 17 characters of
    // "info|radarhost : ", 7 up to the CR, the NUL and the z make 26.
    const std::vector<AssemblyCase> cases = {
        {"no selector, neither line",
         [](qorlog_stream& s) {
             s << "one\n"
               << "two\n";
         },
         {}},
        {"selector counts for one line only",
         [](qorlog_stream& s) {
             // The first newline spends the info level on "one", so "two" reaches its own newline
             // with no level and is dropped.
             s.info() << "one\n"
                      << "two\n";
         },
         {"info|radarhost : one"}},
        {"last of two selectors counts",
         [](qorlog_stream& s) {
             // Nothing is written between the selectors, so error() simply replaces the pending
             // info level.
             s.info();
             s.error() << "x" << std::endl;
         },
         {"error|radarhost : x"}},
        {"runs are joined, later line discarded",
         [](qorlog_stream& s) {
             // "a" and "b" wait in the buffer until the newline and come out as "ab"; "c" follows
             // after the level is spent.
             s.info() << "a"
                      << "b\nc\n";
         },
         {"info|radarhost : ab"}},
        {"empty line keeps the level",
         [](qorlog_stream& s) { s.warn() << '\n'
                                         << std::endl
                                         << "next\n"; },
         {"warning|radarhost : next"}},
        {"braces, CR and NUL stay text",
         [](qorlog_stream& s) { s.info() << "{} {0}\r" << '\0' << "z\n"; },
         {std::string("info|radarhost : {} {0}\r\0z", 26)}},
        {"numbers through the stream",
         [](qorlog_stream& s) { s.debug() << 42 << ' ' << 1.5 << std::endl; },
         {"debug|radarhost : 42 1.5"}},
        {"every selector",
         [](qorlog_stream& s) {
             // The names in the file are spdlog's, so warn() shows up as "warning" and crit() as
             // "critical".
             s.error() << "e\n";
             s.warn() << "w\n";
             s.trace() << "t\n";
             s.info() << "i\n";
             s.debug() << "d\n";
             s.crit() << "c\n";
         },
         {"error|radarhost : e", "warning|radarhost : w", "trace|radarhost : t", "info|radarhost : i",
          "debug|radarhost : d", "critical|radarhost : c"}},
        {"flush emits nothing, unfinished text is lost",
         [](qorlog_stream& s) { s.info() << "pending" << std::flush; },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The stream is destroyed before the file is read, so the flush case also proves that
            // the destructor does not write out unfinished text.
            auto s = file_stream();
            c.write(*s);
        }
        EXPECT_EQ(read_lines(box_.path("test.log")), c.expected);
    }
}

TEST_F(StreamTest, PendingLevelOtherThanTheSixDiscardsTheLine) {
    // The stream offers selectors for the six levels alone, so the buffer is driven directly to
    // give it other values.
    qorlog_outbuf buf("prog");
    buf.set_sink_off(SINK_CONSOLE);
    buf.set_format(kShortPattern);
    buf.set_log_file(box_.path("test.log"), false);
    for (int level : {0, 3, 64, -1}) {
        buf.set_logger_level(static_cast<log_level>(level));
        // The length 8 counts the newline, which is what ends the line and triggers the discard.
        buf.sputn("dropped\n", 8);
    }
    buf.set_logger_level(QORLOG_INFO);
    buf.sputn("kept\n", 5);
    // An exact match shows that the four dropped lines left no text in the buffer to run into
    // "kept". The buffer is still alive here, so a finished line must reach the file without
    // waiting for destruction.
    EXPECT_EQ(read_lines(box_.path("test.log")), std::vector<std::string>{"info|radarhost : kept"});
}

TEST_F(StreamTest, DefaultPatternNamesLoggerAfterProgram) {
    {
        qorlog_stream s("/usr/local/bin/cfr2volume");
        s.set_sink_off(SINK_CONSOLE);
        s.set_log_file(box_.path("test.log"), false);
        s.info() << "hello world" << std::endl;
    }
    const auto lines = read_lines(box_.path("test.log"));
    ASSERT_EQ(lines.size(), 1u);
    // The date depends on the clock, so only its shape is checked. The rest must match character
    // by character, with nothing left over at the end of the line.
    EXPECT_TRUE(qorlog_test::shape_matches(
        "[M DD DDDD DD:DD:DD:DDD] [cfr2volume] [info] radarhost : hello world", lines[0]))
        << lines[0];
}

// A name without a slash is taken whole, one that ends in a slash gives an empty name, and dots
// have no special meaning.
TEST_F(StreamTest, LoggerNameIsTheTextBehindTheLastSlash) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/b/prog", "prog"}, {"prog", "prog"}, {"dir/", ""}, {"./x.y", "x.y"}};
    for (const auto& [arg, name] : cases) {
        SCOPED_TRACE(arg);
        qorlog_stream s(arg);
        EXPECT_EQ(s.get_logger()->name(), name);
    }
}

TEST_F(StreamTest, HostNameIsCutTo39CharactersAndKeptWhole) {
    // The cut at 39 falls right after ".org", and the dots before it survive: a domain is not
    // stripped. The cases of 39 and 40 characters test both sides of the limit.
    const std::string long_name = "a.very-long-host-name.radar.example.org.with.more"; // 49
    const std::vector<std::pair<std::string, std::string>> cases = {
        {long_name, long_name.substr(0, 39)},
        {"node7.site.example", "node7.site.example"},
        {std::string(39, 'h'), std::string(39, 'h')},
        {std::string(40, 'h'), std::string(39, 'h')},
    };
    for (const auto& [given, kept] : cases) {
        SCOPED_TRACE(given);
        // Only the pointer is stored, so the string must outlive the stream's use of it; it is set
        // before the stream is made, because the name is expected to be known from then on.
        g_fake_hostname = given.c_str();
        qorlog_stream s("prog");
        EXPECT_EQ(s.get_hostname(), kept);
    }
}

struct EnvCase {
    const char* value; // null: unset
    // In the order of the calls in the test, not in order of severity.
    std::vector<std::string> levels_logged;
};

// Only the exact upper-case names restrict the output. Lower case, a trailing space, an empty
// value and "TRACE" all let every level through, as if the variable were unset.
TEST_F(StreamTest, LevelComesFromZarnLogLevel) {
    const std::vector<std::string> all = {"error", "warning", "trace", "info", "debug", "critical"};
    const std::vector<EnvCase> cases = {
        {nullptr, all},
        {"DEBUG", {"error", "warning", "info", "debug", "critical"}},
        {"INFO", {"error", "warning", "info", "critical"}},
        {"WARN", {"error", "warning", "critical"}},
        {"ERROR", {"error", "critical"}},
        {"CRIT", {"critical"}},
        {"OFF", {}},
        {"info", all},
        {"TRACE", all},
        {"INFO ", all},
        {"", all},
    };
    for (const auto& c : cases) {
        // The quotes make an empty value or a trailing space visible in a failure message.
        SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : "unset");
        if (c.value) {
            ::setenv("ZARN_LOG_LEVEL", c.value, 1);
        } else {
            ::unsetenv("ZARN_LOG_LEVEL");
        }
        {
            // The variable has to be set before this point, since the level is read when a logger
            // is built.
            auto s = file_stream();
            s->error() << "x\n";
            s->warn() << "x\n";
            s->trace() << "x\n";
            s->info() << "x\n";
            s->debug() << "x\n";
            s->crit() << "x\n";
        }
        std::vector<std::string> logged;
        // Keeps what stands before the bar of the pattern: "error|radarhost : x" becomes "error".
        for (const auto& l : read_lines(box_.path("test.log"))) logged.push_back(l.substr(0, l.find('|')));
        EXPECT_EQ(logged, c.levels_logged);
    }
}

TEST_F(StreamTest, LevelIsReadAgainAtEveryRebuild) {
    auto s = file_stream();
    s->debug() << "before\n";
    ::setenv("ZARN_LOG_LEVEL", "ERROR", 1);
    // Changing the environment alone has no effect on a logger that is already built.
    s->debug() << "still debug\n";
    // The pattern is the same as before, so this also shows that set_format() rebuilds without
    // comparing.
    s->set_format(kShortPattern);
    s->debug() << "dropped\n";
    s->error() << "kept\n";
    EXPECT_EQ(read_lines(box_.path("test.log")),
              (std::vector<std::string>{"debug|radarhost : before", "debug|radarhost : still debug",
                                        "error|radarhost : kept"}));
}

TEST_F(StreamTest, ConsoleSinkWritesToStandardOutput) {
    qorlog_stream s("prog");
    ::testing::internal::CaptureStdout();
    s.warn() << "on the console" << std::endl;
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The search begins behind the date, which differs from run to run.
    EXPECT_NE(out.find("] [prog] [warning] radarhost : on the console\n"), std::string::npos) << out;
    ASSERT_EQ(s.get_logger()->sinks().size(), 1u);
}

TEST_F(StreamTest, SinkSettersReturnWhetherTheyRebuilt) {
    qorlog_stream s("prog");
    const auto console_logger = s.get_logger();

    // The setters return 1 when they refuse and leave the logger alone, here for want of a path
    // and below for sink values out of range.
    EXPECT_EQ(s.set_sink_on(SINK_FILE), 1); // no path yet
    EXPECT_EQ(s.get_logger(), console_logger);
    EXPECT_EQ(s.set_sink_on(static_cast<outbuf_sink>(7)), 1);
    EXPECT_EQ(s.set_sink_off(static_cast<outbuf_sink>(-1)), 1);
    EXPECT_EQ(s.get_logger(), console_logger);

    // Console off with no buildable file sink: the console logger stays.
    EXPECT_EQ(s.set_sink_off(SINK_CONSOLE), 0);
    EXPECT_EQ(s.get_logger(), console_logger);
    EXPECT_TRUE(s.is_any_sink_enabled());

    EXPECT_EQ(s.set_sink_on(SINK_CONSOLE), 0);
    EXPECT_EQ(s.set_log_file(box_.path("test.log"), false), 0);
    const auto sinks = s.get_logger()->sinks();
    ASSERT_EQ(sinks.size(), 2u);
    // The file sink comes before the console sink in the list, and its type shows that false
    // selected the plain file.
    EXPECT_NE(std::dynamic_pointer_cast<spdlog::sinks::basic_file_sink_mt>(sinks[0]), nullptr);

    EXPECT_EQ(s.set_sink_off(SINK_FILE), 0);
    EXPECT_EQ(s.get_logger()->sinks().size(), 1u);
    // This time the file sink has been switched off explicitly too, so nothing stays enabled.
    EXPECT_EQ(s.set_sink_off(SINK_CONSOLE), 0);
    EXPECT_FALSE(s.is_any_sink_enabled());
}

TEST_F(StreamTest, RebuildDropsRegisteredLoggerOfTheSameName) {
    // stdout_color_mt() enters the logger in spdlog's global registry. Holding it here keeps it
    // alive after it is dropped there, so its address cannot be reused and the last comparison
    // means something.
    auto other = spdlog::stdout_color_mt("prog");
    ASSERT_NE(spdlog::get("prog"), nullptr);
    qorlog_stream s("prog");
    EXPECT_NE(spdlog::get("prog"), nullptr); // the first build holds no logger yet
    s.set_format("%v");
    EXPECT_EQ(spdlog::get("prog"), nullptr);
    EXPECT_NE(s.get_logger(), other);
}

TEST_F(StreamTest, OldLoggerLivesWhileACallerHoldsIt) {
    auto s = file_stream();
    const auto old = s->get_logger();
    s->set_format("%v");
    ASSERT_NE(s->get_logger(), old);
    // This bypasses the stream, so the line has no host name, and it still carries the old pattern
    // although the stream has moved on to "%v".
    old->info("through the old logger");
    EXPECT_EQ(read_lines(box_.path("test.log")).back(), "info|through the old logger");
}

TEST_F(StreamTest, RebuildKeepsLinesAlreadyWrittenToThePlainFile) {
    write_file(box_.path("test.log"), "left from an earlier run\n");
    write_file(box_.path("other.log"), "left from an earlier run\n");
    {
        auto s = file_stream(); // first open truncates
        s->info() << "one\n";
        // Each rebuild opens the file again, and from now on that must append, or "one" would be
        // lost.
        s->set_format("%v");
        s->info() << "two\n";
        s->set_sink_on(SINK_CONSOLE);
        s->set_sink_off(SINK_CONSOLE);
        s->info() << "three\n";
        s->set_log_file(box_.path("test.log"), false);
        s->info() << "four\n";
        s->set_log_file(box_.path("other.log"), false); // a new path truncates
        s->info() << "elsewhere\n";
        // Going back to the first path appends as well, so the stream must remember each path it
        // has opened and not just the latest.
        s->set_log_file(box_.path("test.log"), false);
        s->info() << "five\n";
    }
    EXPECT_EQ(read_lines(box_.path("test.log")),
              (std::vector<std::string>{"info|radarhost : one", "radarhost : two", "radarhost : three",
                                        "radarhost : four", "radarhost : five"}));
    EXPECT_EQ(read_lines(box_.path("other.log")), std::vector<std::string>{"radarhost : elsewhere"});

    // A new stream is a first open again.
    { auto s = file_stream(); }
    EXPECT_EQ(read_file(box_.path("test.log")), "");
}

TEST_F(StreamTest, RotatingFileAppendsAndKeepsFiveOlderFiles) {
    const std::string log = box_.path("rot.log");
    write_file(log, "earlier\n");
    qorlog_stream s("prog");
    s.set_sink_off(SINK_CONSOLE);
    s.set_format("%v");
    s.set_log_file(log, true);
    const auto sinks = s.get_logger()->sinks();
    ASSERT_EQ(sinks.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<spdlog::sinks::basic_file_sink_mt>(sinks[0]), nullptr)
        << "the rotating sink, not the plain one";
    s.info() << "appended\n";
    EXPECT_EQ(read_lines(log), (std::vector<std::string>{"earlier", "radarhost : appended"}));

    // 1 MiB lines: four fit in 5 MiB, so 32 lines roll over seven times.
    const std::string big(1 << 20, 'x');
    // With host prefix and newline a line has 1,048,589 bytes, so a fifth would bring a file to
    // 5,242,945, above the limit of 5,242,880.
    for (int i = 0; i < 32; ++i) s.info() << big << '\n';

    namespace fs = std::filesystem;
    EXPECT_LE(fs::file_size(log), 5242880u);
    for (int i = 1; i <= 5; ++i) {
        const std::string older = spdlog::sinks::rotating_file_sink_mt::calc_filename(log, i);
        ASSERT_TRUE(fs::exists(older)) << older;
        EXPECT_LE(fs::file_size(older), 5242880u);
        // Four lines make 4,194,356 bytes, just over 4 MiB, so a file rolled over too early would
        // fail here.
        EXPECT_GT(fs::file_size(older), 4u << 20);
    }
    // Seven rollovers leave eight files' worth of lines; the current file and five older ones
    // stay, and the two oldest are gone.
    EXPECT_FALSE(fs::exists(spdlog::sinks::rotating_file_sink_mt::calc_filename(log, 6)));
    // Rotated under the lock that other processes writing the log share.
    EXPECT_TRUE(fs::exists(log + ".lock"));
}

TEST_F(StreamTest, UnopenableLogFileThrowsAndKeepsTheLoggerInUse) {
    write_file(box_.path("plain"), "");
    auto s = file_stream();
    const auto before = s->get_logger();
    // "plain" is a regular file, so no folder can be made beneath it and the open has to fail.
    EXPECT_THROW(s->set_log_file(box_.path("plain/sub/x.log"), false), spdlog::spdlog_ex);
    EXPECT_EQ(s->get_logger(), before);
    s->info() << "still here\n";
    EXPECT_EQ(read_lines(box_.path("test.log")).back(), "info|radarhost : still here");
}

TEST(SimpleLoggerStorage, IsNullAtLoad) {
    // No test in this file calls getInstance(), so the pointer must be null without any set-up.
    EXPECT_EQ(ostrane::rs::wr::log::SimpleLogger::self, nullptr);
}

} // namespace
