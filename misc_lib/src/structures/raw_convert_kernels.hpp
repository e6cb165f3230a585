// The vector kernels of the RAW walk, beside the plain code of raw_convert.cpp
// and raw_rays.cpp that calls them where the build has them: the SSE2 ones
// (every x86-64 processor has SSE2) inline in raw_convert_sse2.hpp, as they
// run for every group of a ray, the AVX2 one in raw_convert_avx2.cpp, for
// processors with AVX2.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "detail/struct_convert.hpp"

namespace zarn::misc::vcv::raw {

// Reverses the bytes of the 16-bit words from i, eight at a time while
// eight remain of the n; returns where it stopped.
int swap_words_sse2(std::uint16_t* words, int i, int n) noexcept;
// The same sixteen at a time from 0.
int swap_words_avx2(std::uint16_t* words, int n) noexcept;

// Copies n >= 8 16-bit words from bytes at any address (not overlapping
// the words), each word's bytes reversed on the way, in pieces of 8, the
// last one ending at the last word.
void copy_swapped_sse2(std::uint16_t* to, const byte* from, int n) noexcept;

// Whether the words at p, eight at a time while eight remain of the n,
// hold three zero words in a row; where not, i is where it stopped and run
// the zero words just before it (at most 2).
bool three_zeros_sse2(const byte* p, int n, int& i, unsigned& run) noexcept;

// Copies the words from `from` to `to` (any addresses; apart, or the same),
// each word's bytes reversed, eight at a time while eight remain of the n;
// returns where it stopped.
int copy_reversed_sse2(byte* to, const byte* from, int n) noexcept;

} // namespace zarn::misc::vcv::raw

#include "raw_convert_sse2.hpp"
