// Little-endian fields of the header block, read and written by offset with
// memcpy (the host is little-endian), and conversions of doubles into
// stored integers that cannot overflow.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tzk::zarn::detail {

template <class T>
T field(const unsigned char* block, std::size_t offset) {
    T v;
    std::memcpy(&v, block + offset, sizeof v);
    return v;
}

template <class T>
void put_field(unsigned char* block, std::size_t offset, T v) {
    std::memcpy(block + offset, &v, sizeof v);
}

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

// Offsets of the block (product_hdr and what follows it).
inline constexpr std::size_t kOffTotalSize = 4;
inline constexpr std::size_t kOffProductType = 24;
inline constexpr std::size_t kOffAnalysisTime = 32;
inline constexpr std::size_t kOffIngestTime = 44;
inline constexpr std::size_t kOffConfigName = 74;
inline constexpr std::size_t kOffTaskName = 86;
inline constexpr std::size_t kOffXSize = 112;
inline constexpr std::size_t kOffYSize = 116;
inline constexpr std::size_t kOffZSize = 120;
inline constexpr std::size_t kOffDataType = 142;
inline constexpr std::size_t kOffProjection = 158;
inline constexpr std::size_t kOffPsp = 176;
inline constexpr std::size_t kOffSiteName332 = 332;
inline constexpr std::size_t kOffProductVersion = 348;
inline constexpr std::size_t kOffIngestVersion = 356;
inline constexpr std::size_t kOffHardwareName = 406;
inline constexpr std::size_t kOffSiteName = 422;
inline constexpr std::size_t kOffAltitudeRest = 448;
inline constexpr std::size_t kOffTowerHeight = 450;
inline constexpr std::size_t kOffPrf = 452;
inline constexpr std::size_t kOffDualPrf = 462;
inline constexpr std::size_t kOffBlanks466 = 466;
inline constexpr std::size_t kOffWavelength = 480;
inline constexpr std::size_t kOffWord502 = 502;
inline constexpr std::size_t kOffModeWord = 504;
inline constexpr std::size_t kOffEarthRadius = 552;
inline constexpr std::size_t kOffInvFlattening = 556;
inline constexpr std::size_t kOffExtendedHeader = 632;

inline constexpr std::size_t kHeaderBytes = 640;

} // namespace tzk::zarn::detail
