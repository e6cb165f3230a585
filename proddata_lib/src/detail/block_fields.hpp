// The fields of the header block by their catalogue names (zarn/layout.hpp,
// made by the build from the structure catalogue), read and written with
// memcpy in the host's byte order (little-endian), and conversions of
// doubles into stored integers that cannot overflow.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "zarn/layout.hpp"

namespace tzk::zarn::detail {

using ::zarn::layout::get;
using ::zarn::layout::put;

// The block: the product header, then what its product type keeps after it.
inline constexpr auto& kHdr = ::zarn::layout::product_hdr;
inline constexpr auto& kPcf = ::zarn::layout::product_hdr.product_configuration;
inline constexpr auto& kEnd = ::zarn::layout::product_hdr.product_end;

// x rounded to nearest and held to the range of T; NaN gives 0. Values from
// outside (property texts) must never reach an undefined conversion.
template <class T>
T rounded(double x) {
    if (!(x == x)) return 0;
    const double r = std::nearbyint(x);
    if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(r);
}

// x y z bits / 8 in 64 bits, held to the 64-bit range (dimensions come from
// files).
inline std::int64_t grid_bytes(std::int32_t x, std::int32_t y, std::int32_t z, int bits) {
    const __int128 n = static_cast<__int128>(x) * y * z * bits / 8;
    if (n > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (n < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(n);
}

inline constexpr double kDegPerRad = 57.29577951308238;

} // namespace tzk::zarn::detail
