// The forward and inverse transforms of each projection type, behind the
// dispatch of mpj_earth_to_map and mpj_map_to_earth. Forward transforms
// write the map point (km) and the visible flag; inverse transforms fill a
// cleared earth point.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "radmath_projections.h"

namespace zarn::radmath::detail {

using Forward = void (*)(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible);
using Inverse = void (*)(const mpj_projection8& p, const double* xy, latlon8& out);

void aed_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept;
void aed_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept;
void mercator_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept;
void mercator_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept;
void polstereo_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept;
void polstereo_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept;
void perspective_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept;
void perspective_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept;
void edc_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept;
void edc_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept;
void gnomonic_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept;
void gnomonic_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept;
void tmerc_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept;
void tmerc_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept;
void lambert_forward(const mpj_projection8& p, const latlon8& q, double* xy, bool& visible) noexcept;
void lambert_inverse(const mpj_projection8& p, const double* xy, latlon8& out) noexcept;

} // namespace zarn::radmath::detail
