// The earth model of a projection and the ellipsoidal series that the
// transverse Mercator and Lambert transforms share.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "radmath_projections.h"

namespace zarn::radmath::detail {

struct EarthModel {
    double a;  // semi-major axis, m
    double b;  // semi-minor axis, m
    double e;  // eccentricity
    double rf; // inverse flattening, 0 for a sphere
};

EarthModel earth_model(const mpj_projection8& p) noexcept;

// Meridian distance (m) from the equator to latitude phi (PP 1395, 3-21,
// terms to e^6).
double meridian_arc(double a, double e2, double phi) noexcept;

struct LambertConstants {
    double n; // cone constant
    double F;
    double rho0; // radius of the reference latitude, m
};

// PP 1395, 15-1 to 15-9; a tangent cone when the standard parallels lie
// within 0.1 degree of each other.
LambertConstants lambert_constants(const mpj_projection8& p, double a, double e) noexcept;

// t(phi) of the Lambert conic: tan(pi/4 - phi/2) / ((1 - e sin phi)/(1 + e sin phi))^(e/2).
double lambert_t(double phi, double e) noexcept;

} // namespace zarn::radmath::detail
