// Finding and running the outside programs: fork, descriptors set with
// dup2, execv of an argument vector. Nothing passes through a shell, so
// texts and paths that arrive on the queue reach the program unchanged.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "detail/programs.hpp"

namespace zarn::audio::detail {

namespace {

// Resolves an outside program to an absolute path and runs it to its end. program_path reads the
// program's row from setting_of: a nonempty environment setting wins, then the fixed default, then
// the PATH search for speech or ZARN_BIN for the others. An empty result means there is no usable
// path, and the caller must check for it before run_and_wait. That function forks, feeds the input
// through a pipe and collects the child, putting the signal state back before it returns.
struct Setting {
    const char* variable;
    const char* bin_name; // joined to ZARN_BIN, or nullptr
    const char* fixed;    // the default otherwise
};

Setting setting_of(Program p) {
    switch (p) {
    case Program::speech:
        return {"ZARN_FESTIVAL", nullptr, nullptr};
    case Program::player:
        return {"ZARN_PLAY", nullptr, "/usr/bin/play"};
    case Program::bell:
        return {"ZARN_QORXBELL", "qorxbell", nullptr};
    case Program::launcher:
        return {"ZARN_AUDIO_LAUNCHER", "audio", nullptr};
    }
    return {"", nullptr, nullptr};
}

// festival in the first absolute folder of PATH that has it.
std::string search_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // A missing colon makes end the string's size, so start passes it and the loop stops: for
    // "/a:/b" start takes 0, 3 and then 6.
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        // Empty and relative entries would depend on the current folder and are passed over:
        // "bin::/opt/x" tries only /opt/x.
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    // Returned without a check; if nothing is there, execv fails in the child, which exits with
    // 127.
    return "/usr/bin/" + std::string(name);
}

// A pipe may take only part of the text at once, hence the loop. The caller must have SIGPIPE
// ignored, so that a closed reader shows up as a failed write.
void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the program stopped reading
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

std::string program_path(Program program) {
    const Setting s = setting_of(program);
    const char* configured = std::getenv(s.variable);
    // A setting that is present but empty counts as unset.
    if (configured != nullptr && *configured != '\0') {
        if (configured[0] == '/') return configured;
        std::fprintf(stderr, "%s: not an absolute path: %s\n", s.variable, configured);
        return "";
    }
    if (s.fixed != nullptr) return s.fixed;
    // Only speech has neither a fixed default nor a name under ZARN_BIN.
    if (s.bin_name == nullptr) return search_path("festival");
    const char* bin = std::getenv("ZARN_BIN");
    if (bin == nullptr) {
        std::fprintf(stderr, "Environment variable '%s' not defined\n", "ZARN_BIN");
        return "";
    }
    // Joined as it stands, so ZARN_BIN has to end in a slash: "/opt/zarn/" gives
    // "/opt/zarn/audio". An empty ZARN_BIN leaves "audio", which the next check refuses.
    const std::string path = std::string(bin) + s.bin_name;
    if (path[0] != '/') {
        std::fprintf(stderr, "ZARN_BIN: not an absolute path: %s\n", bin);
        return "";
    }
    return path;
}

bool run_and_wait(const std::string& path, const std::vector<std::string>& argv, const RunOptions& options) {
    std::vector<char*> args;
    // The pointers refer to argv's own strings, which must outlive the fork; execv does not write
    // to them.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int input[2] = {-1, -1};
    // Close-on-exec keeps the write end out of the new program, which otherwise would hold its own
    // input open and never see its end. Failure returns before any signal state is changed.
    if (options.input != nullptr && ::pipe2(input, O_CLOEXEC) != 0) return false;

    // As system() does: the child is ours to collect, not the reaper's.
    struct sigaction ignore {
    }, old_int{}, old_quit{}, old_pipe{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);
    sigset_t chld, old_mask;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &chld, &old_mask);

    // Output still buffered here thus appears before the program's own.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Ignored signals and the blocked mask survive execv, so the child undoes the parent's
        // temporary changes before it becomes the new program.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(SIGINT, &old_int, nullptr);
        ::sigaction(SIGQUIT, &old_quit, nullptr);
        ::sigaction(SIGPIPE, &dfl, nullptr);
        ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        if (input[0] >= 0) ::dup2(input[0], STDIN_FILENO);
        if (options.quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, STDERR_FILENO);
        }
        ::execv(path.c_str(), args.data());
        ::_exit(127);
    }
    // With the parent's read end gone, a child that has died makes the write fail instead of
    // blocking on a full pipe.
    if (input[0] >= 0) ::close(input[0]);
    if (pid > 0 && input[1] >= 0) {
        // A program that ends without reading its input must not end the
        // server with SIGPIPE.
        ::sigaction(SIGPIPE, &ignore, &old_pipe);
        // The write end is closed straight after this and before waitpid; a program that reads to
        // the end of its input would otherwise never finish.
        write_all(input[1], *options.input);
        ::close(input[1]);
        ::sigaction(SIGPIPE, &old_pipe, nullptr);
    } else if (input[1] >= 0) {
        ::close(input[1]);
    }
    if (pid > 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    // Reports that the fork succeeded; the exit status is not kept.
    return pid > 0;
}

} // namespace zarn::audio::detail
