// The forms of the vectorised loops, chosen when the function is called: the
// public entries take the widest the processor runs, the tests each one in
// turn, so that a processor without the widest form runs code that ran.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "vscreen.h"
#include "zarn/common/cpu_features.hpp"

namespace zarn::vscreen::detail {

// A blend form does what it can and leaves the rest of a row to the
// narrower ones, so a row of any length runs through each of them.
using Kernel = common::VectorForm;
using common::why_not;

// The forms of the blend of VscreenCopyAreaMerge1 and of the scans of the
// region fill.
inline constexpr Kernel kBlendKernels[] = {Kernel::kPlain, Kernel::kSse2, Kernel::kAvx2};
inline constexpr Kernel kFillKernels[] = {Kernel::kPlain, Kernel::kSse2};

// The widest form of the blend that runs here, found once.
Kernel best_blend_kernel() noexcept;

// The widest form of the fill's scans in this build (SSE2 is part of every
// x86-64 processor).
inline constexpr Kernel kBestFillKernel = common::kX86Kernels ? Kernel::kSse2 : Kernel::kPlain;

// VscreenCopyAreaMerge1 with the blend of rows in k, which must run here.
void copy_area_merge1(Kernel k, int src, int dst, int w, int h, int dx, int dy,
                      std::uint32_t percent) noexcept;

// fill_region_kernel with the scans in k (kAvx2 scans as kSse2), which must
// run here.
std::uint32_t fill_region(Kernel k, std::uint32_t* pixels, int width, int height, vscreen_fill_entry* stack,
                          std::uint32_t stack_bytes, std::uint32_t fill_value, std::uint32_t class_top,
                          std::uint32_t start, std::uint32_t* panics, std::uint32_t flags) noexcept;

} // namespace zarn::vscreen::detail
