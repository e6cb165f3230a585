// Test support of libpolproc: a sandbox directory per test with the ZARN_*
// variables pointing into it, an environment scope, child processes with
// their output captured, files, and the system's python3 with numpy as an
// outside oracle.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace polproctest {

// A fresh directory; ZARN_ROOT, ZARN_CONFIG, ZARN_DATA, ZARN_TEMP, ZARN_LOG,
// ZARN_KEYS and ZARN_FLOCKS point into it (with a trailing slash) for the
// life of the object. Removed at the end.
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
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Sets (or, with a null value, removes) one variable and restores it.
class EnvScope {
public:
    EnvScope(const char* name, const char* value);
    ~EnvScope();
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool exists(const std::string& path);

struct RunResult {
    int status = 0; // wait status
    std::string out;
    std::string err;
    bool exited_ok() const;
};

// Runs body in a forked child (exit status 0 when it returns), capturing
// its standard output and error.
RunResult run_in_child(const std::function<void()>& body);
// Runs a program without a shell.
RunResult run_program(const std::vector<std::string>& argv);

// The system's python3 with numpy, or "" when it is missing.
std::string python_with_numpy();
// Runs python3 -c script with args; its standard output, split in lines.
// Fails the test when the script fails.
std::vector<std::string> python_lines(const std::string& script, const std::vector<std::string>& args = {});

// Where setlocale finds the locale name: "" when the system has it, else
// a directory under dir where localedef built it, for LOCPATH (to be set
// in a child only); nullopt when neither works.
std::optional<std::string> locale_path(const std::string& name, const std::string& dir);

} // namespace polproctest
