// Arithmetic on poly8 records: sum, difference, product, long division,
// derivative, Horner evaluation and composition. Fixed records, no
// allocation; a result beyond order 11 or a division by a zero leading
// coefficient is raised and gives 0.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>

#include "detail/messages.hpp"
#include "poly/poly_detail.hpp"
#include "radmath_poly.h"

namespace {

namespace d = zarn::radmath::detail;
namespace msg = zarn::radmath::msg;

// The routines take their working degree from d::degree, which holds a stored order within -1 to
// POLY8_MAX_ORDER, so loops stay inside the coefficient array. Results are built in local records
// and copied out last, which lets an output be the same record as an input; poly_at_poly relies on
// this when it multiplies its running value in place through poly_mpy. Degrees follow the stored
// orders and not the coefficient values, so x minus x still has order 1, with both coefficients 0.
void add_or_sub(const poly8* a, const poly8* b, poly8* out, double sign) noexcept {
    if (a == nullptr || b == nullptr || out == nullptr) return;
    const int order = std::max(d::degree(a), d::degree(b));
    poly8 r{};
    r.order = order;
    for (int k = 0; k <= order; ++k) r.coef[k] = d::coef_or_zero(a, k) + sign * d::coef_or_zero(b, k);
    *out = r;
}

} // namespace

extern "C" void poly_add(const poly8* a, const poly8* b, poly8* out) noexcept {
    add_or_sub(a, b, out, 1.0);
}

extern "C" void poly_sub(const poly8* a, const poly8* b, poly8* out) noexcept {
    add_or_sub(a, b, out, -1.0);
}

extern "C" void poly_mpy(const poly8* a, const poly8* b, poly8* out) noexcept {
    if (a == nullptr || b == nullptr || out == nullptr) return;
    const int da = d::degree(a);
    const int db = d::degree(b);
    if (da + db > POLY8_MAX_ORDER) {
        qor_signal(msg::kBadPolyOrder);
        d::set_zero(out);
        return;
    }
    poly8 r{};
    // An operand without coefficients makes the product empty as well; without this case, -1 and 3
    // would add up to a false order of 2.
    r.order = (da < 0 || db < 0) ? -1 : da + db;
    for (int i = 0; i <= da; ++i) {
        for (int j = 0; j <= db; ++j) r.coef[i + j] += a->coef[i] * b->coef[j];
    }
    *out = r;
}

extern "C" void poly_div(const poly8* num, const poly8* divisor, poly8* quotient, poly8* remainder) noexcept {
    if (num == nullptr || divisor == nullptr || quotient == nullptr || remainder == nullptr) return;
    const int m = d::degree(divisor);
    const double lead = m >= 0 ? divisor->coef[m] : 0.0;
    if (lead == 0.0) {
        qor_signal(msg::kZeroDivisor);
        d::set_zero(quotient);
        d::set_zero(remainder);
        return;
    }
    // Both inputs are copied before any output is written, so quotient or remainder may share a
    // record with num or divisor.
    const poly8 nn = *num;
    const poly8 dd = *divisor;
    const int dn = d::degree(&nn);
    if (dn < m) {
        d::set_zero(quotient);
        *remainder = nn;
        return;
    }
    const int q = dn - m;
    poly8 quo{};
    poly8 rem = nn;
    quo.order = q;
    // For x^2 - 1 over x - 1, i = 1 gives quotient term 1 and raises the x coefficient of rem from
    // 0 to 1; i = 0 gives 1 again and brings the constant from -1 to 0. The result is x + 1,
    // remainder 0.
    for (int i = q; i >= 0; --i) {
        quo.coef[i] = rem.coef[i + m] / lead;
        for (int k = 0; k < m; ++k) rem.coef[i + k] -= quo.coef[i] * dd.coef[k];
    }
    // The cancelled upper coefficients are not cleared in rem, only cut off by the order. A
    // constant divisor has m = 0 and leaves order -1.
    rem.order = m - 1;
    *quotient = quo;
    *remainder = rem;
}

extern "C" void poly_deriv(const poly8* p, poly8* out) noexcept {
    if (p == nullptr || out == nullptr) return;
    const int n = d::degree(p);
    if (n <= 0) {
        d::set_zero(out);
        return;
    }
    poly8 r{};
    r.order = n - 1;
    for (int k = 1; k <= n; ++k) r.coef[k - 1] = k * p->coef[k];
    *out = r;
}

extern "C" double fpoly_eval8(const poly8* p, double x) noexcept {
    if (p == nullptr) return 0.0;
    const int n = d::degree(p);
    if (n < 0) return 0.0;
    double v = p->coef[n];
    // For 1 + 2x + 3x^2 at x = 2, v runs 3, then 3 * 2 + 2 = 8, then 8 * 2 + 1 = 17.
    for (int k = n - 1; k >= 0; --k) v = v * x + p->coef[k];
    return v;
}

extern "C" float fpoly_eval(const poly8* p, float x) noexcept {
    return static_cast<float>(fpoly_eval8(p, x));
}

extern "C" void poly_at_poly(const poly8* p, const poly8* q, poly8* out) noexcept {
    if (p == nullptr || q == nullptr || out == nullptr) return;
    const int dp = d::degree(p);
    const int dq = d::degree(q);
    if (dp * dq > POLY8_MAX_ORDER) {
        qor_signal(msg::kBadPolyOrder);
        d::set_zero(out);
        return;
    }
    poly8 w{};
    if (dp < 0) {
        w.order = -1;
        *out = w;
        return;
    }
    const poly8 qq = *q;
    w.order = 0;
    w.coef[0] = p->coef[dp];
    // Horner's scheme with a polynomial in place of x. For p = x^2 + 1 and q = x + 2, w goes from
    // 1 to x + 2 and then to x^2 + 4x + 5. The order of w never passes dp * dq, so the check above
    // covers each product.
    for (int i = dp - 1; i >= 0; --i) {
        poly_mpy(&w, &qq, &w);
        // An empty q makes the product empty; w goes back to a zero constant so that the next
        // coefficient of p has a place to be added, and the result is p's constant term.
        if (w.order < 0) {
            w.order = 0;
            w.coef[0] = 0.0;
        }
        w.coef[0] += p->coef[i];
    }
    *out = w;
}
