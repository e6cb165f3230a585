// What the logger tests add to the shared test support (zarn/test/support.hpp):
// standard output silenced, and the shape of a log line's date.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "zarn/test/support.hpp"

namespace qorlog_test {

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

} // namespace qorlog_test
