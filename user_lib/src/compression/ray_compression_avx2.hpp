// The AVX2 kernel of the writer of the run-length word format of rays,
// and of its memory reader (the AVX-512 build of the reader measured
// slower): the walk of ray_coder_kernels.inc over words tested,
// copied and cleared 16 at a time, the positions of the changes listed
// with BMI, for processors with AVX2, BMI, BMI2 and POPCNT.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "ray_coder.hpp"

namespace zarn::user::detail::ray {

namespace {
namespace avx2 {

#define RAY_FN [[gnu::target("avx2,bmi,bmi2,popcnt")]]

// Bit k set: word k of the 64 in a, b, c and d is zero, from their
// comparisons with zero.
RAY_FN [[gnu::always_inline]] inline std::uint64_t mask_of(__m256i a, __m256i b, __m256i c, __m256i d) {
    // Packing interleaves the halves of a and b; the permute puts them back
    // in the order of the words.
    const __m256i ab = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8);
    const __m256i cd = _mm256_permute4x64_epi64(_mm256_packs_epi16(c, d), 0xD8);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(ab)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(cd))) << 32;
}

// Bit k set: word k of the 64 from p is zero.
RAY_FN [[gnu::always_inline]] inline std::uint64_t zero_mask64(const std::uint16_t* p) {
    const __m256i zero = _mm256_setzero_si256();
    const auto* v = reinterpret_cast<const __m256i*>(p);
    return mask_of(_mm256_cmpeq_epi16(_mm256_loadu_si256(v), zero),
                   _mm256_cmpeq_epi16(_mm256_loadu_si256(v + 1), zero),
                   _mm256_cmpeq_epi16(_mm256_loadu_si256(v + 2), zero),
                   _mm256_cmpeq_epi16(_mm256_loadu_si256(v + 3), zero));
}

#include "ray_coder_words.inc"

// Whether one of the 64 words from p is not zero, *at the first: their or
// tested first.
RAY_FN [[gnu::always_inline]] inline bool first_nonzero64(const std::uint16_t* p, std::size_t* at) {
    const auto* v = reinterpret_cast<const __m256i*>(p);
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                        _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)));
    const bool found = !_mm256_testz_si256(any, any);
    if (found) *at = static_cast<std::size_t>(_tzcnt_u64(~zero_mask64(p)));
    return found;
}

// Copies 64 words.
RAY_FN [[gnu::always_inline]] inline void copy64(const std::uint16_t* src, std::uint16_t* dst) {
    const auto* s = reinterpret_cast<const __m256i*>(src);
    auto* d = reinterpret_cast<__m256i*>(dst);
    const __m256i a = _mm256_loadu_si256(s);
    const __m256i b = _mm256_loadu_si256(s + 1);
    const __m256i c = _mm256_loadu_si256(s + 2);
    const __m256i e = _mm256_loadu_si256(s + 3);
    _mm256_storeu_si256(d, a);
    _mm256_storeu_si256(d + 1, b);
    _mm256_storeu_si256(d + 2, c);
    _mm256_storeu_si256(d + 3, e);
}

#include "ray_coder_avx2.inc"

// The literal groups are written in wide stores where a run stands
// before them (not the ray's first group without one) and the next group
// starts 64 words or more before the end of the input:
constexpr bool kWideGroups = true;

// Writes the literal group of length words from `from`, after a run of
// `before` zeros, at d, its header slot. The run's count, the group's
// header and its first 14 words go out in one 16-word store (the words
// loaded from two before the group, which are the run's zeros, with the
// two control words put over them), the group's other words in pieces of
// 16: no narrow store beside the wide ones, which some processors (AMD Zen
// 3) take several cycles over.
RAY_FN [[gnu::always_inline]] inline void store_group_wide(const std::uint16_t* from, std::size_t length,
                                                           std::size_t before, std::uint16_t* d) {
    const std::uint32_t controls =
        static_cast<std::uint32_t>(before) | static_cast<std::uint32_t>(kLiteral | length) << 16;
    const __m256i head =
        _mm256_blend_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from - 2)),
                           _mm256_castsi128_si256(_mm_cvtsi32_si128(static_cast<int>(controls))), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d - 1), head);
    std::uint16_t* to = d + 1;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 14),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 14)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 30),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 30)));
    for (std::size_t t = 46; t < length; t += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + t),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + t)));
}

// Whether the 64 words from p are all zero (like = all ones) or all not
// zero (like = 0).
RAY_FN [[gnu::always_inline]] inline bool all_alike(const std::uint16_t* p, std::uint64_t like) {
    const auto* v = reinterpret_cast<const __m256i*>(p);
    const __m256i a = _mm256_loadu_si256(v);
    const __m256i b = _mm256_loadu_si256(v + 1);
    const __m256i c = _mm256_loadu_si256(v + 2);
    const __m256i d = _mm256_loadu_si256(v + 3);
    if (like != 0) {
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        return _mm256_testz_si256(any, any) != 0;
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i zeros =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(a, zero), _mm256_cmpeq_epi16(b, zero)),
                        _mm256_or_si256(_mm256_cmpeq_epi16(c, zero), _mm256_cmpeq_epi16(d, zero)));
    return _mm256_testz_si256(zeros, zeros) != 0;
}

template <int K>
RAY_FN [[gnu::always_inline]] inline std::uint64_t funnel(std::uint64_t hi, std::uint64_t lo) {
    return funnel_by_shifts<K>(hi, lo);
}

#include "ray_coder_kernels.inc"

} // namespace avx2
} // namespace

// The entries into the kernels, of no target of their own: they melt into
// their callers in ray_compression.cpp, where the compiler then sees the
// kernels' only callers and what those know (a ray of 1 to RAY_MAX_WORDS
// words), as it did when the kernels stood in that file.
inline std::size_t code_ray_avx2(const std::uint16_t* in, std::size_t n, std::uint16_t* out) {
    return avx2::code_ray(in, n, out);
}

inline message_code expand_words_avx2(const std::uint16_t* in, int in_count, int* used, std::uint16_t* out,
                                      long long capacity, int* produced) {
    return avx2::expand_words<true>(in, in_count, used, out, capacity, produced);
}

#undef RAY_FN

} // namespace zarn::user::detail::ray

#endif // ZARN_X86_KERNELS
