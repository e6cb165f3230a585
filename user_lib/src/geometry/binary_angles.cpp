// Bin2 and Bin4 angles to and from degrees and radians, the BCD angle word,
// mid-points and sector tests. A Bin4 made from degrees or radians is
// computed in units of 2 (2^31 a turn) and doubled, so bit 0 stays clear.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>

#include "binary_angles.h"

namespace {

constexpr double kBin2PerDeg = 182.04444444444445;
constexpr double kBin2PerRad = 10430.378350470464;
constexpr double kBin4PerDeg = 11930464.711111112;
constexpr double kBin4PerRad = 683565275.5764323;
constexpr double kHalfBin4PerDeg = 5965232.355555556;
constexpr double kHalfBin4PerRad = 341782637.7882162;
constexpr double kTwoPi = 6.28318530717958;

// floor(v + 0.5) kept in 16 bits. The remainder modulo 65536 is exact in
// double, so any finite value wraps as the integer would; below one turn
// it is the value itself, without the call.
std::uint16_t round_wrap16(double v) {
    const double r = std::floor(v + 0.5);
    if (!std::isfinite(r)) return 0;
    double m = std::fabs(r) < 65536.0 ? r : std::fmod(r, 65536.0);
    if (m < 0) m += 65536.0;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(m));
}

// 2 * floor(d * per_half_unit + 0.5) in 32 bits, d taken modulo turn into
// 0..turn first.
std::uint32_t bin4_from(double x, double turn, double per_half_unit) {
    if (!std::isfinite(x)) return 0;
    double d = std::fmod(x, turn);
    if (d < 0) d += turn;
    const auto half = static_cast<std::uint64_t>(std::floor(d * per_half_unit + 0.5));
    return static_cast<std::uint32_t>(half * 2u);
}

double fold(double deg, double above) {
    return deg > above ? deg - 360.0 : deg;
}

} // namespace

extern "C" {

double fPDegFromBin2(std::uint16_t a) noexcept {
    return a / kBin2PerDeg;
}
double fDegFromBin2(std::uint16_t a) noexcept {
    return fold(fPDegFromBin2(a), 180.0);
}
double fElDegFromBin2(std::uint16_t a) noexcept {
    return fold(fPDegFromBin2(a), 270.0);
}

double fPDegFromBin4(std::uint32_t a) noexcept {
    return a / kBin4PerDeg;
}
double fDegFromBin4(std::uint32_t a) noexcept {
    return fold(fPDegFromBin4(a), 180.0);
}
double fElDegFromBin4(std::uint32_t a) noexcept {
    return fold(fPDegFromBin4(a), 270.0);
}

double fRadianFromBin2(std::uint16_t a) noexcept {
    return static_cast<std::int16_t>(a) / kBin2PerRad;
}
double fRadianFromBin4(std::uint32_t a) noexcept {
    return static_cast<std::int32_t>(a) / kBin4PerRad;
}

std::uint16_t iBin2FromFDeg(double deg) noexcept {
    return round_wrap16(deg * kBin2PerDeg);
}
std::uint16_t iBin2FromRadian(double rad) noexcept {
    return round_wrap16(rad * kBin2PerRad);
}
std::uint32_t iBin4FromFDeg(double deg) noexcept {
    return bin4_from(deg, 360.0, kHalfBin4PerDeg);
}
std::uint32_t iBin4FromRadian(double rad) noexcept {
    return bin4_from(rad, kTwoPi, kHalfBin4PerRad);
}

std::uint16_t iBin2FromBcd(std::uint16_t bcd) noexcept {
    const int hundreds = (bcd >> 12) & 0x3;
    const int tens = (bcd >> 8) & 0xF;
    const int units = (bcd >> 4) & 0xF;
    const int tenths = bcd & 0xF;
    return iBin2FromFDeg(hundreds * 100 + tens * 10 + units + tenths * 0.1);
}

std::uint16_t iBin2NarrowMidPt(std::uint16_t a, std::uint16_t b) noexcept {
    const auto diff = static_cast<std::int16_t>(static_cast<std::uint16_t>(b - a));
    return static_cast<std::uint16_t>(a + (diff >> 1));
}

std::uint16_t iBin2OrderedMidPt(std::uint16_t a, std::uint16_t b) noexcept {
    return static_cast<std::uint16_t>(a + static_cast<std::uint16_t>(b - a) / 2);
}

std::int16_t lbin2_in_a_row(std::uint16_t a, std::uint16_t b, std::uint16_t c) noexcept {
    return static_cast<std::uint16_t>(b - a) <= static_cast<std::uint16_t>(c - a) ? 1 : 0;
}

} // extern "C"

namespace {

// Outside the sector: 1 when b is nearer past its end, else -1.
int side_of(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return static_cast<std::uint16_t>(b - c) < static_cast<std::uint16_t>(a - b) ? 1 : -1;
}

} // namespace

extern "C" int binside(std::uint16_t a, std::uint16_t b, std::uint16_t c) noexcept {
    const auto d1 = static_cast<std::uint16_t>(b - a);
    const auto d2 = static_cast<std::uint16_t>(c - a);
    if (d1 < d2 && d1 != 0) return 0;
    return side_of(a, b, c);
}

extern "C" int binEncompased(std::uint16_t a, std::uint16_t b, std::uint16_t c) noexcept {
    if (static_cast<std::uint16_t>(b - a) <= static_cast<std::uint16_t>(c - a)) return 0;
    return side_of(a, b, c);
}
