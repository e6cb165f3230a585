// Starting programs (plain, with a vector, with pipes, as a daemon), and
// ending and probing processes. A child that cannot run its program
// reports the failure and ends with status 1 without running the host
// program's exit handlers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "qor_process.h"

#include <cstdint>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "detail/messages.hpp"
#include "qor_ipc.h"

namespace {

namespace msg = zarn::user::msg;

constexpr int kMaxPipeArgs = 12;
constexpr int kDaemonWaitStepUs = 20000;
constexpr int kDaemonWaitSteps = 250; // 5 s

// Called right after a failed exec, while errno still holds its error. The parent already has its
// result from the fork, so a missing program shows up in this report and in status 1, not in a
// return value.
[[noreturn]] void exec_failed(const char* path) {
    qor_signal(errno_to_message_va(errno, 1, "%s", path));
    std::fflush(nullptr);
    ::_exit(1);
}

message_code os_code(const char* modifier) {
    return errno_to_message_va(errno, 1, "%s", modifier);
}

// The daemon half of qor_daemon_init; the parent half ends as told.
message_code daemonize(bool parent_exits_plainly) {
    std::fflush(nullptr);
    // setsid() fails in a process group leader. A freshly forked child is never one, so the daemon
    // half can always start its own session.
    const pid_t pid = ::fork();
    if (pid < 0) return errno_to_message(errno);
    if (pid > 0) {
        // With true the caller itself goes away and its exit handlers run. With false the leaving
        // process is only a copy made by qor_fork_daemon, and the handlers would run there while
        // the host program is still alive.
        if (parent_exits_plainly) std::exit(0);
        ::_exit(0);
    }
    ::setsid();
    if (::chdir("/") != 0) {
        // Staying where we are is harmless.
    }
    ::umask(0);
    const int top = qor_open_max();
    // close_range() includes its last number, hence top - 1: a limit of 1024 closes 0 to 1023, the
    // standard streams among them.
    if (top > 0) ::close_range(0, static_cast<unsigned>(top - 1), 0);
    // open() hands out the lowest free number, so these calls must give 0, 1 and 2. Another result
    // means that open() failed or a low descriptor stayed open, and the daemon start is refused.
    for (int want = 0; want < 3; ++want) {
        if (::open("/dev/null", O_RDWR) != want) return msg::kNoDaemonStdio;
    }
    return MESSAGE_SUCCESS;
}

} // namespace

// A null arg ends execl's list early, so the program then gets only its path as argv[0]. *pid is
// written only when the fork succeeded.
extern "C" message_code qor_fork_process(pid_t* pid, const char* path, const char* arg) noexcept {
    if (pid == nullptr || path == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "qor_fork_process()");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return os_code("qor_fork_process()");
    if (child == 0) {
        ::execl(path, path, arg, static_cast<char*>(nullptr));
        exec_failed(path);
    }
    *pid = child;
    return MESSAGE_SUCCESS;
}

extern "C" pid_t qor_fork_execv(const char* path, char* const argv[], message_code* code) noexcept {
    message_code ignored = 0;
    if (code == nullptr) code = &ignored;
    if (path == nullptr || argv == nullptr) {
        *code = errno_to_message_va(EINVAL, 1, "%s", "qor_fork_execv()");
        return -1;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        *code = os_code("qor_fork_execv()");
        return -1;
    }
    if (child == 0) {
        ::execv(path, argv);
        exec_failed(path);
    }
    *code = MESSAGE_SUCCESS;
    return child;
}

// Returns the child's pid, 0 for bad arguments, failed pipe setup or an exception, and -1 when the
// fork fails. A null to_child or from_child leaves out that pipe. The caller owns the descriptors
// it gets, which are stored only on success.
extern "C" pid_t qor_fork_execv_pipe(const char* path, char* const args[], int* to_child, int* from_child,
                                     message_code* code) noexcept {
    message_code ignored = 0;
    if (code == nullptr) code = &ignored;
    if (path == nullptr || args == nullptr) {
        *code = errno_to_message_va(EINVAL, 1, "%s", path ? path : "qor_fork_execv_pipe()");
        return 0;
    }
    int caller_write = -1, child_read = -1, caller_read = -1, child_write = -1;
    auto close_all = [&] {
        for (int fd : {caller_write, child_read, caller_read, child_write})
            if (fd >= 0) ::close(fd);
    };
    // The child's ends get fresh numbers, which its arguments name.
    auto make = [&](int& keep, int& give, bool caller_writes) {
        int p[2];
        if (::pipe(p) != 0) return false;
        keep = caller_writes ? p[1] : p[0];
        const int other = caller_writes ? p[0] : p[1];
        give = ::dup(other);
        if (::close(other) != 0) std::perror("close");
        return give >= 0;
    };
    if ((to_child != nullptr && !make(caller_write, child_read, true)) ||
        (from_child != nullptr && !make(caller_read, child_write, false))) {
        *code = errno_to_message_va(errno, 1, "%s", path);
        close_all();
        return 0;
    }
    try {
        // All that argv points to is built before the fork, so the child need not allocate.
        // numbers must be complete before data() is taken, because a growing vector moves its
        // strings and would leave the pointers dangling.
        std::vector<std::string> numbers;
        if (child_read >= 0) numbers.push_back(std::to_string(child_read));
        if (child_write >= 0) numbers.push_back(std::to_string(child_write));
        std::vector<char*> argv;
        // Arguments after the twelfth are dropped. With args {"prog", "x"} and child ends 5 and 8
        // the program gets: prog x -pipe 5 8, the end it reads from first.
        for (int i = 0; i < kMaxPipeArgs && args[i] != nullptr; ++i) argv.push_back(args[i]);
        argv.push_back(const_cast<char*>("-pipe"));
        for (auto& n : numbers) argv.push_back(n.data());
        argv.push_back(nullptr);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            // If the child kept the caller's write end, it would hold its own input pipe open and
            // never read end of file. The parent closes the child's ends below for the same
            // reason.
            if (caller_write >= 0) ::close(caller_write);
            if (caller_read >= 0) ::close(caller_read);
            ::execv(path, argv.data());
            exec_failed(path);
        }
        *code = child < 0 ? errno_to_message_va(errno, 1, "%s", path) : MESSAGE_SUCCESS;
        if (child_read >= 0 && ::close(child_read) != 0) std::perror("close");
        if (child_write >= 0 && ::close(child_write) != 0) std::perror("close");
        if (child < 0) {
            if (caller_write >= 0) ::close(caller_write);
            if (caller_read >= 0) ::close(caller_read);
            return -1;
        }
        if (to_child != nullptr) *to_child = caller_write;
        if (from_child != nullptr) *from_child = caller_read;
        return child;
    } catch (...) {
        close_all();
        *code = errno_to_message_va(ENOMEM, 1, "%s", path);
        return 0;
    }
}

extern "C" message_code qor_daemon_init(void) noexcept {
    return daemonize(true);
}

extern "C" message_code qor_fork_daemon(const char* path, const char* arg) noexcept {
    if (path == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "qor_fork_daemon()");
    // For the time of the call no handler reaps children: the wait below
    // takes our own child, and no other child of the caller is taken from it.
    struct sigaction act {
    }, old{};
    act.sa_handler = SIG_DFL;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    if (::sigaction(SIGCHLD, &act, &old) != 0) return os_code("qor_fork_daemon/sigaction()");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::sigaction(SIGCHLD, &old, nullptr);
        // daemonize forks again: the middle process, which the parent waits for below, leaves with
        // status 0, and only the grandchild comes back here to run the program.
        const message_code rc = daemonize(false);
        if (rc != MESSAGE_SUCCESS) {
            qor_signal(rc);
            ::_exit(1);
        }
        ::execl(path, path, arg, static_cast<char*>(nullptr));
        exec_failed(path);
    }
    message_code result = MESSAGE_SUCCESS;
    if (child < 0) {
        result = os_code("qor_fork_process()");
    } else {
        bool ended = false;
        for (int step = 0; step < kDaemonWaitSteps && !ended; ++step) {
            const pid_t w = ::waitpid(child, nullptr, WNOHANG);
            if (w == child || (w < 0 && errno != EINTR))
                ended = true;
            else
                qor_microSleep(kDaemonWaitStepUs);
        }
        if (!ended) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
            result = iMessageMod_va(msg::kProcessStartFailed, 1, "%s", path);
        }
    }
    ::sigaction(SIGCHLD, &old, nullptr);
    return result;
}

extern "C" message_code qor_kill_process(pid_t pid) noexcept {
    // kill() takes 0 and negative numbers as process groups or as all processes, and 1 is init.
    // None of them is signalled, and the call still returns success.
    if (pid <= 1) return MESSAGE_SUCCESS;
    if (::kill(pid, SIGKILL) != 0)
        return errno_to_message_va(errno, 1, "qor_kill_process(%d)", static_cast<int>(pid));
    return MESSAGE_SUCCESS;
}

extern "C" int lqor_process_exists(pid_t pid) noexcept {
    if (pid <= 1) return 0;
    if (::kill(pid, 0) == 0) return 1;
    if (errno != ESRCH)
        qor_signal(errno_to_message_va(errno, 1, "lqor_process_exists(%d)", static_cast<int>(pid)));
    return 0;
}

extern "C" int qor_open_max(void) noexcept {
    // sysconf() returns -1 both for an error and for no fixed limit, and only errno tells them
    // apart, so it must be 0 beforehand. Both cases return 257, which makes daemonize close 0 to
    // 256.
    errno = 0;
    const long n = ::sysconf(_SC_OPEN_MAX);
    if (n < 0) {
        if (errno != 0) qor_signal(errno_to_message_va(errno, 1, "%s", "sysconfig(_SC_OPEN_MAX)"));
        return 257;
    }
    return n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n);
}

extern "C" void get_process_name(char* out, int size, int argc, char* const argv[]) noexcept {
    if (out == nullptr || size <= 0) return;
    out[0] = '\0';
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) return;
    // strncat writes its terminator beyond the count, so size - 1 fills the buffer exactly: size 8
    // keeps 7 characters of argv[0].
    std::strncat(out, argv[0], static_cast<std::size_t>(size - 1));
}
