// Attitude matrices against products of the elementary rotations, the rate
// matrix against a central finite difference, and the beam's share of the
// platform velocity.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "ant_motion.h"

namespace {

using Matrix = std::array<double, 9>;
constexpr double kPi = 3.14159265358979323846;

// Matrices are stored row by row, element (i, j) at 3 * i + j. The sums accumulate into m, so it
// has to start at zero.
Matrix product(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) m[3 * i + j] += a[3 * i + k] * b[3 * k + j];
        }
    }
    return m;
}
// The three elementary rotations are right-handed. A quarter turn with rx takes y to z, with ry
// takes z to x, and with rz takes x to y. Flipping a sign here would change the convention the
// library is measured against.
Matrix rx(double a) {
    return {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
}
Matrix ry(double a) {
    return {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
}
Matrix rz(double a) {
    return {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
}

// The attitude whose time derivative the rate matrix is.
Matrix w_of(const double a[3]) {
    // The angles enter in another order than in position_matrix_compute: a[0] turns about y, a[1]
    // about x with its sign reversed, and a[2] about z after a quarter turn is taken off. The two
    // matrices are not interchangeable.
    return product(product(rz(-(a[2] - kPi / 2)), ry(a[0])), rx(-a[1]));
}

void expect_near(const Matrix& a, const Matrix& b, double tolerance) {
    // The index reported on failure is row-major: element 5 is row 1, column 2.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(a[k], b[k], tolerance) << "element " << k;
}

TEST(PlatformMotion, AttitudeIsTheRotationProductAndItsTransposeInverts) {
    // The fixed seed repeats the same sequence on every run with the same library, so a failing
    // attitude can be reproduced.
    std::mt19937 rng(104);
    std::uniform_real_distribution<double> angle(-kPi, kPi);
    const Matrix identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int n = 0; n < 50; ++n) {
        const double a[3] = {angle(rng), angle(rng), angle(rng)};
        Matrix r, inverse;
        position_matrix_compute(r.data(), a);
        position_inverse_compute(inverse.data(), a);
        expect_near(r, product(product(ry(-a[1]), rx(a[0])), rz(a[2])), 1e-14);
        expect_near(product(inverse, r), identity, 1e-14);
        expect_near(product(r, inverse), identity, 1e-14);
        // The inverse checks alone would also accept a reflection, whose determinant is -1. A
        // value of +1 confirms a proper rotation.
        const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                           r[2] * (r[3] * r[7] - r[4] * r[6]);
        EXPECT_NEAR(det, 1.0, 1e-14);
    }
}

TEST(PlatformMotion, MatrixTimesVector) {
    const double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    const double v[3] = {1, -1, 0.5};
    double out[3];
    matrix_mul3(out, m, v);
    // The rows give 1 - 2 + 1.5, 4 - 5 + 3 and 7 - 8 + 5. Every intermediate value is exact in
    // binary, so exact comparison is justified.
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], 2.0);
    EXPECT_EQ(out[2], 4.0);
}

TEST(PlatformMotion, RateMatrixIsTheDerivativeOfTheAttitude) {
    std::mt19937 rng(4104);
    std::uniform_real_distribution<double> angle(-1.5, 1.5);
    std::uniform_real_distribution<double> rate(-0.3, 0.3);
    // No component may be zero here, since a zero one clears its column, as the next test shows.
    // The values themselves do not enter the expected matrix.
    const double arm[3] = {1.5, -2.0, 0.25};
    for (int n = 0; n < 50; ++n) {
        const double a[3] = {angle(rng), angle(rng), 4 * angle(rng)};
        const double rates[3] = {rate(rng), rate(rng), rate(rng)};
        // The error of a central difference shrinks with dt squared, while rounding grows as dt
        // gets smaller. At 1e-5 both stay well below the tolerance of 1e-9.
        const double dt = 1e-5;
        double plus[3], minus[3];
        for (int k = 0; k < 3; ++k) {
            plus[k] = a[k] + rates[k] * dt;
            minus[k] = a[k] - rates[k] * dt;
        }
        const Matrix wp = w_of(plus), wm = w_of(minus);
        Matrix difference;
        for (int k = 0; k < 9; ++k) difference[k] = (wp[k] - wm[k]) / (2 * dt);
        Matrix m;
        velocity_matrix_compute(m.data(), rates, a, arm);
        expect_near(m, difference, 1e-9);
    }
}

TEST(PlatformMotion, RateMatrixColumnsOfAZeroArmAreZero) {
    const double a[3] = {0.1, -0.2, 0.7};
    const double rates[3] = {0.05, -0.02, 0.1};
    struct Case {
        double arm[3];
        bool computed[3];
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each arm component governs the column of the same index. -0.0 compares equal to zero and
    // clears its column; NaN does not, so its column is computed.
    for (const Case& c :
         {Case{{0, 0, 5}, {false, false, true}}, Case{{1, 0, 0}, {true, false, false}},
          Case{{nan, -0.0, 2}, {true, false, true}}, Case{{0, 0, 0}, {false, false, false}}}) {
        Matrix m;
        // The fill of 99 exposes elements the function leaves untouched: a cleared column has to
        // be written as zeros, not skipped.
        m.fill(99);
        velocity_matrix_compute(m.data(), rates, a, c.arm);
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                if (c.computed[j]) {
                    EXPECT_NE(m[3 * i + j], 0.0) << i << "," << j;
                } else {
                    EXPECT_EQ(m[3 * i + j], 0.0) << i << "," << j;
                }
            }
        }
    }
    const double still[3] = {0, 0, 0};
    const double arm[3] = {1, 2, 3};
    Matrix m;
    velocity_matrix_compute(m.data(), still, a, arm);
    // With no angular rates every element is zero even though all three columns are computed. The
    // comparison also accepts -0.0.
    for (double e : m) EXPECT_EQ(e, 0.0);
}

TEST(PlatformMotion, VelocityAlongTheBeam) {
    // The components differ in magnitude, so each result shows which axis the beam picked: -4 is
    // y, 12 is z and 3 is x. With geometry 2 and a first angle of kPi the y part comes back
    // reversed, as 4.
    const double v[3] = {3.0, -4.0, 12.0};
    EXPECT_DOUBLE_EQ(ant_compute_vel_correction(v, 0, 0.0, 0.0, 0, 0, 0), -4.0);
    // kPi / 2 is not exactly a right angle in double, so its cosine leaves a tiny remainder. This
    // is why a tolerance replaces the near-exact comparison above.
    EXPECT_NEAR(ant_compute_vel_correction(v, 0, 0.0, kPi / 2, 0, 0, 0), 12.0, 1e-12);
    EXPECT_NEAR(ant_compute_vel_correction(v, 0, kPi / 2, 0.0, 0, 0, 0), 3.0, 1e-12);
    EXPECT_NEAR(ant_compute_vel_correction(v, 2, kPi, 0.0, 0, 0, 0), 4.0, 1e-12);

    // Geometry 1: u . (R V) with R = Ry(p1) Rx(-p2) Rz(p3), the attitude of
    // the angles (-p2, -p1, p3).
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> angle(-kPi, kPi);
    for (int n = 0; n < 20; ++n) {
        const double b1 = angle(rng), b2 = angle(rng) / 2, p1 = angle(rng), p2 = angle(rng), p3 = angle(rng);
        // The beam as a unit vector for any b1 and b2: the squares of the first and third terms
        // add up to cos²(b1), and sin²(b1) completes 1. The dot product below is therefore a true
        // projection of the rotated velocity.
        const double u[3] = {std::cos(b2) * std::cos(b1), std::sin(b1), std::cos(b1) * std::sin(b2)};
        const Matrix r = product(product(ry(p1), rx(-p2)), rz(p3));
        double rv[3];
        matrix_mul3(rv, r.data(), v);
        EXPECT_NEAR(ant_compute_vel_correction(v, 1, b1, b2, p1, p2, p3),
                    u[0] * rv[0] + u[1] * rv[1] + u[2] * rv[2], 1e-12);
    }
}

} // namespace
