// The log file that processes share: no line lost or torn, each rotated
// file full, the limits kept, with many processes writing at once.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "shared_rotating_file_sink.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include "zarn/test/support.hpp"

namespace {

namespace fs = std::filesystem;
using qorlog::detail::shared_rotating_file_sink;
using zarn::test::read_file;
using zarn::test::read_lines;
using zarn::test::write_file;

constexpr std::size_t kMaxSize = 64 * 1024;
constexpr std::size_t kMaxFiles = 5;

std::string rotated(const std::string& log, std::size_t i) {
    return spdlog::sinks::rotating_file_sink_mt::calc_filename(log, i);
}

std::shared_ptr<spdlog::logger> file_logger(const std::string& log, std::size_t max_size = kMaxSize,
                                            std::size_t max_files = kMaxFiles) {
    auto sink = std::make_shared<shared_rotating_file_sink>(log, max_size, max_files);
    auto logger = std::make_shared<spdlog::logger>("sink-test", sink);
    logger->set_pattern("%v");
    return logger;
}

// "p<process> <line> " padded with the letter of the process to 100 bytes
// with its newline.
std::string line_of(int process, int line) {
    std::string text = "p" + std::to_string(process) + " " + std::to_string(line) + " ";
    text.resize(99, static_cast<char>('a' + process % 26));
    return text;
}

class SharedLogTest : public ::testing::Test {
protected:
    // Runs `processes` children that start together and each log `lines`
    // lines; expects every one to end well.
    void write_from_processes(int processes, int lines) const {
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < processes; ++p) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(gate[1]);
                char c;
                while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {}
                int status = 0;
                try {
                    const auto logger = file_logger(log_);
                    logger->set_error_handler([&status](const std::string&) { status = 3; });
                    for (int i = 0; i < lines; ++i) logger->info(line_of(p, i));
                } catch (...) {
                    status = 2;
                }
                ::_exit(status);
            }
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]); // all start now
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }

    // The log files from the oldest to the current one.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (std::size_t i = kMaxFiles + 1; i-- > 0;)
            if (fs::exists(rotated(log_, i))) out.push_back(rotated(log_, i));
        return out;
    }

    // For each process, the line numbers in the order the files hold them;
    // a line not of the shape of line_of() fails the test.
    std::map<int, std::vector<int>> lines_by_process() const {
        std::map<int, std::vector<int>> seen;
        for (const std::string& file : files()) {
            for (const std::string& text : read_lines(file)) {
                int p = -1, i = -1;
                if (std::sscanf(text.c_str(), "p%d %d", &p, &i) != 2 || text != line_of(p, i)) {
                    ADD_FAILURE() << "torn or foreign line in " << file << ": " << text;
                    continue;
                }
                seen[p].push_back(i);
            }
        }
        return seen;
    }

    zarn::test::TempDir dir_{"qorlog-sink-test"};
    std::string log_ = dir_.path("shared.log");
};

TEST_F(SharedLogTest, ManyProcessesWithinTheLimitsLoseNoLine) {
    // 240,000 bytes: three rotations of 64 KiB files, all kept.
    constexpr int kProcesses = 16, kLines = 150;
    write_from_processes(kProcesses, kLines);

    const auto seen = lines_by_process();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kProcesses));
    for (const auto& [p, got] : seen) {
        std::vector<int> all(kLines);
        for (int i = 0; i < kLines; ++i) all[i] = i;
        EXPECT_EQ(got, all) << "process " << p << ": every line once, in its order";
    }
    const auto names = files();
    EXPECT_EQ(names.size(), 4u) << "one rotation per file filled";
    // Lines that passed the size check together may take a file over its
    // limit by a line each.
    for (const std::string& f : names) EXPECT_LE(fs::file_size(f), kMaxSize + kProcesses * 100) << f;
    for (std::size_t k = 0; k + 1 < names.size(); ++k)
        EXPECT_GT(fs::file_size(names[k]), kMaxSize - kProcesses * 100) << names[k] << " rotated when full";
    EXPECT_TRUE(fs::exists(shared_rotating_file_sink::lock_path(log_)));
}

TEST_F(SharedLogTest, BeyondTheLimitsTheNewestFullFilesAreKept) {
    // 960,000 bytes: about fifteen rotations; five older files stay.
    constexpr int kProcesses = 32, kLines = 300;
    write_from_processes(kProcesses, kLines);

    const auto names = files();
    ASSERT_EQ(names.size(), kMaxFiles + 1);
    EXPECT_FALSE(fs::exists(rotated(log_, kMaxFiles + 1)));
    for (std::size_t k = 0; k + 1 < names.size(); ++k) {
        EXPECT_LE(fs::file_size(names[k]), kMaxSize + kProcesses * 100) << names[k];
        EXPECT_GT(fs::file_size(names[k]), kMaxSize - kProcesses * 100) << names[k] << " rotated when full";
    }
    // What is kept is the end of every process's lines, none missing.
    for (const auto& [p, got] : lines_by_process()) {
        ASSERT_FALSE(got.empty()) << p;
        for (std::size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(got[k], kLines - static_cast<int>(got.size() - k)) << "process " << p << " at " << k;
    }
}

TEST_F(SharedLogTest, AWriterWhoseFileWasRotatedFollowsThePath) {
    write_file(log_, std::string(kMaxSize - 50, 'x') + "\n");
    const auto first = file_logger(log_);
    const auto second = file_logger(log_);
    first->info("one");                // fits
    first->info(std::string(60, 'y')); // does not: rotates
    second->info("two");               // found full too, but already rotated
    first->info("three");
    EXPECT_EQ(read_file(rotated(log_, 1)), std::string(kMaxSize - 50, 'x') + "\none\n");
    EXPECT_EQ(read_lines(log_), (std::vector<std::string>{std::string(60, 'y'), "two", "three"}));
    EXPECT_FALSE(fs::exists(rotated(log_, 2))) << "rotated once";

    // A log removed under the writers is made again.
    fs::remove(log_);
    second->info("four");
    first->info("five");
    EXPECT_EQ(read_lines(log_), (std::vector<std::string>{"four", "five"}));
}

TEST_F(SharedLogTest, ARotationThatFailsLosesNoLine) {
    write_file(log_, std::string(kMaxSize - 10, 'x') + "\n");
    // The name of the first older file is taken by a folder that is not
    // empty: the rename fails.
    fs::create_directories(rotated(log_, 1) + "/in-the-way");
    const auto logger = file_logger(log_, kMaxSize, 1);
    logger->info("kept one");
    logger->info("kept two");
    const auto lines = read_lines(log_);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "kept one");
    EXPECT_EQ(lines[2], "kept two");
}

TEST_F(SharedLogTest, OpeningKeepsTheFileAndMakesItsFolder) {
    write_file(log_, "earlier\n");
    file_logger(log_)->info("later");
    EXPECT_EQ(read_lines(log_), (std::vector<std::string>{"earlier", "later"}));
    EXPECT_FALSE(fs::exists(rotated(log_, 1)));

    const std::string deep = dir_.path("a/b/deep.log");
    file_logger(deep)->info("there");
    EXPECT_EQ(read_file(deep), "there\n");

    write_file(dir_.path("plain"), "");
    EXPECT_THROW(file_logger(dir_.path("plain/sub/x.log")), spdlog::spdlog_ex);
    EXPECT_THROW(file_logger(log_, 0), spdlog::spdlog_ex);
}

} // namespace
