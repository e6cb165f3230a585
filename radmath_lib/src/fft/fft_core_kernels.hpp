// The stages of the transform core that its SSE form (fft_core.cpp) and its
// AVX form (fft_core_avx.cpp) share: the AVX stages hand the groups they do
// not take to the SSE ones.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

namespace zarn::radmath::detail::fft {

inline std::uint32_t reverse32(std::uint32_t v) noexcept {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
}

// Stages j and j + 1 of n points in one pass (n >= 8), two butterflies at
// once.
void stage_pair(const float* src, float* dst, long n, int k, int j, bool forward) noexcept;
// Stage with 2^shift butterflies a twiddle, the twiddle index stepping by
// tstep from one group to the next, two butterflies at once.
void stage(const float* src, float* dst, long n, int shift, long tstep, bool forward) noexcept;

// The same four butterflies at once, where the processor has AVX: n >= 32.
void stage_pair_avx(const float* src, float* dst, long n, int k, int j, bool forward) noexcept;
void stage_avx(const float* src, float* dst, long n, int shift, long tstep, bool forward) noexcept;
// The first two stages, k >= 5, scaled by c (and not scaled).
void first_two_stages_scaled_avx(const float* re, long rs, const float* im, long is, int k, float c,
                                 bool forward, float* A) noexcept;
void first_two_stages_avx(const float* re, long rs, const float* im, long is, int k, float c, bool forward,
                          float* A) noexcept;
// Deinterleaves eight values a step from z[0] (n of them, unit strides);
// returns the count done.
long deinterleave_avx(const float* z, long n, float* re, float* im) noexcept;

} // namespace zarn::radmath::detail::fft
