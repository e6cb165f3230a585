// Polynomial surfaces z = f(x, y) of total degree up to 4: term values, the
// least-squares accumulator (packed normal equations), the fitter that can
// leave terms out, the fit of a function sampled over a rectangle, and
// evaluation.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "detail/messages.hpp"
#include "numeric_helpers.h"
#include "radmath_poly.h"

namespace {

namespace msg = zarn::radmath::msg;

// Points are summed into packed normal equations, which fxypolyLSQFitter solves for the
// coefficients and the RMS error. The needed order is xypolyLSQInit, then xypolyLSQAccum for each
// point, then the fitter; xypolyAreaFit runs this whole chain on a grid of samples. It fits in
// coordinates measured from the rectangle's centre and stores the bounds, offset and flags that
// fxypolyAreaEval needs to undo the shift. The routines share one term order, by rising degree and
// then rising power of y: 1, x, y, x^2, xy, y^2 and so on.
constexpr double kFitFailed = 1e10;
constexpr double kNegligible = 1e-7; // of the largest coefficient

int held_order(int order) noexcept {
    return std::clamp(order, 0, XYPOLY_MAX_ORDER);
}

// Index into a lower triangle stored row by row, valid for k <= i. Row 2 starts after 1 + 2 = 3
// cells, so (2, 1) is cell 4. The index does not depend on the order of the fit, so a lower order
// uses the front part of the same array.
int packed(int i, int k) noexcept {
    return i * (i + 1) / 2 + k;
}

// Term values of order n at (x, y) into t.
void make_terms(int n, double x, double y, double* t) noexcept {
    double px[XYPOLY_MAX_ORDER + 1];
    double py[XYPOLY_MAX_ORDER + 1];
    px[0] = py[0] = 1.0;
    for (int k = 1; k <= n; ++k) {
        px[k] = px[k - 1] * x;
        py[k] = py[k - 1] * y;
    }
    int idx = 0;
    for (int deg = 0; deg <= n; ++deg) {
        // m is the power of y. Degree 2 gives x^2, xy and y^2 at indices 3, 4 and 5.
        for (int m = 0; m <= deg; ++m) t[idx++] = px[deg - m] * py[m];
    }
}

} // namespace

extern "C" int ixypolyNumTerms(int order) noexcept {
    const int n = held_order(order);
    // Degree d adds d + 1 terms, so order 2 has 1 + 2 + 3 = 6 and order 4 has 15.
    return (n + 1) * (n + 2) / 2;
}

extern "C" int ixypolyNumUDiag(int order) noexcept {
    const int t = ixypolyNumTerms(order);
    return t * (t + 1) / 2;
}

extern "C" void xypolyMakeXYTerms(xypoly_terms* terms, double x, double y) noexcept {
    if (terms == nullptr) return;
    make_terms(held_order(terms->order), x, y, terms->term);
}

extern "C" void xypolyInitZero(xypoly_surface* s, int order) noexcept {
    if (s == nullptr) return;
    s->order = held_order(order);
    for (double& c : s->coef) c = 0.0;
}

extern "C" void xypolyLSQInit(xypoly_lsq* lsq, int order) noexcept {
    if (lsq == nullptr) return;
    lsq->count = 0;
    lsq->order = held_order(order);
    for (double& v : lsq->rhs) v = 0.0;
    for (double& v : lsq->normal) v = 0.0;
    lsq->sum_zz = 0.0;
}

extern "C" void xypolyLSQAccum(xypoly_lsq* lsq, double x, double y, double z) noexcept {
    if (lsq == nullptr) return;
    const int terms = ixypolyNumTerms(lsq->order);
    double t[XYPOLY_MAX_TERMS];
    make_terms(held_order(lsq->order), x, y, t);
    for (int i = 0; i < terms; ++i) {
        lsq->rhs[i] += t[i] * z;
        for (int k = 0; k <= i; ++k) lsq->normal[packed(i, k)] += t[k] * t[i];
    }
    lsq->count += 1;
    // The sum of squares lets the fitter work out the RMS without the points, which are not kept.
    lsq->sum_zz += z * z;
}

extern "C" double fxypolyLSQFitter(const xypoly_lsq* lsq, xypoly_surface* s, int order,
                                   unsigned mask) noexcept {
    if (lsq == nullptr || s == nullptr) return kFitFailed;
    xypolyInitZero(s, order);
    const int c = ixypolyNumTerms(s->order);
    int used[XYPOLY_MAX_TERMS];
    int m = 0;
    for (int k = 0; k < c; ++k) {
        // A set bit k in mask leaves term k out. used maps the packed row of each remaining term
        // back to its term number, so mask 2 at order 1 gives used = 0, 2 and drops x.
        if ((mask & (1u << k)) == 0) used[m++] = k;
    }
    // Without points there is nothing to fit (and the RMS would divide by 0).
    if (lsq->count <= 0) {
        qor_signal(msg::kNoFit);
        return kFitFailed;
    }
    double sub[XYPOLY_MAX_TERMS * XYPOLY_MAX_TERMS];
    double inv[XYPOLY_MAX_TERMS * XYPOLY_MAX_TERMS];
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < m; ++j) {
            // Only cells with row >= column are stored, so the larger term number must come first.
            const int a = std::max(used[i], used[j]);
            const int b = std::min(used[i], used[j]);
            sub[i * m + j] = lsq->normal[packed(a, b)];
        }
    }
    // With every term masked out m is 0 and there is nothing to invert; the surface stays zero. On
    // a failed inversion s is also left with zero coefficients.
    if (m > 0 && idouble_matrix_invert(sub, inv, m) == 0) {
        qor_signal(msg::kNoFit);
        return kFitFailed;
    }
    double explained = 0.0;
    double largest = 0.0;
    for (int i = 0; i < m; ++i) {
        double v = 0.0;
        for (int j = 0; j < m; ++j) v += inv[i * m + j] * lsq->rhs[used[j]];
        s->coef[used[i]] = v;
        explained += v * lsq->rhs[used[i]];
        largest = std::max(largest, std::fabs(v));
    }
    // At the least-squares solution the residual sum equals sum_zz minus the coefficients times
    // rhs. Rounding can push a near-perfect fit slightly below 0, which the max keeps away from
    // the square root.
    const double rms = std::sqrt(std::max(lsq->sum_zz - explained, 0.0) / lsq->count);
    for (int k = 0; k < c; ++k) {
        if (std::fabs(s->coef[k]) < kNegligible * largest) s->coef[k] = 0.0;
    }
    while (s->order > 0) {
        // At order 2 the top degree starts at term 3 and ends at term 5. If these are all 0 the
        // order drops to 1, and the test repeats down to order 0.
        const int first = s->order * (s->order + 1) / 2; // the first term of the top degree
        bool all_zero = true;
        for (int k = first; k <= first + s->order; ++k) all_zero = all_zero && s->coef[k] == 0.0;
        if (!all_zero) break;
        --s->order;
    }
    return rms;
}

extern "C" void xypolyAreaFit(xypoly_surface* s, float (*f)(float, float), int order, unsigned mask,
                              unsigned flags, float x1, float x2, float y1, float y2) noexcept {
    if (s == nullptr || f == nullptr) return;
    const float x_min = std::min(x1, x2);
    const float x_max = std::max(x1, x2);
    const float y_min = std::min(y1, y2);
    const float y_max = std::max(y1, y2);
    const float xc = (x_min + x_max) / 2;
    const float yc = (y_min + y_max) / 2;
    order = held_order(order);
    // This aims at about ten samples per term, with at least 4 per side: order 0 gives 4, while
    // order 4 has 15 terms and gives ceil(12.25) = 13, or 169 samples.
    const int g = std::max(4, static_cast<int>(std::ceil(std::sqrt(10.0 * ixypolyNumTerms(order)))));
    const float dx = (x_max - x_min) / static_cast<float>(g - 1);
    const float dy = (y_max - y_min) / static_cast<float>(g - 1);

    struct Sample {
        float x, y, z;
    };
    auto* samples = static_cast<Sample*>(std::malloc(static_cast<std::size_t>(g) * g * sizeof(Sample)));
    if (samples == nullptr) {
        qor_signal(errno_to_message_va(ENOMEM, 1, "%s", "xypolyAreaFit()"));
        return;
    }
    float z_min = 1e20f;
    float z_max = -1e20f;
    for (int i = 0; i < g; ++i) {
        for (int j = 0; j < g; ++j) {
            Sample& p = samples[i * g + j];
            p.x = x_min + static_cast<float>(i) * dx;
            p.y = y_min + static_cast<float>(j) * dy;
            p.z = f(p.x, p.y);
            z_min = std::min(z_min, p.z);
            z_max = std::max(z_max, p.z);
        }
    }
    const bool sqrt_mode = (flags & XYPOLY_SQRT_MODE) != 0;
    // The middle of the sampled range is taken off before the fit and added back on evaluation.
    // Square-root mode needs 0 here, because a shift would not survive the squaring.
    const float offset = sqrt_mode ? 0.0f : (z_min + z_max) / 2;
    xypoly_lsq lsq;
    xypolyLSQInit(&lsq, order);
    for (int i = 0; i < g * g; ++i) {
        const Sample& p = samples[i];
        // Square-root mode fits the signed square, so a sample of -3 enters as -9 and
        // fxypolyAreaEval turns it back into -3.
        const double v =
            sqrt_mode ? static_cast<double>(p.z) * std::fabs(p.z) : static_cast<double>(p.z - offset);
        xypolyLSQAccum(&lsq, p.x - xc, p.y - yc, v);
    }
    std::free(samples);
    const double rms = fxypolyLSQFitter(&lsq, s, order, mask);
    s->x_min = x_min;
    s->x_max = x_max;
    s->y_min = y_min;
    s->y_max = y_max;
    s->z_offset = offset;
    // In square-root mode the fitter's RMS is in squared units, so its root is stored.
    s->rms = static_cast<float>(sqrt_mode ? std::sqrt(rms) : rms);
    s->flags = flags;
}

// x and y are in the coordinates of the fit; for a surface from xypolyAreaFit these are offsets
// from the rectangle's centre.
extern "C" double fxypolyEval(const xypoly_surface* s, double x, double y) noexcept {
    if (s == nullptr) return 0.0;
    const int n = held_order(s->order);
    double t[XYPOLY_MAX_TERMS];
    make_terms(n, x, y, t);
    return double_dot_product(s->coef, t, ixypolyNumTerms(n));
}

extern "C" float fxypolyAreaEval(const xypoly_surface* s, float x, float y) noexcept {
    if (s == nullptr) return 0.0f;
    // The centre is recomputed from the stored bounds and must match the one used in the fit.
    // xypolyInitZero and the fitter do not set the bounds, z_offset or flags.
    const float u = x - (s->x_min + s->x_max) / 2;
    const float w = y - (s->y_min + s->y_max) / 2;
    float v = static_cast<float>(fxypolyEval(s, u, w));
    if ((s->flags & XYPOLY_SQRT_MODE) != 0) v = v >= 0 ? std::sqrt(v) : -std::sqrt(-v);
    return v + s->z_offset;
}
