// The AVX2 kernels of the run-length code: the zero masks of a ray's
// blocks from compares of its words packed to bytes, the bounds of its
// zero runs four blocks a step, and the expansion of pairs of a short zero
// run and a short literal block in copies of 16 words, beside the plain
// forms of run_length.cpp.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <cstdint>

#include <immintrin.h>

#include "rawprod/run_length_kernels.hpp"

#define ZARN_AVX2 __attribute__((target("avx2")))

namespace zarn::rawscan::detail {

namespace {

ZARN_AVX2 inline __m256i load32(const std::int16_t* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
ZARN_AVX2 inline void store32(std::int16_t* p, __m256i v) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

} // namespace

// The zero masks from AVX2 compares of the words packed to bytes (a word
// that is not 0 packs, saturated, to a byte that is not 0), 64 words a
// step; the last block's as zero_masks_sse2 finds them.
ZARN_AVX2 void zero_masks_avx2(const std::int16_t* w, int n, std::uint64_t* masks) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    const auto* v = reinterpret_cast<const __m256i*>(w);
    int k = 0;
    for (; k + 64 <= n; k += 64, v += 4) {
        // packs keeps the 128-bit lanes: the quarters put back in order.
        const __m256i low = _mm256_permute4x64_epi64(
            _mm256_packs_epi16(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)), 0xD8);
        const __m256i high = _mm256_permute4x64_epi64(
            _mm256_packs_epi16(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)), 0xD8);
        const auto low_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, zero)));
        const auto high_bits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, zero)));
        *masks++ = std::uint64_t{low_bits} | std::uint64_t{high_bits} << 32;
    }
    if (k < n) *masks = zero_mask_sse2(w, k, n);
}

// Each lane's block before it is the lane below, or the last of the step
// before.
ZARN_AVX2 void run_bounds_avx2(const std::uint64_t* zeros_of, int blocks, std::uint64_t* bounds,
                               std::uint64_t* runs) noexcept {
    __m256i s_prev = _mm256_setzero_si256(), r_prev = _mm256_setzero_si256();
    for (int b = 0; b < blocks; b += 4) {
        const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zeros_of + b));
        const __m256i z_next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zeros_of + b + 1));
        const __m256i starts = _mm256_and_si256(
            z, _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(z, 1), _mm256_slli_epi64(z_next, 63)),
                                _mm256_or_si256(_mm256_srli_epi64(z, 2), _mm256_slli_epi64(z_next, 62))));
        // The starts of each lane's block before: lanes up by one, the
        // lowest from the step before.
        const __m256i s_before = _mm256_blend_epi32(_mm256_permute4x64_epi64(starts, 0x90), s_prev, 0x03);
        const __m256i r = _mm256_or_si256(
            _mm256_or_si256(starts, _mm256_slli_epi64(starts, 1)),
            _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi64(s_before, 63), _mm256_slli_epi64(starts, 2)),
                            _mm256_srli_epi64(s_before, 62)));
        const __m256i r_before = _mm256_blend_epi32(_mm256_permute4x64_epi64(r, 0x90), r_prev, 0x03);
        const __m256i bound =
            _mm256_xor_si256(r, _mm256_or_si256(_mm256_slli_epi64(r, 1), _mm256_srli_epi64(r_before, 63)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bounds + b), bound);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(runs + b), r);
        // The last lane's, in the lowest lane for the next step.
        s_prev = _mm256_permute4x64_epi64(starts, 0xFF);
        r_prev = _mm256_permute4x64_epi64(r, 0xFF);
    }
}

// Half the instructions a pair of the plain form's copies of 8 words.
ZARN_AVX2 void expand_pairs_avx2(const std::int16_t*& q_at, const std::int16_t* q_last, std::int16_t*& to_at,
                                 const std::int16_t* end) noexcept {
    const std::int16_t* q = q_at;
    std::int16_t* to = to_at;
    const __m256i zeros = _mm256_setzero_si256();
    do {
        const unsigned zero = static_cast<std::uint16_t>(q[0]);
        const unsigned literal = static_cast<std::uint16_t>(q[1]);
        const unsigned n = literal - unsigned{PKCODE_NZBIT};
        if ((zero - 2 > kSlack - 2) | (n >= kLongCode) || to + zero + n > end) break;
        store32(to, zeros);
        if (zero > kSlack / 2) store32(to + kSlack / 2, zeros);
        to += zero;
        const __m256i a = load32(q + 2), b = load32(q + 18);
        store32(to, a);
        store32(to + 16, b);
        if (n > kSlack) {
            const __m256i c = load32(q + 34), d = load32(q + 50);
            store32(to + 32, c);
            store32(to + 48, d);
        }
        to += n;
        q = next_pair(q, literal);
    } while (q <= q_last);
    q_at = q;
    to_at = to;
}

} // namespace zarn::rawscan::detail

#undef ZARN_AVX2
#endif // ZARN_X86_KERNELS
