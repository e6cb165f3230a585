// The ray writer is built for three instruction sets: the baseline every
// machine of the architecture runs, AVX2 and AVX-512 where the machine has
// them; the memory reader for the first two (AVX-512 takes AVX2's). The
// entries take the best one; the tests run each.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "message_codes.h"

namespace zarn::user::detail {

enum class RayKernel { kBaseline, kAvx2, kAvx512 };

// Whether this build has the kernel and this machine runs it.
bool ray_kernel_runs(RayKernel kernel) noexcept;

// compress_words and uncompress_words through the kernel given; one that
// cannot run here falls back to the baseline.
message_code compress_words_with(RayKernel kernel, const std::uint16_t* in, int count, std::uint16_t* out,
                                 int* out_len) noexcept;
message_code uncompress_words_with(RayKernel kernel, const std::uint16_t* in, int in_count, int* used,
                                   std::uint16_t* out, int capacity, int* produced) noexcept;

} // namespace zarn::user::detail
