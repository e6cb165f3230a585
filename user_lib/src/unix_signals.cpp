// The process-wide UNIX signal handler with its response table.
//
// The handler does only what is safe inside a signal handler: it records the
// signal, writes a text prepared beforehand and ends the process with
// _exit(1), or lets a hardware fault take its default action. The callback,
// the formatter and exit handlers never run inside it: a report of a signal
// that does not end the process is delivered by the next qor_signal_va.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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

} // namespace

namespace zarn::user::detail {

void install_signal_handlers() noexcept {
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
    static bool delivering = false;
    if (delivering) return;
    delivering = true;
    for (int i = 0; i < kRows; ++i) {
        if (g_pending[i] == 0) continue;
        g_pending[i] = 0;
        if (g_rows[i].signal != 0)
            report_code_args(kSignalMessage, 1, static_cast<const char*>(g_rows[i].name));
    }
    delivering = false;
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
