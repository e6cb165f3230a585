// The forms of the vectorised loops, chosen when the function is called: the
// public entries take the widest the processor runs, the tests each one in
// turn, so that a processor without the widest form runs code that ran.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "drawsubs.h"
#include "zarn/common/cpu_features.hpp"

namespace zarn::drawsubs::detail {

// Each form leaves what it does not take to the narrower ones: the AVX2
// copy its cells of fewer than eight columns to the SSE2 one.
using Kernel = common::VectorForm;
using common::why_not;

// The forms of the underlay copy of ReprojectVscreenCopy.
inline constexpr Kernel kCopyKernels[] = {Kernel::kPlain, Kernel::kSse2, Kernel::kAvx2};

// The widest form of the copy that runs here, found once.
Kernel best_copy_kernel() noexcept;

// ReprojectVscreenCopy in form k, which must run here.
void reproject_copy(Kernel k, unsigned src_unit, unsigned dst_unit, const double* origin,
                    const rpj_table* table) noexcept;

} // namespace zarn::drawsubs::detail
