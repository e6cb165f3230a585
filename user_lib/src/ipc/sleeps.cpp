// Sleeps: plain (resumed across signals), on a periodic grid of the wall
// clock, and exact on the monotonic clock with a short busy end.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <sys/time.h>

#include "qor_ipc.h"

namespace {

// Three kinds of sleep that share qor_microSleep as the one place that calls nanosleep. The
// periodic sleep works out its delay in seconds and passes it through rounded_us and sleep_us, and
// the exact one sleeps for the bulk of its time and polls the clock for the rest. Failures of
// system calls are signalled through report and end the sleep early.
void report(const char* modifier) {
    qor_signal(errno_to_message_va(errno, 1, "%s", modifier));
}

long long rounded_us(double seconds) {
    return static_cast<long long>(std::floor(seconds * 1e6 + 0.5));
}

void sleep_us(long long us) {
    if (us < 1) return;
    // Keeps the value within int, which limits one sleep to about 2147 seconds.
    if (us > 0x7fffffff) us = 0x7fffffff;
    qor_microSleep(static_cast<int>(us));
}

} // namespace

extern "C" void qor_microSleep(int us) noexcept {
    if (us < 1) return;
    struct timespec want {};
    want.tv_sec = us / 1000000;
    want.tv_nsec = static_cast<long>(us % 1000000) * 1000;
    struct timespec left {};
    while (::nanosleep(&want, &left) != 0) {
        if (errno != EINTR) {
            report("qor_microSleep()");
            return;
        }
        // nanosleep stored the unslept time in left, so an interrupted sleep continues instead of
        // starting over.
        want = left;
    }
}

// *next carries the grid between calls and is rounded to whole milliseconds at the end, so errors
// of repeated additions do not build up. A period below 500 only does that rounding.
extern "C" void qor_periodicSleep(int period_us, double* next) noexcept {
    if (next == nullptr) return;
    struct timeval tv {};
    if (::gettimeofday(&tv, nullptr) != 0) {
        report("qor_periodicSleep()");
        return;
    }
    const double now = static_cast<double>(tv.tv_sec) + tv.tv_usec * 1e-6;
    if (period_us >= 500) {
        // Rounds to the nearest millisecond: 1499 gives 0.001 and 1500 gives 0.002. The limit of
        // 500 above keeps p from becoming 0, by which the code below divides.
        const double p = ((period_us + 500) / 1000) * 0.001;
        const double target = *next + p;
        const double diff = target - now;
        // With p 0.010 and *next 100.000, a now of 100.013 is 3 ms late: the target is kept and no
        // sleep follows. At 100.027 it is 17 ms late, k becomes 3 and the sleep lasts 3 ms, to
        // 100.030.
        if (diff < -0.5 * p || diff > 1.5 * p) {
            // Far off the grid (a stall, or a clock step): rejoin it at the
            // next boundary.
            const double k = std::ceil((now - *next) / p);
            *next += k * p;
            sleep_us(rounded_us(*next - now));
        } else {
            *next = target;
            sleep_us(rounded_us(diff));
        }
    }
    *next = std::floor(*next * 1000 + 0.5) * 0.001;
}

extern "C" void qor_microSleepExact(int us) noexcept {
    if (us < 1) return;
    struct timespec start {};
    if (::clock_gettime(CLOCK_MONOTONIC, &start) != 0) {
        report("qor_microSleepExact()");
        return;
    }
    // The last 250 microseconds are left to the loop, as nanosleep may wake late; 1000 sleeps 750
    // first.
    if (us > 250) qor_microSleep(us - 250);
    for (;;) {
        struct timespec now {};
        if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
            report("qor_microSleepExact()");
            return;
        }
        // The nanosecond difference may be negative and still works: from 1.999999 to 2.000001 it
        // is 1000000 - 999998 = 2.
        const long long elapsed =
            (now.tv_sec - start.tv_sec) * 1000000LL + (now.tv_nsec - start.tv_nsec) / 1000;
        if (elapsed > us) return;
    }
}
