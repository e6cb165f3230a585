// The library's conversions from floating values to integers: rounding
// half upward, floor toward minus infinity, no undefined conversion for
// values out of range or not a number.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cmath>
#include <cstdint>

namespace zarn::dsp::detail {

// floor(x) as a 64-bit integer, held inside +-2^62; not a number gives 0.
inline std::int64_t floor_int(double x) noexcept {
    if (!(x == x)) return 0;
    constexpr double kLimit = 4611686018427387904.0; // 2^62
    if (x >= kLimit) return static_cast<std::int64_t>(kLimit);
    if (x <= -kLimit) return -static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(std::floor(x));
}

// floor(x + 0.5): halves round upward.
inline std::int64_t round_half_up(double x) noexcept {
    return floor_int(x + 0.5);
}

template <class T>
constexpr T clamp_to(std::int64_t v, std::int64_t low, std::int64_t high) noexcept {
    return static_cast<T>(v < low ? low : (v > high ? high : v));
}

// Processor types compared as ranges are unsigned, so that a type below 5
// counts among the other types.
constexpr unsigned type_of(int type) noexcept {
    return static_cast<unsigned>(type);
}

} // namespace zarn::dsp::detail
