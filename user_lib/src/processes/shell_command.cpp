// Running a command with a watcher process: the command in one child, the
// caller's watcher in a second child that is killed when the command ends.
// qor_system_int hands its text to the shell; qor_spawn_argv runs a program
// with an argument vector and no shell, for commands that carry outside text.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "message_codes.h"
#include "qor_files.h"

namespace {

constexpr int kExecFailed = 127;

// SIGINT and SIGQUIT ignored and SIGCHLD blocked while the command runs,
// as the shell's system() does.
class SignalSettings {
public:
    bool save_and_set() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        if (::sigaction(SIGINT, &ignore, &old_int_) != 0) return false;
        have_int_ = true;
        if (::sigaction(SIGQUIT, &ignore, &old_quit_) != 0) return false;
        have_quit_ = true;
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        if (::sigprocmask(SIG_BLOCK, &chld, &old_mask_) != 0) return false;
        have_mask_ = true;
        return true;
    }
    void restore() {
        if (have_int_) ::sigaction(SIGINT, &old_int_, nullptr);
        if (have_quit_) ::sigaction(SIGQUIT, &old_quit_, nullptr);
        if (have_mask_) ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
        have_int_ = have_quit_ = have_mask_ = false;
    }

private:
    struct sigaction old_int_ {};
    struct sigaction old_quit_ {};
    sigset_t old_mask_{};
    bool have_int_ = false;
    bool have_quit_ = false;
    bool have_mask_ = false;
};

pid_t wait_for(pid_t pid, int* status) {
    for (;;) {
        const pid_t rc = ::waitpid(pid, status, 0);
        if (rc >= 0 || errno != EINTR) return rc;
    }
}

// Forks the command (exec_child runs in the child and must not return) and
// the watcher; returns the command's wait status or -1.
template <class Exec>
int run_watched(Exec exec_child, qor_watcher watcher) {
    SignalSettings settings;
    if (!settings.save_and_set()) {
        settings.restore();
        return -1;
    }
    // Nothing buffered may be written twice by the children.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        settings.restore();
        return -1;
    }
    if (pid == 0) {
        settings.restore();
        exec_child();
        ::_exit(kExecFailed);
    }
    pid_t watcher_pid = -1;
    if (watcher != nullptr) {
        watcher_pid = ::fork();
        if (watcher_pid < 0) {
            qor_signal(errno_to_message(errno));
        } else if (watcher_pid == 0) {
            settings.restore();
            watcher(pid);
            std::fflush(nullptr);
            ::_exit(0);
        }
    }
    int status = 0;
    const pid_t waited = wait_for(pid, &status);
    if (watcher_pid > 0) {
        ::kill(watcher_pid, SIGKILL);
        wait_for(watcher_pid, nullptr);
    }
    settings.restore();
    return waited == pid ? status : -1;
}

} // namespace

extern "C" int qor_system_int(const char* command, qor_watcher watcher) noexcept {
    if (command == nullptr) return 1;
    return run_watched([&] { ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr)); },
                       watcher);
}

extern "C" int qor_spawn_argv(const char* const* argv, qor_watcher watcher) noexcept {
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') {
        errno = EINVAL;
        return -1;
    }
    return run_watched([&] { ::execvp(argv[0], const_cast<char* const*>(argv)); }, watcher);
}
