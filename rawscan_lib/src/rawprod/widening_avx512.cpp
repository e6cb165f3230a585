// The AVX-512 kernel of the widening: the bins of any widening through
// its table, 64 a step, by byte permutes (VBMI), beside the plain code of
// widening.cpp.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <algorithm>
#include <cstdint>

#include <immintrin.h>

#include "rawprod/widening_kernels.hpp"

namespace zarn::rawscan::detail {

// Bins through the table, 64 a step: the low and the high bytes of the
// 256 results looked up by byte permutes over two halves of 128 codes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
widen_avx512(const unsigned char* in, unsigned char* out, int bins, const Widening& w) noexcept {
    const unsigned char* low = w.low;
    const unsigned char* high = w.high;
    const __m512i l0 = _mm512_load_si512(low), l1 = _mm512_load_si512(low + 64);
    const __m512i l2 = _mm512_load_si512(low + 128), l3 = _mm512_load_si512(low + 192);
    const __m512i h0 = _mm512_load_si512(high), h1 = _mm512_load_si512(high + 64);
    const __m512i h2 = _mm512_load_si512(high + 128), h3 = _mm512_load_si512(high + 192);
    // The unpacked halves of each 128-bit lane back in bin order.
    const __m512i first = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    const __m512i second = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
    int b = 0;
    while (b < bins) {
        const int n = std::min(64, bins - b);
        const __mmask64 take = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
        const __m512i x = _mm512_maskz_loadu_epi8(take, in + b);
        const __mmask64 upper = _mm512_movepi8_mask(x); // codes from 128
        const __m512i lo = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(l0, x, l1),
                                                  _mm512_permutex2var_epi8(l2, x, l3));
        const __m512i hi = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(h0, x, h1),
                                                  _mm512_permutex2var_epi8(h2, x, h3));
        const __m512i a = _mm512_unpacklo_epi8(lo, hi), c = _mm512_unpackhi_epi8(lo, hi);
        const __m512i w0 = _mm512_permutex2var_epi64(a, first, c);
        const __m512i w1 = _mm512_permutex2var_epi64(a, second, c);
        unsigned char* to = out + 2 * b;
        if (n == 64) {
            _mm512_storeu_si512(to, w0);
            _mm512_storeu_si512(to + 64, w1);
        } else {
            const int m = n - 32;
            const __mmask32 first_words = n >= 32 ? ~__mmask32{0} : (__mmask32{1} << n) - 1;
            const __mmask32 second_words = m <= 0 ? 0 : (__mmask32{1} << m) - 1;
            _mm512_mask_storeu_epi16(to, first_words, w0);
            _mm512_mask_storeu_epi16(to + 64, second_words, w1);
        }
        b += n;
    }
}

} // namespace zarn::rawscan::detail

#endif // ZARN_X86_KERNELS
