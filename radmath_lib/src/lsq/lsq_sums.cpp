// The running accumulator of weighted sums and what is fitted from it: a
// polynomial of y on x (normal equations of the sums of w x^k and w y x^k),
// the weighted means, and the orthogonal line (the principal axis of the
// weighted scatter).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "detail/constants.hpp"
#include "detail/messages.hpp"
#include "radmath_lsq.h"

namespace {

namespace msg = zarn::radmath::msg;
using zarn::radmath::detail::kHalfPi;
using zarn::radmath::detail::kPi;

// The order a record's sums are kept for, held to what the arrays hold.
int kept_order(const lsq_sums* s) noexcept {
    // Clamping keeps the loops up to 2 * order inside the arrays even when the record holds an
    // order out of range.
    return std::clamp(static_cast<int>(s->order), 0, POLY8_MAX_ORDER);
}

// A failed fit thus reads as the constant polynomial 0 with no scatter, and the message code is
// what tells it from a real one.
void clear_outputs(poly8* poly, double* rms) noexcept {
    if (poly != nullptr) {
        poly->order = 0;
        poly->coef[0] = 0.0;
    }
    if (rms != nullptr) *rms = 0.0;
}

} // namespace

extern "C" message_code lsq_init(lsq_sums* s, unsigned order) noexcept {
    if (s == nullptr) return errno_to_message(EINVAL);
    if (order > POLY8_MAX_ORDER) return msg::kLsqBadOrder;
    s->count = 0;
    s->order = static_cast<int32_t>(order);
    s->sum_w = 0.0;
    s->sum_wyy = 0.0;
    // Only the powers in use are cleared. The sums of x go up to 2 * order because cell (i, j) of
    // the normal matrix needs the power i + j.
    for (unsigned k = 0; k <= 2 * order; ++k) s->sum_wx[k] = 0.0;
    for (unsigned k = 0; k <= order; ++k) s->sum_wyx[k] = 0.0;
    return MESSAGE_SUCCESS;
}

// With order 1, the point x = 2, y = 3, w = 1 adds 1, 2, 4 to sum_wx, 3, 6 to sum_wyx and 9 to
// sum_wyy. A point of weight 0 still counts. Returns the new count.
extern "C" int ilsq_accum(lsq_sums* s, double x, double y, double w) noexcept {
    if (s == nullptr) return 0;
    const int order = kept_order(s);
    double p = 1.0;
    for (int k = 0; k <= 2 * order; ++k) {
        s->sum_wx[k] += w * p;
        if (k <= order) s->sum_wyx[k] += y * w * p;
        p *= x;
    }
    s->count += 1;
    s->sum_w += w;
    s->sum_wyy += y * (y * w);
    return s->count;
}

extern "C" int ilsq_merge(lsq_sums* dest, const lsq_sums* src) noexcept {
    if (dest == nullptr) return 0;
    if (src == nullptr) return dest->count;
    // The source keeps nothing above its own order: merged sums above it
    // would be wrong, so the destination serves that order from now on.
    const int order = std::min(kept_order(dest), kept_order(src));
    dest->order = order;
    dest->count += src->count;
    dest->sum_w += src->sum_w;
    for (int k = 0; k <= 2 * order; ++k) dest->sum_wx[k] += src->sum_wx[k];
    for (int k = 0; k <= order; ++k) dest->sum_wyx[k] += src->sum_wyx[k];
    dest->sum_wyy += src->sum_wyy;
    return dest->count;
}

// The mean of x needs a record of order 1 or more, since sum_wx[1] is not kept for order 0.
// Without positive weight both means are 0.
extern "C" int ilsq_stats8(const lsq_sums* s, double* mean_x, double* mean_y) noexcept {
    if (s == nullptr) return 0;
    const bool weighed = s->sum_w > 0.0;
    if (mean_x != nullptr) *mean_x = weighed ? s->sum_wx[1] / s->sum_w : 0.0;
    if (mean_y != nullptr) *mean_y = weighed ? s->sum_wyx[0] / s->sum_w : 0.0;
    return s->count;
}

// Any order up to the one kept can be fitted from the same sums, which are not changed. The extra
// test against s->order refuses a record with a negative order, which kept_order would lift to 0.
extern "C" message_code polyfit_stats8(const lsq_sums* s, poly8* poly, double* rms, int order) noexcept {
    if (s == nullptr || order < 0 || order > kept_order(s) || order > s->order) {
        clear_outputs(poly, rms);
        return msg::kLsqBadOrder;
    }
    // Written as a negation so that a NaN weight sum is refused too.
    if (s->count == 0 || !(s->sum_w > 0.0)) {
        clear_outputs(poly, rms);
        return msg::kNoFit;
    }
    const int n = order + 1;
    double m[(POLY8_MAX_ORDER + 1) * (POLY8_MAX_ORDER + 1)];
    double inv[(POLY8_MAX_ORDER + 1) * (POLY8_MAX_ORDER + 1)];
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) m[i * n + j] = s->sum_wx[i + j];
    }
    // Too few distinct x values make the matrix singular: two points at x = 2 with order 1 give
    // {{2, 4}, {4, 8}}, whose second pivot becomes 0. The inversion overwrites m, which is rebuilt
    // on each call.
    if (idouble_matrix_invert(m, inv, n) == 0) {
        clear_outputs(poly, rms);
        return msg::kNoFit;
    }
    double c[POLY8_MAX_ORDER + 1];
    double explained = 0.0;
    for (int i = 0; i < n; ++i) {
        c[i] = double_dot_product(inv + i * n, s->sum_wyx, n);
        // At the least-squares solution the weighted residual sum is sum_wyy minus this product,
        // so the points themselves are not needed.
        explained += c[i] * s->sum_wyx[i];
    }
    if (poly != nullptr) {
        poly->order = order;
        for (int i = 0; i < n; ++i) poly->coef[i] = c[i];
    }
    // Rounding can push a near-perfect fit slightly below zero, hence the floor. The divisor is
    // the total weight, with no correction for the number of coefficients: y = 1 and 3 with order
    // 0 give sqrt((10 - 8) / 2) = 1.
    if (rms != nullptr) *rms = std::sqrt(std::max(s->sum_wyy - explained, 0.0) / s->sum_w);
    return MESSAGE_SUCCESS;
}

extern "C" message_code polyfit_stats(const lsq_sums* s, poly8* poly, float* rms, int order) noexcept {
    double r = 0.0;
    const message_code rc = polyfit_stats8(s, poly, &r, order);
    if (rms != nullptr) *rms = static_cast<float>(r);
    return rc;
}

// Finds the line x sin(angle) - y cos(angle) = offset through the weighted mean. It reads
// sum_wx[2] and sum_wyx[1], so the record must be kept for order 1 or more. A null record leaves
// the outputs untouched.
extern "C" void normfit_stats(const lsq_sums* s, double* angle, double* offset, double* rms_across,
                              double* rms_along) noexcept {
    if (s == nullptr) return;
    double theta = 0.0;
    double off = -s->sum_wyx[0];
    double across = 0.0;
    double along = 0.0;
    if (s->count > 1 && s->sum_w > 0.0) {
        const double W = s->sum_w;
        const double Sx = s->sum_wx[1];
        const double Sxx = s->sum_wx[2];
        const double Sy = s->sum_wyx[0];
        const double Sxy = s->sum_wyx[1];
        // vx and vy are the scatter about the mean and c2 is twice the cross term. Points (0,0),
        // (1,1), (2,2) of weight 1 give 2, 2 and 4, hence an angle of pi/4, nothing across and
        // sqrt(4/3) along.
        const double vx = Sxx - Sx * Sx / W;
        const double vy = s->sum_wyy - Sy * Sy / W;
        const double c2 = 2.0 * (Sxy - Sx * Sy / W);
        // Equal scatter in all directions has no principal axis. The angle is set to 0 explicitly
        // because atan2 of signed zeros can return pi.
        theta = (c2 == 0.0 && vx - vy == 0.0) ? 0.0 : 0.5 * std::atan2(c2, vx - vy);
        const double sn = std::sin(theta);
        const double cs = std::cos(theta);
        double a = vx * sn * sn + vy * cs * cs - c2 * sn * cs; // spread across the direction
        double b = vx * cs * cs + vy * sn * sn + c2 * sn * cs; // along it
        // The smaller spread must lie across the line; if the two come out reversed, the direction
        // turns by a quarter.
        if (a > b) {
            theta += kHalfPi;
            std::swap(a, b);
        }
        // A line has no sense of direction, so angles pi apart are the same and are folded into
        // -pi/2 to pi/2.
        if (theta > kHalfPi) theta -= kPi;
        if (theta < -kHalfPi) theta += kPi;
        off = (Sx * std::sin(theta) - Sy * std::cos(theta)) / W;
        across = std::sqrt(std::max(std::min(a, b), 0.0) / W);
        along = std::sqrt(std::max(std::max(a, b), 0.0) / W);
    }
    if (angle != nullptr) *angle = theta;
    if (offset != nullptr) *offset = off;
    if (rms_across != nullptr) *rms_across = across;
    if (rms_along != nullptr) *rms_along = along;
}
