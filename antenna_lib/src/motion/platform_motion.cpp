// Attitude and attitude-rate matrices of a moving platform, and the radial
// velocity it adds along the beam.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>

#include "ant_motion.h"

namespace {

// Builds rotation matrices from three angles, and their time derivatives from three angular rates,
// and projects a velocity onto a beam direction. Matrices are nine doubles stored row by row, and
// angles are in radians. For geometry 1 the projection turns its beam vector with the inverse
// matrix before taking the dot product. No state is kept between calls.
constexpr double kHalfPi = 1.5707963267949;

} // namespace

// Product of three turns: a[2] acts first on a column vector, then a[0], then a[1]. With a = {0,
// 0, pi/2} the vector (0, 1, 0) becomes (-1, 0, 0).
extern "C" void position_matrix_compute(double R[9], const double a[3]) noexcept {
    const double s0 = std::sin(a[0]), c0 = std::cos(a[0]);
    const double s1 = std::sin(a[1]), c1 = std::cos(a[1]);
    const double s2 = std::sin(a[2]), c2 = std::cos(a[2]);
    R[0] = c1 * c2 - s0 * s1 * s2;
    R[1] = -c1 * s2 - s0 * s1 * c2;
    R[2] = -c0 * s1;
    R[3] = c0 * s2;
    R[4] = c0 * c2;
    R[5] = -s0;
    R[6] = s1 * c2 + s0 * c1 * s2;
    R[7] = s0 * c1 * c2 - s1 * s2;
    R[8] = c0 * c1;
}

extern "C" void position_inverse_compute(double R[9], const double a[3]) noexcept {
    double m[9];
    position_matrix_compute(m, a);
    // The inverse of a rotation is its transpose, so R[1] takes m[3].
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) R[3 * i + j] = m[3 * j + i];
    }
}

extern "C" void matrix_mul3(double out[3], const double M[9], const double v[3]) noexcept {
    // out must not overlap v: out[0] is stored before v[0] is read again for out[1].
    for (int i = 0; i < 3; ++i) out[i] = M[3 * i] * v[0] + M[3 * i + 1] * v[1] + M[3 * i + 2] * v[2];
}

extern "C" void velocity_matrix_compute(double M[9], const double rates[3], const double a[3],
                                        const double arm[3]) noexcept {
    const double s0 = std::sin(a[0]), c0 = std::cos(a[0]);
    const double s1 = std::sin(a[1]), c1 = std::cos(a[1]);
    const double s2 = std::sin(a[2] - kHalfPi), c2 = std::cos(a[2] - kHalfPi);
    const double vx = rates[0], vy = rates[1], vz = rates[2];
    // Skipped columns stay zero, so the result holds only for a product with this same arm.
    for (int k = 0; k < 9; ++k) M[k] = 0.0;
    // A lever-arm component of 0 multiplies its column away: skip it.
    if (arm[0] != 0.0) {
        // Product rule on c0 * c2, -c0 * s2 and -s0; the other columns are formed alike.
        M[0] = -c0 * s2 * vz - s0 * c2 * vx;
        M[3] = -c0 * c2 * vz + s0 * s2 * vx;
        M[6] = -c0 * vx;
    }
    if (arm[1] != 0.0) {
        M[1] = c1 * c2 * vz - s1 * s2 * vy - c0 * s1 * c2 * vx - s0 * c1 * c2 * vy + s0 * s1 * s2 * vz;
        M[4] = -c1 * s2 * vz - s1 * c2 * vy + c0 * s1 * s2 * vx + s0 * c1 * s2 * vy + s0 * s1 * c2 * vz;
        M[7] = -c0 * c1 * vy + s0 * s1 * vx;
    }
    if (arm[2] != 0.0) {
        M[2] = c1 * s2 * vy + s1 * c2 * vz + c0 * c1 * c2 * vx - s0 * c1 * s2 * vz - s0 * s1 * c2 * vy;
        M[5] = c1 * c2 * vy - s1 * s2 * vz - c0 * c1 * s2 * vx - s0 * c1 * c2 * vz + s0 * s1 * s2 * vy;
        M[8] = -c0 * s1 * vy - s0 * c1 * vx;
    }
}

extern "C" double ant_compute_vel_correction(const double V[3], int geometry, double b1, double b2, double p1,
                                             double p2, double p3) noexcept {
    if (geometry != 1) {
        // Unit vector of the beam: b1 = pi/2, b2 = 0 gives (1, 0, 0) and so returns V[0]. p1 to p3
        // play no part here.
        const double u[3] = {std::sin(b1) * std::cos(b2), std::cos(b1) * std::cos(b2), std::sin(b2)};
        return u[0] * V[0] + u[1] * V[1] + u[2] * V[2];
    }
    const double u[3] = {std::cos(b2) * std::cos(b1), std::sin(b1), std::cos(b1) * std::sin(b2)};
    const double angles[3] = {-p2, -p1, p3};
    double inverse[9];
    double w[3];
    position_inverse_compute(inverse, angles);
    matrix_mul3(w, inverse, u);
    return w[0] * V[0] + w[1] * V[1] + w[2] * V[2];
}
