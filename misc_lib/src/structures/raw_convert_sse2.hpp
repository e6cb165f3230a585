// The SSE2 kernels of the RAW walk (raw_convert_kernels.hpp), inline: they
// run for every group of a ray.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <cstdint>

#include <emmintrin.h>

#include "raw_convert_kernels.hpp"

namespace zarn::misc::vcv::raw {

// The bytes of each 16-bit word of v swapped.
[[gnu::always_inline]] inline __m128i swapped_bytes(__m128i v) noexcept {
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

[[gnu::always_inline]] inline int swap_words_sse2(std::uint16_t* words, int i, int n) noexcept {
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + i), swapped_bytes(v));
    }
    return i;
}

[[gnu::always_inline]] inline void copy_swapped_sse2(std::uint16_t* to, const byte* from, int n) noexcept {
    const auto piece = [&](int k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), swapped_bytes(v));
    };
    int i = 0;
    for (; i + 8 < n; i += 8) piece(i);
    piece(n - 8);
}

[[gnu::always_inline]] inline bool three_zeros_sse2(const byte* p, int n, int& i, unsigned& run) noexcept {
    // Two mask bits a word; the last two words of the piece before lead.
    unsigned carry = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())));
        const unsigned all = (m << 4) | carry;
        if ((all & (all >> 2) & (all >> 4)) != 0) return true;
        carry = m >> 12;
    }
    run = carry == 0xF ? 2 : (carry & 0xC) != 0 ? 1 : 0;
    return false;
}

[[gnu::always_inline]] inline int copy_reversed_sse2(byte* to, const byte* from, int n) noexcept {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i), swapped_bytes(v));
    }
    return i;
}

} // namespace zarn::misc::vcv::raw

#endif // ZARN_X86_KERNELS
