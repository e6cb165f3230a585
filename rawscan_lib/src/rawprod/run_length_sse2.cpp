// The SSE2 kernels of the run-length code (SSE2 is part of every x86-64
// processor): the scans of long rays for the ends of zero runs and literal
// blocks, 32 words a step and the zero bits of 16 words at once, and the
// zero masks of rays' blocks, beside the plain forms of run_length.cpp.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <algorithm>
#include <bit>
#include <cstdint>

#include <immintrin.h>

#include "rawprod/run_length_kernels.hpp"

namespace zarn::rawscan::detail {

namespace {

constexpr int kScanWords = 32;
// True when one of the 32 words at p is 0.
inline bool any_zero(const std::int16_t* p) noexcept {
    const __m128i z = _mm_setzero_si128();
    const auto at = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
    const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(at(0), z), _mm_cmpeq_epi16(at(8), z)),
                                   _mm_or_si128(_mm_cmpeq_epi16(at(16), z), _mm_cmpeq_epi16(at(24), z)));
    return _mm_movemask_epi8(m) != 0;
}
// True when all 32 words at p are 0.
inline bool all_zero(const std::int16_t* p) noexcept {
    const auto at = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
    const __m128i any = _mm_or_si128(_mm_or_si128(at(0), at(8)), _mm_or_si128(at(16), at(24)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}
// Bit k set when word k of the 16 at p is 0.
inline std::uint32_t zero_bits(const std::int16_t* p) noexcept {
    const __m128i z = _mm_setzero_si128();
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), z);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), z);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
}

} // namespace

int zero_run_end_sse2(const std::int16_t* w, int j, int limit) noexcept {
    while (j + kScanWords <= limit && all_zero(w + j)) j += kScanWords;
    for (; j + 16 <= limit; j += 16)
        if (const std::uint32_t nonzero = ~zero_bits(w + j) & 0xFFFF; nonzero != 0)
            return j + std::countr_zero(nonzero);
    while (j < limit && w[j] == 0) ++j;
    return j;
}

int literal_end_sse2(const std::int16_t* w, int i, int n) noexcept {
    const int limit = std::min(n, i + kMaxRun);
    int j = i + 1;
    while (j < limit) {
        if (j + kScanWords <= limit && !any_zero(w + j)) {
            j += kScanWords;
            continue;
        }
        // Where zeros are many, the run starts of 16 places at once from
        // the zero bits of the 18 words they need.
        if (j + 32 <= n) {
            const std::uint32_t z = zero_bits(w + j) | zero_bits(w + j + 16) << 16;
            if (const std::uint32_t starts = z & z >> 1 & z >> 2 & 0xFFFF; starts != 0)
                return std::min(limit, j + std::countr_zero(starts));
            j += 16;
            continue;
        }
        if (w[j] == 0 && zero_run_at(w, j, n)) return j;
        ++j;
    }
    return limit;
}

std::uint64_t zero_mask_sse2(const std::int16_t* w, int at, int n) noexcept {
    std::uint64_t m = 0;
    int k = 0;
    const int end = std::min(n - at, 64);
    if (end == 64)
        return std::uint64_t{zero_bits(w + at)} | std::uint64_t{zero_bits(w + at + 16)} << 16 |
               std::uint64_t{zero_bits(w + at + 32)} << 32 | std::uint64_t{zero_bits(w + at + 48)} << 48;
    for (; k + 16 <= end; k += 16) m |= std::uint64_t{zero_bits(w + at + k)} << k;
    for (; k < end; ++k) m |= std::uint64_t{w[at + k] == 0} << k;
    return m;
}

void zero_masks_sse2(const std::int16_t* w, int n, std::uint64_t* masks) noexcept {
    for (int at = 0; at < n; at += 64) *masks++ = zero_mask_sse2(w, at, n);
}

} // namespace zarn::rawscan::detail

#endif // ZARN_X86_KERNELS
