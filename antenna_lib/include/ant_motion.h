/* Radars on moving platforms and sun tracking: attitude and attitude-rate
   matrices of three platform angles, a 3x3 matrix-vector product, the
   radial velocity the platform adds along the beam, and the sun's azimuth
   and elevation for a site and time. Pure computations in double
   precision. Vectors are three doubles (x, y, z), matrices nine doubles by
   rows; angles in radians and rates in radians per second unless stated.
   Elementary rotations are right-handed: Rx(a) has rows (1, 0, 0),
   (0, cos a, -sin a), (0, sin a, cos a), and so on.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef ANTENNA_ANT_MOTION_H
#define ANTENNA_ANT_MOTION_H

#include "antenna_export.h"

ANTENNA_BEGIN_DECLS

/* R = Ry(-a1) Rx(a0) Rz(a2) of the angles a = (a0, a1, a2). */
ANTENNA_API void position_matrix_compute(double R[9], const double a[3]) ANTENNA_NOEXCEPT;
/* The transpose (the inverse) of position_matrix_compute's matrix. */
ANTENNA_API void position_inverse_compute(double R[9], const double a[3]) ANTENNA_NOEXCEPT;
/* out = M v; out must not be v. */
ANTENNA_API void matrix_mul3(double out[3], const double M[9], const double v[3]) ANTENNA_NOEXCEPT;
/* M = d/dt of W(a) = Rz(-(a2 - pi/2)) Ry(a0) Rx(-a1) when the angles change
   at rates; column j is computed only when arm[j] (the lever arm the
   caller multiplies by M) is not zero (NaN counts as not zero), else 0. */
ANTENNA_API void velocity_matrix_compute(double M[9], const double rates[3], const double a[3],
                                         const double arm[3]) ANTENNA_NOEXCEPT;
/* The component of the platform velocity V along the beam of azimuth b1
   (from +y toward +x) and elevation b2. Geometry 1 takes the second beam
   form through the inverse attitude of the angles (-p2, -p1, p3). */
ANTENNA_API double ant_compute_vel_correction(const double V[3], int geometry, double b1, double b2,
                                              double p1, double p2, double p3) ANTENNA_NOEXCEPT;
/* The sun's azimuth (radians, 0 to 2 pi clockwise from north) and elevation
   (radians) at `seconds` after 00:00 UT of day `day` (1 for 1 January) of
   `year`, by an astronomical series, for the site (longitude, latitude) in
   degrees, east and north positive. Both are stored; the elevation is
   also returned. */
ANTENNA_API double sun_position(int year, int day, double seconds, const double site[2], double* azimuth,
                                double* elevation) ANTENNA_NOEXCEPT;

ANTENNA_END_DECLS

#endif /* ANTENNA_ANT_MOTION_H */
