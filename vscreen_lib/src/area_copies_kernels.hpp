// The vector forms of the blend of VscreenCopyAreaMerge1's rows (see
// blend_bytes_scalar in area_copies.cpp): each does pixels from k on (the
// AVX2 form from 0) and returns where it stopped. q * b + p * a is at most
// 25500, and for such x, x / 100 = (x * 41944) >> 22.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarn::vscreen::detail {

inline constexpr short kBy100 = static_cast<short>(41944);

// Four pixels at a time (area_copies_sse2.cpp).
std::size_t blend_bytes_sse2(const std::uint32_t* in, std::uint32_t* out, std::size_t k, std::size_t n,
                             std::uint32_t p);
// Eight pixels at a time (area_copies_avx2.cpp), where the processor has
// AVX2.
std::size_t blend_bytes_avx2(const std::uint32_t* in, std::uint32_t* out, std::size_t n, std::uint32_t p);

} // namespace zarn::vscreen::detail
