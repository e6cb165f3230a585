// The base library's clock and sleep on the rig's virtual clock: these
// definitions in the test program take the place of the library's, so no
// test waits in real time or reads the system's clock.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <sys/time.h>

#include "qor_ipc.h"
#include "rig.hpp"
#include "ymds_time.h"

namespace {

struct timeval now() {
    const std::int64_t us = scantest::rig().usec;
    struct timeval tv {};
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
}

} // namespace

extern "C" void GetTimeFull(full_time_spec* out, int utc) noexcept {
    struct timeval tv = now();
    TimeFullFromTimeval(out, &tv, utc);
}

extern "C" void GetTimeYmds(ymds_time* out, int utc) noexcept {
    full_time_spec full;
    GetTimeFull(&full, utc);
    *out = full.Ymds;
}

extern "C" uint32_t getbtime(uint32_t* out) noexcept {
    const struct timeval tv = now();
    const auto ms = static_cast<uint32_t>(static_cast<std::int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000);
    if (out != nullptr) *out = ms;
    return ms;
}

extern "C" void qor_microSleep(int us) noexcept {
    scantest::rig().enter("qor_microSleep", us);
    if (us > 0) scantest::rig().elapse_us(us);
}
