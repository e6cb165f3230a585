// Runs of a processing chain at once share one rotating log: two bursts of
// 32 runs over a log 3 KiB under its limit with four full older files keep
// every line of every run and all the history, within the limits.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run_fixture.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace cfrtest {
namespace {

constexpr std::uintmax_t kLimit = 5242880; // 5 MiB a file
constexpr int kOlderFiles = 5;
constexpr std::size_t kFillerLine = 128;

// The log's files by age: 0 the current one, i the i-th older one.
fs::path log_file_at(const fs::path& log, int i) {
    if (i == 0) return log;
    return log.parent_path() / ("cfr2volume." + std::to_string(i) + ".log");
}

// A line of history already in the log, 128 bytes with its newline.
std::string filler(int file, int n) {
    std::string line = "[earlier] filler " + std::to_string(file) + " " + std::to_string(n) + " ";
    line.resize(kFillerLine - 1, '.');
    return line;
}

// "[date] [cfr2volume] [level] host : text" without its date, or empty when
// the line is not of that shape.
std::string without_date(const std::string& line) {
    const std::size_t end = line.find("] [cfr2volume] [");
    if (line.empty() || line[0] != '[' || end == std::string::npos) return {};
    return line.substr(end + 2);
}

// Starts `count` runs of argv at once and waits for all of them; their exit
// statuses. posix_spawn copies nothing of this (large, sanitized) process,
// so the runs start within a few milliseconds, as a chain starts them.
std::vector<int> run_together(int count, const std::vector<std::string>& argv,
                              const std::map<std::string, std::string>& env) {
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("ASAN_") || entry.starts_with("UBSAN_") || entry.starts_with("LSAN_") ||
            entry.starts_with("PATH="))
            env_text.emplace_back(entry);
    }
    std::vector<char*> envp, args;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    for (const int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&quiet, fd, "/dev/null", O_RDWR, 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), envp.data()) == 0) pids.push_back(pid);
    }
    posix_spawn_file_actions_destroy(&quiet);
    std::vector<int> statuses;
    for (const pid_t pid : pids) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return statuses;
}

class SharedLogTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        set_setting("append_log", "true");
    }
};

TEST_F(SharedLogTest, ParallelRunsKeepEveryLineAndTheHistory) {
    constexpr int kBursts = 2, kRuns = 32;
    // The sample volume: three sweeps, six fields, some 3 KiB of lines.
    const std::vector<std::string> argv{build_env("CFR2VOLUME"), "-i", build_env("CFR_SAMPLE"), "-o", "-"};

    // What one run logs, from a run alone in a log of its own.
    const fs::path alone = root() / "alone";
    const run_result ref =
        cfr2volume({"-i", build_env("CFR_SAMPLE"), "-o", "-"}, {{"ZARN_LOG", alone.string()}});
    ASSERT_EQ(ref.status, 0) << ref.out << ref.err;
    const std::uintmax_t run_bytes = fs::file_size(alone / "cfr2volume.log");
    const auto ref_lines = zarn::test::read_lines((alone / "cfr2volume.log").string());
    ASSERT_GT(run_bytes, 3072u) << "a run's lines take the log over its limit";

    // Four full older files and a current one 3 KiB under the limit.
    std::map<std::string, int> want; // the lines the files must hold, and how often
    for (int i = 0; i <= 4; ++i) {
        const std::uintmax_t size = i == 0 ? kLimit - 3072 : kLimit;
        std::string text;
        text.reserve(size);
        for (int n = 0; text.size() < size; ++n) {
            const std::string line = filler(i, n);
            text += line + "\n";
            ++want[line];
        }
        write_file(log_file_at(log_file(), i), text);
    }
    for (const std::string& line : ref_lines) {
        ASSERT_FALSE(without_date(line).empty()) << line;
        want[without_date(line)] += kBursts * kRuns;
    }

    for (int b = 0; b < kBursts; ++b) {
        const std::vector<int> statuses = run_together(kRuns, argv, env());
        ASSERT_EQ(statuses.size(), static_cast<std::size_t>(kRuns));
        for (int r = 0; r < kRuns; ++r) EXPECT_EQ(statuses[r], 0) << "burst " << b << ", run " << r;
    }

    std::map<std::string, int> got;
    int files = 0;
    for (int i = 0; i <= kOlderFiles + 1; ++i) {
        const fs::path f = log_file_at(log_file(), i);
        if (!fs::exists(f)) continue;
        ++files;
        EXPECT_LE(i, kOlderFiles) << "five older files at most";
        EXPECT_LE(fs::file_size(f), kLimit + run_bytes)
            << f << ": over the limit by more than one run's lines";
        for (const std::string& line : zarn::test::read_lines(f.string()))
            ++got[line.starts_with("[earlier]") ? line : without_date(line)];
    }
    EXPECT_EQ(files, kOlderFiles + 1) << "one rotation";
    std::size_t missing = 0, extra = 0;
    int shown = 0; // a few of the lines in question
    for (const auto& [line, n] : want) {
        const auto it = got.find(line);
        const int have = it == got.end() ? 0 : it->second;
        if (have >= n) continue;
        missing += static_cast<std::size_t>(n - have);
        if (++shown <= 5) ADD_FAILURE() << "missing " << (n - have) << " of: " << line;
    }
    for (const auto& [line, n] : got) {
        const auto it = want.find(line);
        const int allowed = it == want.end() ? 0 : it->second;
        if (n <= allowed) continue;
        extra += static_cast<std::size_t>(n - allowed);
        if (++shown <= 10) ADD_FAILURE() << "not written by any run (torn?): " << line;
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(extra, 0u);
}

} // namespace
} // namespace cfrtest
