// btime: a 32-bit millisecond clock (seconds * 1000 + microseconds / 1000,
// modulo 2^32) that does not step back on small corrections of the clock.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <sys/time.h>

#include "ymds_time.h"

namespace {

// A step back of 1 to 59999 ms makes the difference new - last exceed this.
constexpr std::uint32_t kGraceLimit = 0xFFFF15A0; // 2^32 - 60000

std::uint32_t g_last = 0;
bool g_first = true;

} // namespace

extern "C" std::uint32_t iGetBtimeTVal(struct timeval* tv) noexcept {
    struct timeval now {};
    ::gettimeofday(&now, nullptr);
    std::uint32_t value = static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                                     static_cast<std::uint64_t>(now.tv_usec) / 1000u);
    if (!g_first && static_cast<std::uint32_t>(value - g_last) > kGraceLimit) value = g_last;
    g_last = value;
    g_first = false;
    if (tv != nullptr) *tv = now;
    return value;
}

extern "C" std::uint32_t getbtime(std::uint32_t* out) noexcept {
    const std::uint32_t value = iGetBtimeTVal(nullptr);
    if (out != nullptr) *out = value;
    return value;
}

extern "C" std::uint32_t btimeGrace(std::uint32_t difference) noexcept {
    return difference > kGraceLimit ? 0 : difference;
}
