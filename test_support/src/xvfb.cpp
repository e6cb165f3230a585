// Xvfb for tests: the server tells its display number through a pipe
// (-displayfd); its messages go to a file of its own, quoted when it fails.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/test/xvfb.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zarn/test/support.hpp"

namespace zarn::test {

namespace {

// Long enough for a loaded machine; the wait ends as soon as the server
// writes its number or dies.
constexpr int kStartTimeoutMs = 20000;

std::string last_lines(const std::string& text) {
    const std::size_t n = text.size();
    return n > 600 ? text.substr(n - 600) : text;
}

} // namespace

Xvfb::Xvfb(const XvfbOptions& options) : depth_(options.depth) {
    start(options);
}

Xvfb::~Xvfb() {
    stop();
}

void Xvfb::start(const XvfbOptions& options) {
    const std::string program = options.program.empty() ? std::string(ZARN_TEST_XVFB) : options.program;
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
        why_not_ = "Xvfb not found (" +
                   (program.empty() ? std::string("not found at configure time") : program) +
                   "); install the Debian package xvfb";
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        why_not_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // The server's own messages; read back only when it fails.
    char log_name[] = "/tmp/zarn-xvfb-log.XXXXXX";
    const int log_fd = ::mkostemp(log_name, O_CLOEXEC);
    if (log_fd >= 0) ::unlink(log_name);

    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x" +
                               std::to_string(options.depth);
    // -noreset: the server would otherwise reset when its last client
    // leaves, and refuse the next test's connection while it does.
    std::vector<std::string> argv = {program,     "-displayfd", std::to_string(fds[1]),
                                     "-nolisten", "tcp",        "-noreset",
                                     "-screen",   "0",          screen};
    argv.insert(argv.end(), options.extra.begin(), options.extra.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        why_not_ = std::string("fork: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        if (log_fd >= 0) ::close(log_fd);
        return;
    }
    if (pid == 0) {
        // Only the write end of the pipe and the log survive the exec.
        ::fcntl(fds[1], F_SETFD, 0);
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) ::dup2(in, STDIN_FILENO);
        if (log_fd >= 0) {
            ::dup2(log_fd, STDOUT_FILENO);
            ::dup2(log_fd, STDERR_FILENO);
        }
        // A session of its own, so that a terminal's signals meant for the
        // test do not reach it first.
        ::setsid();
        // A test that dies (a sanitizer's abort) takes its server along.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    pid_ = pid;

    std::string number;
    bool done = false;
    while (!done) {
        pollfd p = {fds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, kStartTimeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            why_not_ = "Xvfb gave no display number in time";
            break;
        }
        char c;
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') {
            done = n > 0;
            if (n <= 0) why_not_ = "Xvfb ended before it gave a display number";
            break;
        }
        number.push_back(c);
    }
    ::close(fds[0]);

    if (done && !number.empty() && number.find_first_not_of("0123456789") == std::string::npos) {
        number_ = std::stoi(number);
        display_ = ":" + number;
    } else {
        if (why_not_.empty()) why_not_ = "Xvfb gave an unreadable display number \"" + number + "\"";
        stop();
        if (log_fd >= 0) {
            std::string log;
            char buf[4096];
            ::lseek(log_fd, 0, SEEK_SET);
            for (ssize_t n; (n = ::read(log_fd, buf, sizeof buf)) > 0;)
                log.append(buf, static_cast<std::size_t>(n));
            if (!log.empty()) why_not_ += "; it said: " + last_lines(log);
        }
    }
    if (log_fd >= 0) ::close(log_fd);
}

void Xvfb::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    display_.clear();
    number_ = -1;
}

} // namespace zarn::test
