// The vector kernels of the patched copies of sweep_blocks.cpp (codes
// copied as they are, the few changed ones replaced by their table's), each
// in the file of its instruction set (patched_copy_sse2.cpp,
// patched_copy_avx2.cpp).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>

#include "rawprod/raw_product.hpp"

namespace zarn::rawscan::detail {

// Changed codes patched into a copy, at most.
constexpr std::size_t kFewChanges = 8;

// The first codes of the count at in patched into out through t's table as
// sweep_blocks.cpp patches them, 16 bytes a step (SSE2) or 32 (AVX2): the
// codes done, fewer than a step left.
int patched_copy_sse2(const std::uint8_t* in, unsigned char* out, int count, const CodeTable& t) noexcept;
int patched_copy_sse2(const std::uint16_t* in, unsigned char* out, int count, const CodeTable& t) noexcept;
int patched_copy_avx2(const std::uint8_t* in, unsigned char* out, int count, const CodeTable& t) noexcept;
int patched_copy_avx2(const std::uint16_t* in, unsigned char* out, int count, const CodeTable& t) noexcept;

} // namespace zarn::rawscan::detail
