// The AVX-512 kernel of the run-length code: the zero masks of a ray's
// blocks from compares of 32 words, the last block's words loaded under a
// mask (nothing read past the ray), beside the plain form of
// run_length.cpp.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <cstdint>

#include <immintrin.h>

#include "rawprod/run_length_kernels.hpp"

namespace zarn::rawscan::detail {

__attribute__((target("avx512f,avx512bw"))) void zero_masks_avx512(const std::int16_t* w, int n,
                                                                   std::uint64_t* masks) noexcept {
    const __m512i zero = _mm512_setzero_si512();
    int at = 0;
    for (; at + 64 <= n; at += 64) {
        const std::uint64_t low = _mm512_cmpeq_epi16_mask(_mm512_loadu_si512(w + at), zero);
        const std::uint64_t high = _mm512_cmpeq_epi16_mask(_mm512_loadu_si512(w + at + 32), zero);
        *masks++ = low | high << 32;
    }
    if (at < n) {
        const int left = n - at; // 1 to 63
        const __mmask32 first = left >= 32 ? ~__mmask32{0} : (__mmask32{1} << left) - 1;
        const __mmask32 second = left > 32 ? (__mmask32{1} << (left - 32)) - 1 : 0;
        const std::uint64_t low =
            _mm512_mask_cmpeq_epi16_mask(first, _mm512_maskz_loadu_epi16(first, w + at), zero);
        const std::uint64_t high =
            _mm512_mask_cmpeq_epi16_mask(second, _mm512_maskz_loadu_epi16(second, w + at + 32), zero);
        *masks = low | high << 32;
    }
}

} // namespace zarn::rawscan::detail

#endif // ZARN_X86_KERNELS
