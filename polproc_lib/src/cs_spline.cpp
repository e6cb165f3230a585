// Cubic smoothing splines in the formulation of Reinsch (1967): with
// spacings h, the tridiagonal R (diagonal 2(h_j + h_j+1), off-diagonal h)
// and the second-difference matrix Q (n x n-2, column j: 1/h_j,
// -1/h_j - 1/h_j+1, 1/h_j+1), the spline minimising
//   sum (y_i - g_i)^2 + (1/lambda) int g''^2
// has g'' = 6 sigma at the knots, where
//   (R + (6/lambda) Q'Q) sigma = Q'y,   g = y - (6/lambda) Q sigma.
// The system is symmetric of bandwidth 2 and solved by LAPACK's dgbsv in
// its general band layout (KL = KU = 2, leading dimension 7; entry (i, j)
// at 7j + 4 + i - j). The adaptive spline weights the rows of Q by 1/sqrt(U)
// and the intervals of R by 1/w (Green and Silverman 1994, ch. 3).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstring>
#include <syslog.h>

#include "detail/cs_spline.hpp"
#include "dp_phi_proc.h"

extern "C" void dgbsv_(const int* n, const int* kl, const int* ku, const int* nrhs, double* ab,
                       const int* ldab, int* ipiv, double* b, const int* ldb, int* info);

namespace {

constexpr int kBands = 2;
constexpr int kLead = 7;

// P0, P1, P2 of Q'Q from the column entries q1, q2, q3.
void products(dp_phi_proc& s, std::size_t n) noexcept {
    const std::size_t cols = n - 2;
    for (std::size_t j = 0; j < cols; ++j) {
        s.p0[j] = s.q1[j] * s.q1[j] + s.q2[j] * s.q2[j] + s.q3[j] * s.q3[j];
        if (j + 1 < cols) s.p1[j] = s.q2[j] * s.q1[j + 1] + s.q3[j] * s.q2[j + 1];
        if (j + 2 < cols) s.p2[j] = s.q3[j] * s.q1[j + 2];
    }
}

// The prepared band matrix of W-weighted R plus c Q'Q.
void build_band(dp_phi_proc& s, std::size_t n, const double* W, double c) noexcept {
    const std::size_t cols = n - 2;
    double* ab = s.prepared;
    std::memset(ab, 0, sizeof(double) * kLead * n);
    for (std::size_t j = 0; j < cols; ++j) {
        double* col = ab + kLead * j;
        col[4] = 2.0 * (W[j] + W[j + 1]) + c * s.p0[j];
        if (j >= 1) col[3] = W[j] + c * s.p1[j - 1];
        if (j >= 2) col[2] = c * s.p2[j - 2];
    }
    for (std::size_t j = 0; j < cols; ++j) {
        double* col = ab + kLead * j;
        if (j + 1 < cols) col[5] = ab[kLead * (j + 1) + 3];
        if (j + 2 < cols) col[6] = ab[kLead * (j + 2) + 2];
    }
}

// Solves the prepared system for the right-hand side Q'y; the second
// differences e of sigma follow. False (message logged) when dgbsv fails.
bool solve(dp_phi_proc& s, std::size_t n, const double* y, const char* who) noexcept {
    const std::size_t cols = n - 2;
    std::memset(s.solution, 0, sizeof(double) * n);
    for (std::size_t i = 0; i + 1 < n; ++i) s.delta[i] = (y[i + 1] - y[i]) * s.rh[i];
    for (std::size_t j = 0; j < cols; ++j) s.solution[j + 1] = s.delta[j + 1] - s.delta[j];
    std::memcpy(s.work, s.prepared, sizeof(double) * kLead * n);
    const int order = static_cast<int>(cols);
    const int kl = kBands, ku = kBands, nrhs = 1, ldab = kLead;
    int info = 0;
    dgbsv_(&order, &kl, &ku, &nrhs, s.work, &ldab, s.pivots, s.solution + 1, &order, &info);
    if (info != 0) {
        ::syslog(LOG_ERR, "generic_kdp_kz::%s: GBSV error, ret = %d\n", who, info);
        return false;
    }
    s.e[0] = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) s.e[i + 1] = (s.solution[i + 1] - s.solution[i]) * s.rh[i];
    s.e[n] = 0.0;
    return true;
}

// g' at the knots from g and sigma (sigma_0 = sigma_n-1 = 0).
void derivative(const dp_phi_proc& s, std::size_t n, const double* g, const double* sigma,
                double* gd) noexcept {
    for (std::size_t i = 0; i + 1 < n; ++i)
        gd[i] = (g[i + 1] - g[i]) * s.rh[i] - (2.0 * sigma[i] + sigma[i + 1]) * s.h[i];
    gd[n - 1] = gd[n - 2] + 3.0 * sigma[n - 2] * s.h[n - 2];
}

bool usable(const dp_phi_proc* s, std::int32_t n) noexcept {
    return s != nullptr && n >= 3 && static_cast<std::uint64_t>(n) <= s->capacity;
}

} // namespace

extern "C" void pre_cs_spline(dp_phi_proc* state, std::int32_t n, const float* t) noexcept {
    if (state == nullptr || t == nullptr || n < 2 || static_cast<std::uint64_t>(n) > state->capacity) return;
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        state->h[i] = static_cast<double>(t[i + 1]) - static_cast<double>(t[i]);
        state->rh[i] = 1.0 / state->h[i];
    }
}

extern "C" void set_stdcs_spline(dp_phi_proc* state, std::int32_t n, const float*, double lambda) noexcept {
    if (!usable(state, n)) return;
    const auto cols = static_cast<std::size_t>(n) - 2;
    for (std::size_t j = 0; j < cols; ++j) {
        state->q1[j] = state->rh[j];
        state->q2[j] = -state->rh[j] - state->rh[j + 1];
        state->q3[j] = state->rh[j + 1];
    }
    products(*state, static_cast<std::size_t>(n));
    build_band(*state, static_cast<std::size_t>(n), state->h, 6.0 / lambda);
}

namespace zarn::polproc::detail {

std::int32_t std_cs_spline(dp_phi_proc* state, std::int32_t n, const double* y, double* g, double* gd,
                           double lambda) noexcept {
    if (!usable(state, n)) return -1;
    const auto m = static_cast<std::size_t>(n);
    if (!solve(*state, m, y, "std_cs_spline")) return -1;
    const double c = 6.0 / lambda;
    for (std::size_t i = 0; i < m; ++i) g[i] = y[i] - c * (state->e[i + 1] - state->e[i]);
    derivative(*state, m, g, state->solution, gd);
    return 0;
}

void set_adpcs_spline(dp_phi_proc* state, std::int32_t n, const double* w, const double* U) noexcept {
    if (!usable(state, n)) return;
    const auto m = static_cast<std::size_t>(n);
    dp_phi_proc& s = *state;
    for (std::size_t i = 0; i + 1 < m; ++i) s.interval[i] = s.h[i] / w[i + 1];
    for (std::size_t j = 0; j + 2 < m; ++j) {
        s.q1[j] = s.rh[j] / std::sqrt(U[j]);
        s.q2[j] = (-s.rh[j] - s.rh[j + 1]) / std::sqrt(U[j + 1]);
        s.q3[j] = s.rh[j + 1] / std::sqrt(U[j + 2]);
    }
    products(s, m);
    build_band(s, m, s.interval, 6.0 / w[0]);
}

std::int32_t slope_adpcs_spline(dp_phi_proc* state, std::int32_t n, const double* y, const double* w,
                                const double* U, double* g, double* gd) noexcept {
    if (!usable(state, n)) return -1;
    const auto m = static_cast<std::size_t>(n);
    dp_phi_proc& s = *state;
    if (!solve(s, m, y, "slope_adpcs_spline")) return -1;
    for (std::size_t i = 0; i < m; ++i) g[i] = y[i] - 6.0 / (w[0] * U[i]) * (s.e[i + 1] - s.e[i]);
    for (std::size_t i = 1; i + 1 < m; ++i) s.solution[i] /= w[i];
    derivative(s, m, g, s.solution, gd);
    return 0;
}

} // namespace zarn::polproc::detail
