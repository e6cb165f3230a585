// The vector kernels of the widening of 8-bit moment codes, each in the
// file of its instruction set (widening_sse2.cpp, widening_avx2.cpp,
// widening_avx512.cpp) beside the plain code of widening.cpp, which calls
// them where the build has them and the processor runs them.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "rawprod/raw_product.hpp"

namespace zarn::rawscan::detail {

// The bins widened land mostly in memory just made, whose lines are in
// no cache: they are fetched a little ahead of the stores.
inline void prefetch_out(const unsigned char* at) noexcept {
    __builtin_prefetch(at + 512, 1);
}

// SSE2, the baseline of x86-64. The bins of a straight line as
// widen_straight in widening.cpp widens them, 16 a step, returning the bins
// done (the last fewer than 16 are the plain code's). The bins of a line rounded down in single
// precision: code v from 1 widens to floor(a + b * v), four bins a step
// (code 0 stays 0); only used where it gives every code's table entry. The
// line (a, b) that widen_rounded_sse2 follows to every entry of the table
// of the 256 codes' results, or false when none is found.
int widen_straight_sse2(const unsigned char* in, unsigned char* out, int bins, std::uint16_t base,
                        std::uint16_t step) noexcept;
void widen_rounded_sse2(const unsigned char* in, unsigned char* out, int bins, float a, float b) noexcept;
bool rounded_line_sse2(const std::uint16_t* widened, float& a, float& b) noexcept;

// AVX2: the bins of a straight line, and of the line in fixed point that
// fixed_line in widening.cpp finds, 16 a step.
void widen_straight_avx2(const unsigned char* in, unsigned char* out, int bins, std::uint16_t base,
                         std::uint16_t step) noexcept;
void widen_fixed_avx2(const unsigned char* in, unsigned char* out, int bins, const Widening& w) noexcept;

// AVX-512 (VBMI): the bins of any widening through its table, 64 a step.
void widen_avx512(const unsigned char* in, unsigned char* out, int bins, const Widening& w) noexcept;

} // namespace zarn::rawscan::detail
