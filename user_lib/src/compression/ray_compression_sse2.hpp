// The baseline kernels of the run-length word format of rays on x86-64,
// whose every processor has SSE2: the writer, the memory reader and the
// co-readers, the walk of ray_coder_kernels.inc over words tested,
// copied and cleared eight at a time.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "ray_coder.hpp"

namespace zarn::user::detail::ray {

namespace {
namespace sse2 {

#define RAY_FN

// Bit k set: word k of the 64 from p is zero.
RAY_FN [[gnu::always_inline]] inline std::uint64_t zero_mask64(const std::uint16_t* p) {
    const __m128i zero = _mm_setzero_si128();
    const auto* v = reinterpret_cast<const __m128i*>(p);
    std::uint64_t z = 0;
    for (int q = 0; q < 4; ++q) {
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(v + 2 * q), zero);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(v + 2 * q + 1), zero);
        z |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b))))
             << (16 * q);
    }
    return z;
}

#include "ray_coder_words.inc"

RAY_FN [[gnu::always_inline]] inline bool first_nonzero64(const std::uint16_t* p, std::size_t* at) {
    return first_nonzero_of(zero_mask64(p), at);
}

// Copies 64 words.
RAY_FN [[gnu::always_inline]] inline void copy64(const std::uint16_t* src, std::uint16_t* dst) {
    const auto* s = reinterpret_cast<const __m128i*>(src);
    auto* d = reinterpret_cast<__m128i*>(dst);
    for (int q = 0; q < 8; ++q) _mm_storeu_si128(d + q, _mm_loadu_si128(s + q));
}

// Every group goes out as copy64 copies it.
constexpr bool kWideGroups = false;
RAY_FN [[gnu::always_inline]] inline void store_group_wide(const std::uint16_t*, std::size_t, std::size_t,
                                                           std::uint16_t*) {}

RAY_FN [[gnu::always_inline]] inline bool all_alike(const std::uint16_t* p, std::uint64_t like) {
    return zero_mask64(p) == like;
}

template <int K>
RAY_FN [[gnu::always_inline]] inline std::uint64_t funnel(std::uint64_t hi, std::uint64_t lo) {
    return funnel_by_shifts<K>(hi, lo);
}

RAY_FN [[gnu::always_inline]] inline void list_changes(std::uint64_t changes, std::size_t base,
                                                       std::uint16_t* cut, std::size_t* cuts) {
    list_changes_by_four(changes, base, cut, cuts);
}

// Copies n words and nothing more where 8 <= n <= 64: in pieces of 8, the
// last one ending at the last word; false for other counts.
RAY_FN [[gnu::always_inline]] inline bool copy_words_wide(const std::uint16_t* src, std::uint16_t* dst,
                                                          std::size_t n) {
    if (n >= 8 && n <= 64) {
        for (std::size_t k = 0; k + 8 < n; k += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 8),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 8)));
        return true;
    }
    return false;
}

// Clears n >= 8 words and nothing more, as copy_words_wide copies; false
// for more than 32.
RAY_FN [[gnu::always_inline]] inline bool zero_words_wide(std::uint16_t* dst, std::size_t n) {
    if (n < 16) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 8), zero);
        return true;
    }
    if (n <= 32) {
        const __m128i zero = _mm_setzero_si128();
        for (std::size_t k = 0; k + 8 < n; k += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 8), zero);
        return true;
    }
    return false;
}

#include "ray_coder_kernels.inc"

} // namespace sse2
} // namespace

inline std::size_t code_ray_sse2(const std::uint16_t* in, std::size_t n, std::uint16_t* out) {
    return sse2::code_ray(in, n, out);
}

template <bool Write>
inline message_code expand_words_sse2(const std::uint16_t* in, int in_count, int* used, std::uint16_t* out,
                                      long long capacity, int* produced) {
    return sse2::expand_words<Write>(in, in_count, used, out, capacity, produced);
}

template <bool Write>
inline message_code expand_read_sse2(ReadSource src, int in_count, int* used, std::uint16_t* out,
                                     long long capacity, int* produced) {
    return sse2::expand<Write>(src, in_count, used, out, capacity, produced);
}

#undef RAY_FN

} // namespace zarn::user::detail::ray

#endif // ZARN_X86_KERNELS
