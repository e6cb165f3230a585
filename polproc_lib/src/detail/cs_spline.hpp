// The solves of the cubic smoothing splines, internal to the library: the
// standard spline of one factor and the adaptive spline with a data weight
// per bin and a penalty weight per interval. Both need a state holding n
// bins, the spacings of pre_cs_spline and the matching system in the
// prepared matrix; both give -1 without touching g and g' when the band
// solve fails or n < 3.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "dp_phi_proc.h"

namespace zarn::polproc::detail {

// Minimises sum (y - g)^2 + (1/lambda) int g''^2; g' is the range derivative.
std::int32_t std_cs_spline(dp_phi_proc* state, std::int32_t n, const double* y, double* g, double* gd,
                           double lambda) noexcept;

// Builds the adaptive system into the prepared matrix: data weights U,
// penalty weights w[1 .. n-1] (interval i takes w[i + 1]) and the factor
// a = w[0]. It minimises sum U (y - g)^2 + (1/a) sum_i w[i+1] int_i g''^2.
void set_adpcs_spline(dp_phi_proc* state, std::int32_t n, const double* w, const double* U) noexcept;

// Solves the adaptive system for data y; g may be y.
std::int32_t slope_adpcs_spline(dp_phi_proc* state, std::int32_t n, const double* y, const double* w,
                                const double* U, double* g, double* gd) noexcept;

} // namespace zarn::polproc::detail
