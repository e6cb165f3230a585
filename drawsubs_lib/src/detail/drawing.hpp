// What the drawing functions share: pixel rounding and the angle constants
// the displays were drawn with.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cmath>
#include <cstdint>

namespace zarn::drawsubs::detail {

inline constexpr double kPi = 3.14159265358979;
inline constexpr double kTwoPi = 6.28318530717958;
inline constexpr double kDegToRad = 0.017453292519943278;
inline constexpr double kRadToDeg = 57.29577951308238;

// Halves go up, also below zero; values beyond the 32-bit range saturate
// rather than being undefined.
inline std::int32_t round_pixel(double v) {
    const double r = std::floor(v + 0.5);
    if (!(r > -2147483648.0)) return INT32_MIN; // also NaN
    if (r > 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(r);
}

} // namespace zarn::drawsubs::detail
