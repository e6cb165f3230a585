// What the polynomial routines share: the order of a record held to what
// its coefficients hold (-1, no coefficients, for a negative order).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <algorithm>

#include "radmath_lsq.h"

namespace zarn::radmath::detail {

inline int degree(const poly8* p) noexcept {
    return std::clamp(static_cast<int>(p->order), -1, POLY8_MAX_ORDER);
}

inline double coef_or_zero(const poly8* p, int k) noexcept {
    return k <= degree(p) ? p->coef[k] : 0.0;
}

inline void set_zero(poly8* p) noexcept {
    p->order = 0;
    p->coef[0] = 0.0;
}

} // namespace zarn::radmath::detail
