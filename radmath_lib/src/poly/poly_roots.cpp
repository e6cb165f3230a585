// Real roots of a polynomial by Newton's method with deflation, with random
// restarts when the derivative vanishes or the iteration wanders, and the
// length of a polynomial's graph as a 100-segment polyline.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>

#include "poly/poly_detail.hpp"
#include "qor_files.h"
#include "radmath_poly.h"

namespace {

constexpr double kRootTolerance = 1e-10;
constexpr int kMaxSteps = 200;
constexpr int kMaxRestarts = 5;

bool between(double x, double a, double b) noexcept {
    return x >= std::min(a, b) && x <= std::max(a, b);
}

// One root of w, or false when the restarts are used up. fprev carries the
// value at the previous iterate from one root to the next.
bool find_root(const poly8& w, double& fprev, double& root) noexcept {
    poly8 deriv{};
    poly_deriv(&w, &deriv);
    double x = 0.0;
    double xprev = 1.0;
    int steps = 0;
    int restarts = 0;
    for (;;) {
        const double f = fpoly_eval8(&w, x);
        const double fd = fpoly_eval(&deriv, static_cast<float>(x));
        if ((f > -kRootTolerance && f < kRootTolerance) || x == xprev) {
            root = x;
            return true;
        }
        if (steps > 10 && (f > 0) != (fprev > 0) && between(x, 0.999999 * xprev, 1.000001 * xprev)) {
            root = std::fabs(fprev) < std::fabs(f) ? xprev : x;
            return true;
        }
        if (fd == 0.0 || steps >= kMaxSteps) {
            if (++restarts >= kMaxRestarts) return false;
            x += (qor_rand() - 16384) / 100.0;
            xprev = x + 1.0;
            steps = 1;
            continue;
        }
        fprev = f;
        ++steps;
        xprev = x;
        x = x - f / fd;
    }
}

} // namespace

extern "C" void poly_zeros8(const poly8* p, int* count, double* roots) noexcept {
    if (count == nullptr) return;
    *count = 0;
    if (p == nullptr || roots == nullptr) return;
    poly8 w = *p;
    w.order = zarn::radmath::detail::degree(&w);
    double fprev = 0.0;
    while (w.order > 0) {
        double r = 0.0;
        if (!find_root(w, fprev, r)) return;
        roots[(*count)++] = r;
        poly8 factor{};
        factor.order = 1;
        factor.coef[0] = -r;
        factor.coef[1] = 1.0;
        poly8 quotient{};
        poly8 remainder{};
        poly_div(&w, &factor, &quotient, &remainder);
        w = quotient;
    }
}

extern "C" double fpoly_length8(const poly8* p, const double* interval) noexcept {
    if (p == nullptr || interval == nullptr) return 0.0;
    const double x0 = interval[0];
    const double x1 = interval[1];
    if (!(x1 > x0)) return 0.0;
    const double h = (x1 - x0) / 100.0;
    double length = 0.0;
    double prev = fpoly_eval8(p, x0);
    for (int i = 1; i <= 100; ++i) {
        const double v = fpoly_eval8(p, x0 + i * h);
        length += std::sqrt((v - prev) * (v - prev) + h * h);
        prev = v;
    }
    return length;
}
