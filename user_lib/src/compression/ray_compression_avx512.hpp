// The AVX-512 kernel of the writer of the run-length word format of rays:
// the walk of ray_coder_kernels.inc over words tested and copied 32
// at a time, the funnel shifts in one shrd, for processors with AVX-512 F,
// BW and VL beside AVX2, BMI, BMI2 and POPCNT.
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
namespace avx512 {

#define RAY_FN [[gnu::target("avx2,bmi,bmi2,popcnt,avx512f,avx512bw,avx512vl")]]

// Bit k set: word k of the 64 from p is zero.
RAY_FN [[gnu::always_inline]] inline std::uint64_t zero_mask64(const std::uint16_t* p) {
    const __m512i a = _mm512_loadu_si512(p);
    const __m512i b = _mm512_loadu_si512(p + 32);
    return static_cast<std::uint64_t>(_mm512_testn_epi16_mask(a, a)) |
           static_cast<std::uint64_t>(_mm512_testn_epi16_mask(b, b)) << 32;
}

#include "ray_coder_words.inc"

RAY_FN [[gnu::always_inline]] inline bool first_nonzero64(const std::uint16_t* p, std::size_t* at) {
    return first_nonzero_of(zero_mask64(p), at);
}

// Copies 64 words.
RAY_FN [[gnu::always_inline]] inline void copy64(const std::uint16_t* src, std::uint16_t* dst) {
    const __m512i a = _mm512_loadu_si512(src);
    const __m512i b = _mm512_loadu_si512(src + 32);
    _mm512_storeu_si512(dst, a);
    _mm512_storeu_si512(dst + 32, b);
}

#include "ray_coder_avx2.inc"

// Every group goes out as copy64 copies it.
constexpr bool kWideGroups = false;
RAY_FN [[gnu::always_inline]] inline void store_group_wide(const std::uint16_t*, std::size_t, std::size_t,
                                                           std::uint16_t*) {}

RAY_FN [[gnu::always_inline]] inline bool all_alike(const std::uint16_t* p, std::uint64_t like) {
    return zero_mask64(p) == like;
}

// (lo >> K) | (hi << (64 - K)): the 64 bits from bit K of hi:lo, in one
// shrd.
template <int K>
RAY_FN [[gnu::always_inline]] inline std::uint64_t funnel(std::uint64_t hi, std::uint64_t lo) {
    asm("shrdq %[k], %[hi], %[lo]" : [lo] "+r"(lo) : [hi] "r"(hi), [k] "i"(K) : "cc");
    return lo;
}

#include "ray_coder_kernels.inc"

} // namespace avx512
} // namespace

// The entry into the kernel, of no target of its own, as in
// ray_compression_avx2.hpp.
inline std::size_t code_ray_avx512(const std::uint16_t* in, std::size_t n, std::uint16_t* out) {
    return avx512::code_ray(in, n, out);
}

#undef RAY_FN

} // namespace zarn::user::detail::ray

#endif // ZARN_X86_KERNELS
