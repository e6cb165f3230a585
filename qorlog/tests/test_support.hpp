// Temporary directory and file helpers for the logger tests.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qorlog_test {

// Each test gets its own directory; ZARN_LOG and ZARN_TEMP point there and
// ZARN_LOG_LEVEL starts unset.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qorlog-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        ::setenv("ZARN_LOG", (dir_.string() + "/").c_str(), 1);
        ::setenv("ZARN_TEMP", (dir_.string() + "/").c_str(), 1);
        ::unsetenv("ZARN_LOG_LEVEL");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

// Sends standard output to /dev/null while it lives.
class StdoutSilenced {
public:
    StdoutSilenced() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);
        ::close(null_fd);
    }
    ~StdoutSilenced() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }
    StdoutSilenced(const StdoutSilenced&) = delete;
    StdoutSilenced& operator=(const StdoutSilenced&) = delete;

private:
    int saved_;
};

// Whether line has the shape of the default pattern's date: in shape, 'M'
// stands for an English month name and 'D' for a digit; everything else is
// literal. "[M DD DDDD DD:DD:DD:DDD] [prog] ..." matches
// "[March 05 2026 17:04:09:123] [prog] ...".
inline bool shape_matches(const std::string& shape, const std::string& line) {
    static const char* const months[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    std::size_t at = 0;
    for (char c : shape) {
        if (c == 'M') {
            bool found = false;
            for (const char* m : months) {
                const std::string month(m);
                if (line.compare(at, month.size(), month) == 0) {
                    at += month.size();
                    found = true;
                    break;
                }
            }
            if (!found) return false;
        } else if (c == 'D') {
            if (at >= line.size() || line[at] < '0' || line[at] > '9') return false;
            ++at;
        } else {
            if (at >= line.size() || line[at] != c) return false;
            ++at;
        }
    }
    return at == line.size();
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace qorlog_test
