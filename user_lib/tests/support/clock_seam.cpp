// The settable clock and the time zone scope of the base library's tests.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "clock_seam.hpp"

#include <ctime>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace usertest {

namespace {

bool g_fake = false;
struct timeval g_fake_time {};

} // namespace

namespace fake_clock {
void set(long sec, long usec) {
    g_fake_time.tv_sec = sec;
    g_fake_time.tv_usec = usec;
    g_fake = true;
}
void clear() {
    g_fake = false;
}
} // namespace fake_clock

ZoneScope::ZoneScope(const char* zone) {
    env_.set("TZ", zone);
    ::tzset();
}

ZoneScope::~ZoneScope() {
    env_.restore();
    ::tzset();
}

} // namespace usertest

// The library reads the clock through gettimeofday; this definition in the
// test program takes precedence, so tests can step the clock without
// touching the system's.
extern "C" int gettimeofday(struct timeval* tv, void* tz) noexcept {
    if (usertest::g_fake) {
        *tv = usertest::g_fake_time;
        return 0;
    }
    return static_cast<int>(::syscall(SYS_gettimeofday, tv, tz));
}
