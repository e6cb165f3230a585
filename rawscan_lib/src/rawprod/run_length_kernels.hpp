// The vector kernels of the run-length code, each in the file of its
// instruction set (run_length_sse2.cpp, run_length_avx2.cpp,
// run_length_avx512.cpp) beside the plain code of run_length.cpp, which
// calls them where the build has them and the processor runs them; and
// what the two share.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "rawscan_io.h"

namespace zarn::rawscan::detail {

constexpr int kMaxRun = 0x7FFF;
// Words that blocks of a ray may be copied past their end, in buffers that
// have the room.
constexpr int kSlack = 32;
// Blocks and runs of this length or more are expanded where they go.
constexpr int kLongCode = 64;

// True when a run of three zeros starts at j.
inline bool zero_run_at(const std::int16_t* w, int j, int n) noexcept {
    return j + 2 < n && w[j] == 0 && w[j + 1] == 0 && w[j + 2] == 0;
}

// The codes after the pair at q: its literal code as it is, a word
// count above PKCODE_NZBIT, scaled and biased in one step; that step is
// what each pair waits on.
inline const std::int16_t* next_pair(const std::int16_t* q, std::uintptr_t literal) noexcept {
    return reinterpret_cast<const std::int16_t*>(reinterpret_cast<std::uintptr_t>(q) + 2 * literal -
                                                 2 * (PKCODE_NZBIT - 2));
}

// SSE2, the baseline of x86-64. The end of the zero run from j (the first
// non-zero word or limit); the end of the literal block that starts at i
// (see literal_end in run_length.cpp); the zero bits of up to 64 words
// from at (bit k for word at + k below n); those of every 64 words of the
// n at w, block by block.
int zero_run_end_sse2(const std::int16_t* w, int j, int limit) noexcept;
int literal_end_sse2(const std::int16_t* w, int i, int n) noexcept;
std::uint64_t zero_mask_sse2(const std::int16_t* w, int at, int n) noexcept;
void zero_masks_sse2(const std::int16_t* w, int n, std::uint64_t* masks) noexcept;

// AVX2: the zero masks as zero_masks_sse2; the zero runs of blocks four a
// step as run_bounds in run_length.cpp (the arrays have room for a step
// past blocks, and zeros_of zero masks there); the pairs of a short zero
// run and a short literal block as expand_pairs_words there.
void zero_masks_avx2(const std::int16_t* w, int n, std::uint64_t* masks) noexcept;
void run_bounds_avx2(const std::uint64_t* zeros_of, int blocks, std::uint64_t* bounds,
                     std::uint64_t* runs) noexcept;
void expand_pairs_avx2(const std::int16_t*& q_at, const std::int16_t* q_last, std::int16_t*& to_at,
                       const std::int16_t* end) noexcept;

// AVX-512 (BW): the zero masks as zero_masks_sse2.
void zero_masks_avx512(const std::int16_t* w, int n, std::uint64_t* masks) noexcept;

} // namespace zarn::rawscan::detail
