// Unit factors that more than one part of the suite converts with.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

namespace zarn::common {

// One knot in metres per second, as the weather reports convert wind speed.
inline constexpr double kMetresPerSecondPerKnot = 0.514444;

} // namespace zarn::common
