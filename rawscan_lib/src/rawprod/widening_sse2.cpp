// The SSE2 kernels of the widening (SSE2 is part of every x86-64
// processor): the bins of a straight line, and of a line rounded down in
// single precision with the search for such a line, beside the plain code
// of widening.cpp.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include <immintrin.h>

#include "rawprod/widening_kernels.hpp"

namespace zarn::rawscan::detail {

// The bins of widen_straight, 16 a step; the bins done.
int widen_straight_sse2(const unsigned char* in, unsigned char* out, int bins, std::uint16_t base,
                        std::uint16_t step) noexcept {
    int b = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_set1_epi16(static_cast<short>(base));
    const __m128i gain = _mm_set1_epi16(static_cast<short>(step));
    const auto line = [&](__m128i v) {
        const __m128i w = _mm_add_epi16(first, _mm_mullo_epi16(v, gain));
        return _mm_andnot_si128(_mm_cmpeq_epi16(v, zero), w);
    };
    for (; b + 16 <= bins; b += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * b), line(_mm_unpacklo_epi8(x, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * b + 16), line(_mm_unpackhi_epi8(x, zero)));
    }
    return b;
}

// Bins of a code table that follows a line with rounding down: code v
// from 1 widens to floor(a + b * v), computed in single precision four
// bins a step (code 0 stays 0). Only used where it gives every code's
// table entry.
void widen_rounded_sse2(const unsigned char* in, unsigned char* out, int bins, float a, float b) noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128 first = _mm_set1_ps(a), gain = _mm_set1_ps(b);
    const __m128i half = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    // Eight codes (16-bit lanes) to their eight results.
    const auto line = [&](__m128i v) {
        const auto four = [&](__m128i v32) {
            const __m128 x = _mm_add_ps(first, _mm_mul_ps(gain, _mm_cvtepi32_ps(v32)));
            return _mm_sub_epi32(_mm_cvttps_epi32(x), half);
        };
        const __m128i w = _mm_xor_si128(
            _mm_packs_epi32(four(_mm_unpacklo_epi16(v, zero)), four(_mm_unpackhi_epi16(v, zero))), flip);
        return _mm_andnot_si128(_mm_cmpeq_epi16(v, zero), w);
    };
    int b16 = 0;
    for (; b16 + 16 <= bins; b16 += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + b16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * b16), line(_mm_unpacklo_epi8(x, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * b16 + 16), line(_mm_unpackhi_epi8(x, zero)));
    }
    if (b16 < bins) {
        unsigned char last[16] = {};
        std::memcpy(last, in + b16, static_cast<std::size_t>(bins - b16));
        unsigned char wide[32];
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(wide), line(_mm_unpacklo_epi8(x, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + 16), line(_mm_unpackhi_epi8(x, zero)));
        std::memcpy(out + 2 * b16, wide, 2 * static_cast<std::size_t>(bins - b16));
    }
}

// A line (a, b) that widen_rounded follows to every entry of the table of
// the 256 codes' results, or false when none is found.
bool rounded_line_sse2(const std::uint16_t* widened, float& a, float& b) noexcept {
    // A slope fits when the residues widened[v] - slope * v of the codes
    // spread over less than 1; the spread is convex in the slope, so its
    // least is searched for between the slopes the ends allow when the
    // slope of the ends misses (results rounded to nearest put the ends up
    // to 1 / 254 off the line). The offset is then the middle of the range the
    // residues leave, and the line is checked as it will be computed.
    const auto spread = [widened](double slope, double& low, double& high) {
        low = -std::numeric_limits<double>::infinity(), high = std::numeric_limits<double>::infinity();
        for (int v = 1; v < 256; ++v) {
            low = std::max(low, widened[v] - slope * v);
            high = std::min(high, widened[v] + 1.0 - slope * v);
        }
        return low - high;
    };
    const double ends = static_cast<double>(widened[255]) - widened[1];
    double slope = ends / 254.0;
    double low, high;
    if (!(spread(slope, low, high) < 0)) {
        // Golden-section search, one spread a step.
        constexpr double kCut = 0.6180339887498949;
        double lo = (ends - 1) / 254.0, hi = (ends + 1) / 254.0;
        double m1 = hi - kCut * (hi - lo), m2 = lo + kCut * (hi - lo);
        double s1 = spread(m1, low, high), s2 = spread(m2, low, high);
        for (int i = 0; i < 60; ++i)
            if (s1 < s2) {
                hi = m2, m2 = m1, s2 = s1;
                m1 = hi - kCut * (hi - lo);
                s1 = spread(m1, low, high);
            } else {
                lo = m1, m1 = m2, s1 = s2;
                m2 = lo + kCut * (hi - lo);
                s2 = spread(m2, low, high);
            }
        slope = (lo + hi) / 2;
        if (!(spread(slope, low, high) < 0)) return false;
    }
    a = static_cast<float>((low + high) / 2);
    b = static_cast<float>(slope);
    unsigned char codes[256];
    for (int v = 0; v < 256; ++v) codes[v] = static_cast<unsigned char>(v);
    std::uint16_t got[256];
    widen_rounded_sse2(codes, reinterpret_cast<unsigned char*>(got), 256, a, b);
    return std::memcmp(got, widened, sizeof got) == 0;
}

} // namespace zarn::rawscan::detail

#endif // ZARN_X86_KERNELS
