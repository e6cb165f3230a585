// The library's constants: pi is the literal 3.14159265358979 and every
// value derived from it uses that literal, so limits and wraps agree with
// the rest of the suite to the last bit.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

namespace zarn::radmath::detail {

inline constexpr double kPi = 3.14159265358979;
inline constexpr double kTwoPi = 6.28318530717958;
inline constexpr double kHalfPi = 1.570796326794895;
inline constexpr double kQuarterPi = 0.7853981633974475;

// The sphere of the sphere types and of great-circle distances.
inline constexpr double kEarthRadius = 6371.0;    // km
inline constexpr double kEarthDiameter = 12742.0; // km

// One wrap of a longitude (or its difference) into -pi..pi; no loop, so a
// value more than a turn away stays out of range.
inline double wrap_once(double v) noexcept {
    if (v > kPi) return v - kTwoPi;
    if (v < -kPi) return v + kTwoPi;
    return v;
}

} // namespace zarn::radmath::detail
