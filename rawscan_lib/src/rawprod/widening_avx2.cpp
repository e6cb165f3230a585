// The AVX2 kernels of the widening: the bins of a straight line and of a
// line rounded down in fixed point, 16 a step, beside the plain code of
// widening.cpp.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "rawprod/widening_kernels.hpp"

#define ZARN_AVX2 __attribute__((target("avx2")))

namespace zarn::rawscan::detail {

namespace {

// Bins widened 16 a step with AVX2 by sixteen (the results of 16 codes
// from their bytes), 16 bins of code 0 stored as zeros; the last bins
// through a copy of their own (nothing read or written past them).
template <typename Sixteen>
ZARN_AVX2 inline void widen_by_sixteen(const unsigned char* in, unsigned char* out, int bins,
                                       Sixteen sixteen) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    int b = 0;
    for (; b + 16 <= bins; b += 16) {
        prefetch_out(out + 2 * b);
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * b),
                            _mm_testz_si128(x, x) != 0 ? zero : sixteen(x));
    }
    if (b < bins) {
        unsigned char last[16] = {};
        std::memcpy(last, in + b, static_cast<std::size_t>(bins - b));
        unsigned char wide[32];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(wide),
                            sixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last))));
        std::memcpy(out + 2 * b, wide, 2 * static_cast<std::size_t>(bins - b));
    }
}

} // namespace

// widen_straight with AVX2 (code 0 gives 0).
ZARN_AVX2 void widen_straight_avx2(const unsigned char* in, unsigned char* out, int bins, std::uint16_t base,
                                   std::uint16_t step) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i first = _mm256_set1_epi16(static_cast<short>(base));
    const __m256i gain = _mm256_set1_epi16(static_cast<short>(step));
    widen_by_sixteen(in, out, bins, [&](__m128i x) ZARN_AVX2 {
        const __m256i v = _mm256_cvtepu8_epi16(x);
        const __m256i w = _mm256_add_epi16(first, _mm256_mullo_epi16(v, gain));
        return _mm256_andnot_si256(_mm256_cmpeq_epi16(v, zero), w);
    });
}

// Bins along a line rounded down in fixed point with AVX2 (code 0 gives
// 0): whole * v + ((offset + part * v) >> 16), the first product and the
// sum modulo 2^16, the rest in 32 bits. The even bins' sums are shifted
// down, the odd bins' sums have their results in their high halves
// already.
ZARN_AVX2 void widen_fixed_avx2(const unsigned char* in, unsigned char* out, int bins,
                                const Widening& w) noexcept {
    const __m256i offset = _mm256_set1_epi32(static_cast<int>(w.fixed_offset));
    const __m256i even = _mm256_set1_epi32(static_cast<std::uint16_t>(w.fixed_part));
    const __m256i odd = _mm256_slli_epi32(even, 16);
    const __m256i whole = _mm256_set1_epi16(static_cast<short>(w.fixed_whole));
    widen_by_sixteen(in, out, bins, [&](__m128i x) ZARN_AVX2 {
        const __m256i v = _mm256_cvtepu8_epi16(x);
        const __m256i low = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(v, even), offset), 16);
        const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(v, odd), offset);
        const __m256i part = _mm256_blend_epi16(low, high, 0xAA);
        return _mm256_sign_epi16(_mm256_add_epi16(part, _mm256_mullo_epi16(v, whole)), v);
    });
}

} // namespace zarn::rawscan::detail

#undef ZARN_AVX2
#endif // ZARN_X86_KERNELS
