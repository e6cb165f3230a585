// Test support of libpolproc.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "test_support.hpp"

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace polproctest {

namespace {

// Gives tests a private environment and child processes whose output is captured. Running a
// program, the Python scripts and the locale trials all go through one fork routine, which reads
// both output pipes to their end and then reaps the child. The sandbox and the environment scope
// change variables of the test process itself, so children forked meanwhile inherit them.
// Overlapping scopes on the same variable must end in reverse order, or an older value overwrites
// a newer one.
const char* const kZarnVariables[] = {"ZARN_ROOT", "ZARN_CONFIG", "ZARN_DATA",  "ZARN_TEMP",
                                      "ZARN_LOG",  "ZARN_KEYS",   "ZARN_FLOCKS"};

// Reads both pipes to their end, whichever has data.
void drain(std::array<int, 2> fds, std::array<std::string*, 2> to) {
    std::array<bool, 2> open{true, true};
    char buf[4096];
    // Both pipes are polled together: reading one to its end first could hang, with the child
    // blocked on the other, full pipe.
    while (open[0] || open[1]) {
        pollfd p[2];
        int n = 0;
        // Maps a poll slot back to its pipe: once pipe 0 is closed, slot 0 holds pipe 1 and
        // which[0] is 1.
        int which[2];
        for (int k = 0; k < 2; ++k) {
            if (!open[k]) continue;
            p[n] = pollfd{fds[k], POLLIN, 0};
            which[n++] = k;
        }
        if (::poll(p, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int m = 0; m < n; ++m) {
            // A hang-up can be reported without POLLIN, so any event leads to a read, which then
            // returns 0.
            if (p[m].revents == 0) continue;
            const ssize_t got = ::read(p[m].fd, buf, sizeof buf);
            if (got > 0) {
                to[which[m]]->append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                open[which[m]] = false;
            }
        }
    }
}

// Forks; the child runs body with stdout and stderr on pipes.
RunResult run_forked(const std::function<void()>& body) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    // Text still buffered here would be copied into the child, whose own flush would put it in the
    // captured output.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
        body();
        // _exit neither flushes stdio nor runs exit handlers, so buffered output has to go out
        // first.
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    RunResult r;
    // Draining precedes waitpid, since a child with more output than a pipe holds cannot exit
    // until it is read.
    drain({out[0], err[0]}, {&r.out, &r.err});
    ::close(out[0]);
    ::close(err[0]);
    while (::waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {}
    return r;
}

} // namespace

bool RunResult::exited_ok() const {
    // WEXITSTATUS has a meaning only after a normal exit; death by a signal counts as not ok.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Sandbox::Sandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/polproc_test.XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    for (const char* name : kZarnVariables) {
        const char* old = std::getenv(name);
        // A set variable is saved behind a "=", so one set to nothing ("=") differs from an unset
        // one (""). The destructor skips that character.
        saved_.emplace_back(name, old != nullptr ? std::string(1, '=') + old : std::string());
        ::setenv(name, (dir_ + "/").c_str(), 1);
    }
}

Sandbox::~Sandbox() {
    for (const auto& [name, old] : saved_) {
        if (old.empty()) {
            ::unsetenv(name.c_str());
        } else {
            ::setenv(name.c_str(), old.c_str() + 1, 1);
        }
    }
    std::error_code ec;
    // With an error code, a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

EnvScope::EnvScope(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied before the change below, which may invalidate getenv's pointer.
    if (had_) old_ = old;
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

EnvScope::~EnvScope() {
    if (had_) {
        ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened gives "", the same as an empty one.
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

RunResult run_in_child(const std::function<void()>& body) {
    return run_forked(body);
}

RunResult run_program(const std::vector<std::string>& argv) {
    return run_forked([&] {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execv needs the closing null and does not search PATH, so argv[0] must be a path. It
        // returns only on failure, which becomes exit status 127.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    });
}

std::string python_with_numpy() {
    // Python is tried once per process and the answer kept.
    static const std::string found = [] {
        const std::string python = POLPROC_PYTHON3;
        if (python.empty() || !exists(python)) return std::string();
        return run_program({python, "-c", "import numpy"}).exited_ok() ? python : std::string();
    }();
    return found;
}

std::vector<std::string> python_lines(const std::string& script, const std::vector<std::string>& args) {
    const std::string python = python_with_numpy();
    if (python.empty()) {
        ADD_FAILURE() << "no python3 with numpy (packages python3-numpy, python3-netcdf4)";
        return {};
    }
    std::vector<std::string> argv{python, "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = run_program(argv);
    // A failed script is recorded without stopping, and the lines it did print are still returned.
    EXPECT_TRUE(r.exited_ok()) << "python3 failed: " << r.err << "\n" << script;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::optional<std::string> locale_path(const std::string& name, const std::string& dir) {
    const auto usable = [&name](const std::string& path) {
        // Tried in a child, so neither LOCPATH nor the locale of the test process changes.
        return run_in_child([&] {
                   if (!path.empty()) ::setenv("LOCPATH", path.c_str(), 1);
                   if (std::setlocale(LC_ALL, name.c_str()) == nullptr) ::_exit(1);
               })
            .exited_ok();
    };
    if (usable("")) return std::string();
    // "de_DE.UTF-8": source "de_DE", character map "UTF-8".
    const std::size_t dot = name.find('.');
    const std::string source = name.substr(0, dot);
    const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
    const std::string built = dir + "/locales";
    std::filesystem::create_directories(built);
    // The exit status of localedef is not consulted; the trial that follows decides.
    run_program({POLPROC_LOCALEDEF, "-c", "-i", source, "-f", charmap, built + "/" + name});
    if (usable(built)) return built;
    return std::nullopt;
}

} // namespace polproctest
