// Test support: a temporary directory per test with the ZARN_* variables
// pointing into it, child processes with captured output, and a settable
// clock.
#pragma once

#include <functional>
#include <string>
#include <sys/time.h>
#include <vector>

#include <gtest/gtest.h>

namespace usertest {

// A fresh directory; ZARN_ROOT, ZARN_CONFIG, ZARN_TEMP, ZARN_KEYS and
// ZARN_FLOCKS point into it (with a trailing slash). Removed at the end.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

class SandboxTest : public ::testing::Test {
protected:
    Sandbox box_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool exists(const std::string& path);

// Runs body in a forked child with its standard error stream captured; the
// child ends with status 0 when body returns.
struct ChildResult {
    int status = 0;  // wait status
    std::string err; // what the child wrote to stderr
};
ChildResult run_in_child(const std::function<void()>& body);

// Runs a program (no shell) and returns its standard output; status gets
// the wait status.
std::string run_program(const std::vector<std::string>& argv, int* status = nullptr);

// An environment variable's value, empty when unset.
std::string env(const char* name);

// Runs python3 -c script (the interpreter found at configure time).
std::vector<std::string> python_lines(const std::string& script);

// The clock the library reads through gettimeofday: the real one unless a
// time is set.
namespace fake_clock {
void set(long sec, long usec);
void clear();
} // namespace fake_clock

// Sets TZ for the life of the object and restores it.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone);
    ~ZoneScope();

private:
    std::string old_;
    bool had_;
};

} // namespace usertest
