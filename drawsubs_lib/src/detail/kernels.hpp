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
enum class Kernel { kPlain, kSse2, kAvx2 };

// The forms of the underlay copy of ReprojectVscreenCopy.
inline constexpr Kernel kCopyKernels[] = {Kernel::kPlain, Kernel::kSse2, Kernel::kAvx2};

// Null where this build and processor run k, else why not.
inline const char* why_not(Kernel k) noexcept {
    switch (k) {
    case Kernel::kPlain:
        return nullptr;
    case Kernel::kSse2:
        return common::kX86Kernels ? nullptr : "built without SSE2";
    case Kernel::kAvx2:
        return common::kX86Kernels ? common::why_not(common::InstructionSet::kAvx2)
                                   : "built without SSE2, which the AVX2 form needs";
    }
    return "no such form";
}

// The widest form of the copy that runs here, found once.
Kernel best_copy_kernel() noexcept;

// ReprojectVscreenCopy in form k, which must run here.
void reproject_copy(Kernel k, unsigned src_unit, unsigned dst_unit, const double* origin,
                    const rpj_table* table) noexcept;

} // namespace zarn::drawsubs::detail
