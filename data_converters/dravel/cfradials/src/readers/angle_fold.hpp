// Folding of angles in degrees by whole turns, as the readers and the ray
// helpers use it: add 360 while below the lower bound, then subtract 360
// while above the upper bound. Infinite values and NaN are returned as they
// are, and far-off values are first brought near the range with fmod, so
// that no loop runs away on a damaged file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cmath>

namespace cfr2::detail {

inline double fold_between(double x, double lower, double upper) {
    if (!std::isfinite(x)) return x;
    if (std::fabs(x) > 1.0e6) x = std::fmod(x, 360.0);
    while (x < lower) x += 360.0;
    while (x > upper) x -= 360.0;
    return x;
}

// Into [0, 360]; 360 stays 360.
inline double fold360(double x) {
    return fold_between(x, 0.0, 360.0);
}

// Into [-180, 180].
inline double fold180(double x) {
    return fold_between(x, -180.0, 180.0);
}

} // namespace cfr2::detail
