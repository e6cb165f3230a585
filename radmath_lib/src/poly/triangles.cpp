// Plane triangles from two sides and an angle: the side-side-angle case
// (law of sines, the acute solution) and the side-angle-side case (law of
// cosines, then the angle opposite the shorter side by the law of sines).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>

#include "detail/constants.hpp"
#include "radmath_poly.h"

namespace {

using zarn::radmath::detail::kHalfPi;
using zarn::radmath::detail::kPi;

int store(double* c, double* x, double* y, double vc, double vx, double vy, int result) noexcept {
    if (c != nullptr) *c = vc;
    if (x != nullptr) *x = vx;
    if (y != nullptr) *y = vy;
    return result;
}

// asin of a ratio that rounding may push just past 1.
double asin_held(double v) noexcept {
    return std::asin(v > 1.0 ? 1.0 : v);
}

} // namespace

extern "C" int triangle_ssa(double* c, double* angle_b, double* angle_c, double a, double b,
                            double angle_a) noexcept {
    if (!(a > 0) || !(b > 0) || !(angle_a >= 0) || angle_a > kPi)
        return store(c, angle_b, angle_c, 0, 0, 0, 0);
    const double sa = std::sin(angle_a);
    if (angle_a < kHalfPi) {
        if (sa <= 0) return store(c, angle_b, angle_c, a + b, 0, kPi, 1);
        const double h = b * sa;
        if (h > a) return store(c, angle_b, angle_c, 0, 0, 0, 0);
        if (h == a) {
            const double third = kHalfPi - angle_a;
            return store(c, angle_b, angle_c, a * std::sin(third) / sa, kHalfPi, third, 1);
        }
    } else {
        if (a <= b) return store(c, angle_b, angle_c, 0, 0, 0, 0);
        if (sa <= 0) return store(c, angle_b, angle_c, a - b, 0, 0, 1);
    }
    const double B = std::asin(b * sa / a);
    const double C = kPi - (angle_a + B);
    return store(c, angle_b, angle_c, a * std::sin(C) / sa, B, C, 1);
}

extern "C" int triangle_sas(double* c, double* angle_a, double* angle_b, double a, double b,
                            double angle_c) noexcept {
    if (!(a > 0) || !(b > 0) || !(angle_c >= 0) || angle_c > kPi)
        return store(c, angle_a, angle_b, 0, 0, 0, 0);
    const double c2 = a * a + b * b - 2 * a * b * std::cos(angle_c);
    const double side = c2 > 0 ? std::sqrt(c2) : 0.0;
    if (side == 0.0) return store(c, angle_a, angle_b, 0, kHalfPi, kHalfPi, 1);
    const double sc = std::sin(angle_c);
    if (b > a) {
        const double A = asin_held(a * sc / side);
        return store(c, angle_a, angle_b, side, A, kPi - (angle_c + A), 1);
    }
    const double B = asin_held(b * sc / side);
    return store(c, angle_a, angle_b, side, kPi - (angle_c + B), B, 1);
}
