// The process's one SIGALRM timer: a one-shot that sets an event flag, or
// a periodic call of the caller's handler.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/time.h>

#include "detail/messages.hpp"
#include "qor_ipc.h"

namespace {

// Drives the one ITIMER_REAL timer of the process, either once to set an event flag through
// on_alarm or repeatedly with a caller's handler. Both schedule functions record g_flag and
// g_state and then call arm; a new schedule replaces a running one after a signalled warning.
// on_alarm returns the state to idle after its one shot, while a periodic call stays scheduled
// until it is cancelled or replaced.
constexpr std::uint32_t kNoFlag = 0xffff00;
enum : int { kIdle = 0, kFlagScheduled = 2, kCallbackScheduled = 3 };

volatile sig_atomic_t g_state = kIdle;
volatile std::uint32_t g_flag = kNoFlag;

void on_alarm(int) {
    // The handler can run between a failed call and the code that reads its errno, so the value is
    // put back at the end.
    const int saved = errno;
    if (g_flag != kNoFlag) {
        qor_setef(g_flag);
        g_flag = kNoFlag;
    }
    g_state = kIdle;
    errno = saved;
}

void report(const char* modifier) {
    qor_signal(errno_to_message_va(errno, 1, "%s", modifier));
}

void warn_if_set(const char* routine) {
    if (g_state != kIdle)
        qor_signal_va(zarn::user::msg::kAlarmAlreadySet, 2, routine, static_cast<int>(g_state));
}

struct timeval as_timeval(int ms) {
    struct timeval tv {};
    tv.tv_sec = ms / 1000;
    // The remainder keeps tv_usec below one million, as setitimer requires: 1500 ms gives 1 s and
    // 500000 us.
    tv.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
    return tv;
}

void arm(void (*handler)(int), int ms, bool periodic, const char* modifier) {
    struct sigaction act {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    if (::sigaction(SIGALRM, &act, nullptr) != 0) report(modifier);
    struct itimerval it {};
    it.it_value = as_timeval(ms);
    if (periodic) it.it_interval = it.it_value;
    if (::setitimer(ITIMER_REAL, &it, nullptr) != 0) report(modifier);
    // If SIGALRM were blocked by an inherited mask, it would stay pending and the handler would
    // not run.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    if (::sigprocmask(SIG_UNBLOCK, &set, nullptr) != 0) report(modifier);
}

} // namespace

extern "C" void schedule_ef(uint32_t id, int ms) noexcept {
    if (ms < 1) {
        qor_setef(id);
        return;
    }
    warn_if_set("SCHEDULE_EF");
    // Flag and state are set before arming, because a short timer may fire before arm returns.
    g_flag = id;
    g_state = kFlagScheduled;
    arm(on_alarm, ms, false, "schedule_ef_kernel()");
}

extern "C" void schedule_cbf(void (*handler)(int), int ms) noexcept {
    if (ms < 1 || handler == nullptr) return;
    warn_if_set("SCHEDULE_CBF");
    g_flag = kNoFlag;
    g_state = kCallbackScheduled;
    arm(handler, ms, true, "schedule_cbf()");
}

extern "C" void cancel_schedule_ef(void) noexcept {
    struct itimerval off {};
    if (::setitimer(ITIMER_REAL, &off, nullptr) != 0) report("cancel_schedule_ef()");
    g_flag = kNoFlag;
    g_state = kIdle;
}
