// The run-length code of rays on the word record stream (i16stream_pack,
// i16stream_unpack) as the readers and the tests reach it: unpacking
// straight into room that has some words to spare past a ray's end, and
// packing and unpacking by each of their kernels.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "rawscan_io.h"

namespace zarn::rawscan::detail {

// Words past max that unpack_into may write.
constexpr int kUnpackSlack = 32;

// i16stream_unpack into out, which has room for max + kUnpackSlack words:
// short blocks and runs are expanded in place with fixed copies that may
// write past their end (what lies past the count returned is undefined).
int unpack_into(i16stream* s, std::int16_t* out, int max) noexcept;

// The ways of expanding pairs of a short zero run and a short literal
// block: fixed copies of SSE2's 8 words, or AVX2's 16.
enum class UnpackKernel { kWords, kAvx2 };
inline constexpr UnpackKernel kUnpackKernels[] = {UnpackKernel::kWords, UnpackKernel::kAvx2};
// Null where this build and processor run kernel, else why not.
const char* why_not(UnpackKernel kernel) noexcept;
// i16stream_unpack (into false) or unpack_into (true) with kernel, which
// must run here.
int unpack_with(UnpackKernel kernel, i16stream* s, std::int16_t* out, int max, bool into) noexcept;

// The ways of finding a ray's zero words for packing: compares of a few
// words a step (SSE2 where there is SSE2), AVX2 compares of 32 bytes of
// words packed to bytes, or AVX-512 compares of 32 words.
enum class ScanKernel { kWords, kAvx2, kAvx512 };
inline constexpr ScanKernel kScanKernels[] = {ScanKernel::kWords, ScanKernel::kAvx2, ScanKernel::kAvx512};
// Null where this build and processor run kernel, else why not.
const char* why_not(ScanKernel kernel) noexcept;
// Bit k of masks[b] set when word 64 b + k (below n) of the n at w is 0,
// for each of the (n + 63) / 64 blocks; kernel must run here. Nothing is
// read past n.
void zero_masks(ScanKernel kernel, const std::int16_t* w, int n, std::uint64_t* masks) noexcept;
// i16stream_pack with kernel, which must run here (the kernels with AVX2
// find the zero runs of a ray four blocks of 64 words a step too).
int pack_with(ScanKernel kernel, i16stream* s, const std::int16_t* w, int n) noexcept;

} // namespace zarn::rawscan::detail
