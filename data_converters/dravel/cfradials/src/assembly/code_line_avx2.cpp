// The line coding of code_line.cpp in AVX2, 16 values a step, for
// processors with it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <cstddef>
#include <cstdint>
#include <span>

#include <immintrin.h>

#include "code_line_kernels.hpp"

namespace tzkcfr2pb {

namespace {

// Sixteen lanes run through the same arithmetic, also those whose value is the fill or lies off
// the line; their d has no meaning there, and the blends at the end of the loop replace what it
// gave. Wide must equal line.wide, since the narrow form keeps only 32 bits of each sum.
template <bool Wide>
__attribute__((target("avx2"))) std::size_t code_avx2(const code_line& line, std::span<const short> in,
                                                      bool swapped, std::uint16_t* out) noexcept {
    // d = v - first, or last - v = ~v - ~last where the codes fall.
    const __m256i flip = _mm256_set1_epi16(line.falling ? -1 : 0);
    // ~x is -x - 1, so the ones cancel: for last = 100 and v = 97, -98 - -101 = 3. The subtraction
    // wraps at 16 bits, which still gives the right d up to 65535 when read as unsigned.
    const __m256i origin = _mm256_xor_si256(_mm256_set1_epi16(line.falling ? line.last : line.first), flip);
    const __m256i slope = _mm256_set1_epi32(static_cast<int>(line.slope));
    const __m256i offset = _mm256_set1_epi32(static_cast<int>(line.offset));
    const __m256i wide_slope = _mm256_set1_epi64x(static_cast<long long>(line.slope));
    const __m256i wide_offset = _mm256_set1_epi64x(static_cast<long long>(line.offset));
    const __m128i shift = _mm_cvtsi32_si128(line.shift);
    const __m256i base = _mm256_set1_epi16(static_cast<short>(line.base));
    const __m256i first = _mm256_set1_epi16(line.first);
    const __m256i last = _mm256_set1_epi16(line.last);
    const __m256i below = _mm256_set1_epi16(static_cast<short>(line.below));
    const __m256i above = _mm256_set1_epi16(static_cast<short>(line.above));
    const __m256i fill = _mm256_set1_epi16(line.fill);
    const __m256i fill_code = _mm256_set1_epi16(static_cast<short>(line.fill_code));
    // The byte shuffle indexes within each 128-bit lane, so the pattern stands twice.
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5,
                                          4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    // Widens d without sign, as it may exceed 32767.
    const auto steps = [&](__m128i half) __attribute__((target("avx2"))) {
        const __m256i d = _mm256_cvtepu16_epi32(half);
        if constexpr (!Wide)
            return _mm256_srl_epi32(_mm256_add_epi32(_mm256_mullo_epi32(d, slope), offset), shift);
        // The even and the odd values' products in 64 bits, their steps
        // in the low halves, the odd ones then moved up.
        else {
            // The multiply reads only the low 32 bits of each 64-bit lane, which hold the even
            // values; the odd ones are shifted down first.
            const __m256i even =
                _mm256_srl_epi64(_mm256_add_epi64(_mm256_mul_epu32(d, wide_slope), wide_offset), shift);
            const __m256i odd = _mm256_srl_epi64(
                _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(d, 32), wide_slope), wide_offset), shift);
            return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
        }
    };
    const std::size_t n = in.size();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.data() + i));
        if (swapped) v = _mm256_shuffle_epi8(v, swap);
        const __m256i d = _mm256_sub_epi16(_mm256_xor_si256(v, flip), origin);
        // Packed with unsigned saturation, in lane order, then put back in order.
        const __m256i packed =
            _mm256_packus_epi32(steps(_mm256_castsi256_si128(d)), steps(_mm256_extracti128_si256(d, 1)));
        // The pack reads its input as signed; a narrow step stays below 2^31 because the shift is
        // at least 1. 0xD8 takes the quarters in the order 0, 2, 1, 3, undoing the pack's lane
        // order.
        __m256i code = _mm256_add_epi16(_mm256_permute4x64_epi64(packed, 0xD8), base);
        code = _mm256_blendv_epi8(code, above, _mm256_cmpgt_epi16(v, last));
        code = _mm256_blendv_epi8(code, below, _mm256_cmpgt_epi16(first, v));
        // Last, so that the fill code wins over below and above, as the first test in code_on_line
        // does.
        code = _mm256_blendv_epi8(code, fill_code, _mm256_cmpeq_epi16(v, fill));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), code);
    }
    return i;
}

} // namespace

// Tests the width once per call, outside the loop. It must run only where the processor has AVX2.
// For 37 values it codes 32 and returns 32, and code_along codes the other five.
__attribute__((target("avx2"))) std::size_t code_line_avx2(const code_line& line, std::span<const short> in,
                                                           bool swapped, std::uint16_t* out) noexcept {
    return line.wide ? code_avx2<true>(line, in, swapped, out) : code_avx2<false>(line, in, swapped, out);
}

} // namespace tzkcfr2pb

#endif // ZARN_X86_KERNELS
