// The process-wide UNIX signal handler with its response table.
//
// The handler does only what is safe inside a signal handler. Termination
// requests from outside (SIGHUP, SIGINT, SIGQUIT, SIGTERM) are passed on
// through a socket to a delivery thread, which runs the report to the
// callback and the exit path, exit handlers included, in normal context.
// Faults and the other rows keep the in-handler path: record the signal,
// write a text prepared beforehand and end the process with _exit(1), or let
// a hardware fault take its default action; their report of a signal that
// does not end the process is delivered by the next qor_signal_va.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "detail/message_state.hpp"
#include "detail/signal_table.hpp"
#include "message_codes.h"

namespace {

using zarn::user::detail::kSignalMessage;
using zarn::user::detail::kTextSize;

constexpr int kRows = 15;
constexpr int kExit = 1;    // end the process with status 1
constexpr int kRestart = 2; // auto-restart requested
constexpr int kReport = 4;  // report as "UNIX Signal: %s"

struct SignalResponse {
    volatile sig_atomic_t signal = 0; // 0: a free row that matches nothing
    volatile sig_atomic_t flags = 0;
    char name[32] = {};
    char line[kTextSize + 1] = {}; // "UNIX Signal: <name>\n", written by the handler
    std::size_t line_len = 0;
};

SignalResponse g_rows[kRows];
volatile sig_atomic_t g_pending[kRows];
volatile sig_atomic_t g_ignore_once = 0;
volatile sig_atomic_t g_auto_restart = 0;

struct DefaultRow {
    int signal;
    const char* name;
    int flags;
};

constexpr DefaultRow kDefaults[] = {
    {SIGHUP, "Hangup", 5},
    {SIGINT, "Interrupt from TTY", 5},
    {SIGQUIT, "Quit ( ^\\ from TTY )", 5},
    {SIGILL, "Illegal Instruction", 7},
    {SIGABRT, "Process Abort", 7},
    {SIGFPE, "Floating Point Exception", 7},
    {SIGBUS, "Bus Error", 7},
    {SIGSEGV, "Segmentation Violation", 7},
    {SIGPIPE, "Write on Pipe with no reader", 7},
    {SIGTERM, "Software Termination", 5},
};

// Delivery of termination requests -------------------------------------
//
// The handler sends one datagram {row, flags} a signal; the thread (or the
// next qor_signal_va, whichever holds the lock first) takes it and reports.
// A datagram is taken only under the lock, so a signal raised before a
// report reaches the callback before that report.

int g_socket[2] = {-1, -1};             // [0] read by the delivery, [1] written by the handler
volatile sig_atomic_t g_thread_pid = 0; // the process whose delivery thread runs, 0 none
// Recursive: a callback may report, or fork. A forked child cannot unlock
// what its parent's thread locked (the owner is a thread id of the
// parent), so the child sets it up anew.
pthread_mutex_t g_delivery = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

void init_delivery_lock() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&g_delivery, &attr);
    pthread_mutexattr_destroy(&attr);
}

struct DeliveryLock {
    DeliveryLock() { pthread_mutex_lock(&g_delivery); }
    ~DeliveryLock() { pthread_mutex_unlock(&g_delivery); }
    DeliveryLock(const DeliveryLock&) = delete;
    DeliveryLock& operator=(const DeliveryLock&) = delete;
};
thread_local bool t_delivering = false;

bool is_termination_request(int signal) {
    return signal == SIGHUP || signal == SIGINT || signal == SIGQUIT || signal == SIGTERM;
}

void deliver_record(const unsigned char (&record)[2]);

// Datagrams sent and not yet taken, counted before the send: a report
// finds nothing to take without a system call.
std::atomic<int> g_queued{0};
static_assert(std::atomic<int>::is_always_lock_free, "used inside the signal handler");

// Takes and delivers what the handler has sent; the caller holds the lock.
void drain_records() {
    unsigned char record[2];
    while (g_queued.load() > 0 && g_socket[0] >= 0 &&
           ::recv(g_socket[0], record, sizeof record, MSG_DONTWAIT) == sizeof record) {
        --g_queued;
        deliver_record(record);
    }
}

void* delivery_thread(void* started) {
    sem_post(static_cast<sem_t*>(started));
    for (;;) {
        pollfd ready{g_socket[0], POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return nullptr;
        }
        if (ready.revents & (POLLERR | POLLNVAL)) return nullptr;
        DeliveryLock lock;
        t_delivering = true;
        drain_records();
        t_delivering = false;
    }
}

void close_delivery_socket() {
    for (int& fd : g_socket) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    g_queued = 0;
}

// Starts the delivery thread of this process once. Without it (no socket,
// no thread) the handler keeps its own path for these signals too.
void start_delivery() {
    if (g_thread_pid == ::getpid()) return;
    close_delivery_socket();
    g_thread_pid = 0;
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, g_socket) != 0) {
        g_socket[0] = g_socket[1] = -1;
        return;
    }
    // The handler must never block on a full queue; a request then is
    // already waiting anyway.
    const int flags = ::fcntl(g_socket[1], F_GETFL);
    ::fcntl(g_socket[1], F_SETFL, flags | O_NONBLOCK);
    // The thread takes no signal itself: the handler runs in the others.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Established means running: a fork right after establishing must not
    // catch the thread half started.
    sem_t running;
    sem_init(&running, 0, 0);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, delivery_thread, &running) == 0;
    pthread_attr_destroy(&attr);
    if (started) {
        while (sem_wait(&running) != 0 && errno == EINTR) {}
    }
    sem_destroy(&running);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (started)
        g_thread_pid = ::getpid();
    else
        close_delivery_socket();
}

// A forked child has no delivery thread and must not share the parent's
// socket: it gets its own.
void before_fork() {
    pthread_mutex_lock(&g_delivery);
}
void after_fork_in_parent() {
    pthread_mutex_unlock(&g_delivery);
}
void after_fork_in_child() {
    init_delivery_lock();
    if (g_thread_pid != 0) start_delivery();
}

// Prepares the text the handler writes, in the translation bound now.
void prepare_line(SignalResponse& row) {
    char text[kTextSize];
    auto format = [&](unsigned count, ...) {
        va_list ap;
        va_start(ap, count);
        message_to_text_r(kSignalMessage, text, sizeof text, count, &ap);
        va_end(ap);
    };
    format(1u, static_cast<const char*>(row.name));
    row.line_len = static_cast<std::size_t>(std::snprintf(row.line, sizeof row.line, "%s\n", text));
}

void set_signal_response(SignalResponse& row, int signal, int flags, const char* name) {
    std::memset(row.name, 0, sizeof row.name);
    std::snprintf(row.name, sizeof row.name, "%s", name);
    prepare_line(row);
    row.flags = flags;
    row.signal = signal;
}

int find_row(int signal) {
    if (signal == 0) return -1;
    for (int i = 0; i < kRows; ++i) {
        if (g_rows[i].signal == signal) return i;
    }
    return -1;
}

void write_line(const SignalResponse& row) {
    std::size_t done = 0;
    while (done < row.line_len) {
        ssize_t n = ::write(STDERR_FILENO, row.line + done, row.line_len - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
}

bool is_hardware_fault(int signal, const siginfo_t* info) {
    const bool fault_signal = signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
    // si_code > 0: raised by the kernel for the faulting instruction, which
    // would run again if the handler returned.
    return fault_signal && info != nullptr && info->si_code > 0;
}

void unix_signal_handler(int signal, siginfo_t* info, void*) {
    const int saved_errno = errno;
    if (g_ignore_once != 0 && g_ignore_once == signal) {
        g_ignore_once = 0;
        errno = saved_errno;
        return;
    }
    if (signal == SIGCHLD) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
        errno = saved_errno;
        return;
    }
    g_auto_restart = 0;
    const int i = find_row(signal);
    if (i < 0) {
        errno = saved_errno;
        return;
    }
    const int flags = g_rows[i].flags;
    g_auto_restart = (flags & kRestart) ? 1 : 0;
    if (is_termination_request(signal) && g_thread_pid == ::getpid()) {
        if (flags & (kExit | kReport)) {
            const unsigned char record[2] = {static_cast<unsigned char>(i),
                                             static_cast<unsigned char>(flags)};
            ++g_queued;
            if (::send(g_socket[1], record, sizeof record, MSG_DONTWAIT | MSG_NOSIGNAL) != sizeof record)
                --g_queued;
        }
        errno = saved_errno;
        return;
    }
    if (flags & kExit) {
        if (flags & kReport) write_line(g_rows[i]);
        ::_exit(1);
    }
    if (is_hardware_fault(signal, info)) {
        if (flags & kReport) write_line(g_rows[i]);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(signal, &dfl, nullptr);
        errno = saved_errno;
        return;
    }
    if (flags & kReport) g_pending[i] = 1;
    errno = saved_errno;
}

// In normal context: the report, and for a row with flag 1 the exit.
void deliver_record(const unsigned char (&record)[2]) {
    const int i = record[0], flags = record[1];
    if (i >= kRows || g_rows[i].signal == 0) return;
    if (flags & kExit) {
        if (flags & kReport) {
            const std::uint32_t count = zarn::user::detail::say_on_error() ? 0x40001 : 1;
            zarn::user::detail::report_code_args(kSignalMessage, count,
                                                 static_cast<const char*>(g_rows[i].name));
        }
        // Still delivering: a report of an exit handler goes straight out
        // and takes no further request, which would exit twice.
        std::exit(1);
    }
    if (flags & kReport)
        zarn::user::detail::report_code_args(kSignalMessage, 1, static_cast<const char*>(g_rows[i].name));
}

} // namespace

namespace zarn::user::detail {

void install_signal_handlers() noexcept {
    static const bool fork_handlers =
        pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;
    (void)fork_handlers;
    start_delivery();
    for (int i = 0; i < kRows; ++i) {
        g_rows[i].signal = 0;
        g_rows[i].flags = 0;
        g_pending[i] = 0;
    }
    struct sigaction sa {};
    sa.sa_sigaction = unix_signal_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    int row = 0;
    for (const DefaultRow& d : kDefaults) {
        set_signal_response(g_rows[row], d.signal, d.flags, d.name);
        if (::sigaction(d.signal, &sa, nullptr) != 0) {
            const int err = errno;
            g_rows[row].signal = 0;
            qor_signal(errno_to_message(err));
            return;
        }
        ++row;
    }
    if (::sigaction(SIGCHLD, &sa, nullptr) != 0) qor_signal(errno_to_message(errno));
}

void clear_auto_restart() noexcept {
    g_auto_restart = 0;
}

void deliver_pending_signal_reports() noexcept {
    if (t_delivering) return;
    DeliveryLock lock;
    t_delivering = true;
    drain_records();
    for (int i = 0; i < kRows; ++i) {
        if (g_pending[i] == 0) continue;
        g_pending[i] = 0;
        if (g_rows[i].signal != 0)
            report_code_args(kSignalMessage, 1, static_cast<const char*>(g_rows[i].name));
    }
    t_delivering = false;
}

} // namespace zarn::user::detail

extern "C" void ignore_next_signal(int sig) noexcept {
    g_ignore_once = sig;
}

extern "C" std::int16_t lAutoRestartRequested(void) noexcept {
    return g_auto_restart != 0 ? 1 : 0;
}

extern "C" void OverrideSignalResponse(int sig, int flags) noexcept {
    const int i = find_row(sig);
    if (i < 0) {
        std::fprintf(stderr, "Invalid signal %d passed to OverrideSignalResponse()\n", sig);
        return;
    }
    g_rows[i].flags = flags;
}
