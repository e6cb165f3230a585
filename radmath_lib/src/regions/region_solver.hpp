// The derivation of a map region from its known items: the check of the
// fixed inputs, the rule solver with its edge searches, and the final
// checks against the projection.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "radmath_regions.h"

namespace zarn::radmath::detail {

struct KnownItems {
    bool earth[5] = {};
    bool map[5] = {};
    bool earth_de = false;
    bool earth_dn = false;
    bool map_de = false;
    bool map_dn = false;
};

// The known set that pin flags name.
KnownItems known_from_flags(unsigned flags) noexcept;

// 1, or 0x73001B for the first fixed item out of range.
message_code check_region_inputs(const mpj_region8& r, unsigned flags) noexcept;

// Derives what the rules can, then checks the region (completion, extents,
// projection limits) and sets pixels_y.
message_code solve_region(const mpj_projection8& p, mpj_region8& r, KnownItems known) noexcept;

} // namespace zarn::radmath::detail
