// Integer bit routines, divisors, the 64-bit product, rational
// denominators and the kilo counter.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <bit>
#include <cmath>
#include <cstdint>

#include "numeric_helpers.h"

namespace {

double fraction(double v) {
    return v - std::floor(v);
}

} // namespace

extern "C" {

void kilo_count_accum(kilo_counter* k, std::int32_t amount) noexcept {
    if (k == nullptr) return;
    // Two's-complement arithmetic: the carry of the low 10 bits, then the
    // amount's arithmetic shift; the words wrap rather than overflow.
    const auto low = static_cast<std::uint32_t>(amount) & 0x3FFu;
    const auto rem = static_cast<std::uint32_t>(k->remainder);
    const std::uint32_t carry = (low + (rem & 0x3FFu)) >= 1024u ? 1u : 0u;
    k->remainder = static_cast<std::int32_t>((rem + static_cast<std::uint32_t>(amount)) & 0x3FFu);
    k->whole = static_cast<std::int32_t>(static_cast<std::uint32_t>(k->whole) +
                                         static_cast<std::uint32_t>(amount >> 10) + carry);
}

int ilog_base_two(std::uint64_t x) noexcept {
    return x == 0 ? -1 : 63 - std::countl_zero(x);
}

std::uint32_t ipower_of_two(std::uint32_t x) noexcept {
    return x == 0 ? 0 : std::bit_floor(x);
}

int ilowest_bit_set(std::uint32_t x) noexcept {
    return x == 0 ? -1 : std::countr_zero(x);
}

int num_bits_set(std::uint32_t x) noexcept {
    return std::popcount(x);
}

int num_bits_set64(std::uint64_t x) noexcept {
    return std::popcount(x);
}

std::uint32_t iMpyU64(std::uint32_t a, std::uint32_t b, std::uint32_t* low) noexcept {
    const std::uint64_t p = static_cast<std::uint64_t>(a) * b;
    if (low != nullptr) *low = static_cast<std::uint32_t>(p);
    return static_cast<std::uint32_t>(p >> 32);
}

std::uint32_t iEuclidGCD(std::uint32_t a, std::uint32_t b) noexcept {
    if (a == 0 || b == 0) return 0;
    while (b != 0) {
        const std::uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// A zero argument would divide by the gcd of 0; its multiple is 0.
std::uint32_t iEuclidLCM(std::uint32_t a, std::uint32_t b) noexcept {
    if (a == 0 || b == 0) return 0;
    return static_cast<std::uint32_t>(a * b) / iEuclidGCD(a, b);
}

int iRationalDenom(int m, double x) noexcept {
    if (m < 1) return 0;
    const double f = fraction(std::fabs(x));
    const double tolerance = 0.005 / m;
    int best = 1;
    double best_distance = INFINITY;
    for (int i = 1; i <= m; ++i) {
        const double d = std::fabs(fraction(i * f + 0.5) - 0.5);
        if (d < tolerance) return i;
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return -best;
}

} // extern "C"
