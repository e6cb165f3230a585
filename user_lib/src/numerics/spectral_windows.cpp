// Three-term cosine windows w(x) = a0 + a1 cos(2 pi x) + a2 cos(4 pi x)
// over x in 0..1, and their power factor 1 + (a1^2 + a2^2) / (2 a0^2):
// the ratio of the window's mean power to its squared mean.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>

#include "numeric_helpers.h"

namespace {

constexpr double kTwoPi = 6.28318530717958;

struct Window {
    double a0;
    double a1;
    double a2;
    double power;
};

Window window_of(int type, int n) {
    switch (type) {
    case WINDOW_HAMMING:
        return {0.54, -0.46, 0.0, 1.3628257887517146};
    case WINDOW_BLACKMAN:
        return {0.42, -0.5, 0.08, 1.7267573696145126};
    case WINDOW_HANN:
        return {0.5, -0.5, 0.0, 1.5};
    case WINDOW_ADAPTED:
        if (n > 3) {
            const double q = -0.5 / (std::cos(kTwoPi / (n - 1)) + 1.0);
            Window w{(q + 1.0) / 2.0, -0.5, -q / 2.0, 0.0};
            w.power = 1.0 + (w.a1 * w.a1 + w.a2 * w.a2) / (2.0 * w.a0 * w.a0);
            return w;
        }
        break;
    default:
        break;
    }
    return {1.0, 0.0, 0.0, 1.0};
}

} // namespace

extern "C" {

double fSetWindowCoefficients(int type, int n, double* coef) noexcept {
    const Window w = window_of(type, n);
    if (coef != nullptr) {
        coef[0] = w.a0;
        coef[1] = w.a1;
        coef[2] = w.a2;
    }
    return w.power;
}

double fWindowValue(int n, const double* coef, double i) noexcept {
    if (coef == nullptr) return 0.0;
    const double x = (i + 0.5) / n;
    if (x > 1 || x < 0) return coef[0] + coef[1] + coef[2];
    return coef[0] + coef[1] * std::cos(kTwoPi * x) + coef[2] * std::cos(2 * kTwoPi * x);
}

double fWindowDepthDB(int type) noexcept {
    switch (type) {
    case WINDOW_HAMMING:
        return -42.0;
    case WINDOW_BLACKMAN:
    case WINDOW_ADAPTED:
    case WINDOW_HANN:
        return -57.0;
    default:
        return -13.0;
    }
}

} // extern "C"
