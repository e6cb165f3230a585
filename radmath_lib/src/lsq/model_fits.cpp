// Fits of a caller's model: the general linear least squares by the normal
// equations (lfit) and the Levenberg-Marquardt iteration (mrqmin), both
// after Numerical Recipes with indices from 0. mrqmin keeps the count of
// fitted parameters and the chi-square of the current parameters between
// its calls, so one fit at a time runs in a process.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

#include "radmath_lsq.h"

namespace {

// Both fitters turn the caller's model into normal equations weighted by 1/sigma squared, with
// rows and columns only for parameters whose flag is nonzero, and hand them to gaussj. lfit does
// this once and writes the solution into params. mrqmin makes one damped step per call: a negative
// lambda first sets up a new fit, then the trial step is taken or refused, and a lambda of exactly
// 0 ends the fit with the covariance instead. g_mfit is set only by the starting call, so the
// flags must stay as they are until the fit ends.
int g_mfit = 0;
double g_current_chisq = 0.0;

// Any nonzero flag counts as one parameter, so a flag of 2 or -1 does not distort the count.
int count_fitted(const int* flags, int ma) noexcept {
    int m = 0;
    for (int j = 0; j < ma; ++j) m += flags[j] != 0;
    return m;
}

// Curvature matrix, gradient and chi-square at params over the fitted
// parameters (packed indices).
void mrq_evaluate(void* ctx, const double* sigma, int npoints, const double* params, const int* flags, int ma,
                  double* deriv, double** matrix, double* vector, double* chisq, fit_model model) noexcept {
    const int mfit = count_fitted(flags, ma);
    for (int j = 0; j < mfit; ++j) {
        for (int k = 0; k <= j; ++k) matrix[j][k] = 0.0;
        vector[j] = 0.0;
    }
    *chisq = 0.0;
    for (int i = 0; i < npoints; ++i) {
        const double r = model(ctx, i, params, deriv, ma);
        const double s = 1.0 / (sigma[i] * sigma[i]);
        for (int j = 0, l = 0; l < ma; ++l) {
            if (flags[l] == 0) continue;
            const double wt = deriv[l] * s;
            // k advances only on fitted parameters, which packs the row. With flags 1, 0, 1 the
            // pass at l = 2 fills row j = 1: m = 0 goes to column 0, m = 1 is skipped and m = 2
            // goes to column 1.
            for (int k = 0, m = 0; m <= l; ++m) {
                if (flags[m] != 0) matrix[j][k++] += wt * deriv[m];
            }
            vector[j++] += r * wt;
        }
        *chisq += r * r * s;
    }
    // Only the lower triangle was summed, so it is mirrored here to give the full symmetric
    // matrix.
    for (int j = 1; j < mfit; ++j) {
        for (int k = 0; k < j; ++k) matrix[k][j] = matrix[j][k];
    }
}

} // namespace

extern "C" int lfit(void* context, const double* sigma, int npoints, double* params, const int* fit_flags,
                    int ma, double** covariance, double* chisq, fit_model model) noexcept {
    if (sigma == nullptr || params == nullptr || fit_flags == nullptr || covariance == nullptr ||
        chisq == nullptr || model == nullptr || ma < 1) {
        return 1;
    }
    const int mfit = count_fitted(fit_flags, ma);
    if (mfit == 0) {
        std::fprintf(stderr, "lfit: no parameters to be fitted\n");
        return 1;
    }
    // One block holds two arrays of ma values. basis needs all ma because the model's derivatives
    // are read by full parameter index, while beta uses only its first mfit entries.
    std::unique_ptr<double[]> work(new (std::nothrow) double[2 * static_cast<std::size_t>(ma)]);
    if (!work) return 1;
    double* basis = work.get();
    double* beta = work.get() + ma;
    for (int j = 0; j < mfit; ++j) {
        for (int k = 0; k < mfit; ++k) covariance[j][k] = 0.0;
        beta[j] = 0.0;
    }
    for (int i = 0; i < npoints; ++i) {
        const double v = model(context, i, params, basis, ma);
        const double s = 1.0 / (sigma[i] * sigma[i]);
        for (int j = 0, l = 0; l < ma; ++l) {
            if (fit_flags[l] == 0) continue;
            const double wt = basis[l] * s;
            for (int k = 0, m = 0; m <= l; ++m) {
                if (fit_flags[m] != 0) covariance[j][k++] += wt * basis[m];
            }
            beta[j++] += v * wt;
        }
    }
    for (int j = 1; j < mfit; ++j) {
        for (int k = 0; k < j; ++k) covariance[k][j] = covariance[j][k];
    }
    // The right-hand side as an mfit x 1 matrix of row pointers.
    std::unique_ptr<double*[]> rows(new (std::nothrow) double*[static_cast<std::size_t>(mfit)]);
    if (!rows) return 1;
    // Each row points into beta, so the solution that gaussj writes over the right-hand side is
    // already in beta afterwards.
    for (int j = 0; j < mfit; ++j) rows[j] = beta + j;
    if (gaussj(covariance, mfit, rows.get(), 1) != 0) {
        std::fprintf(stderr, "lfit: gaussj failed\n");
        return 1;
    }
    // Until this point params is unchanged, so the earlier error returns leave it as it came. The
    // solution replaces the fitted entries and is not added to them; the others keep their values.
    for (int j = 0, l = 0; l < ma; ++l) {
        if (fit_flags[l] != 0) params[l] = beta[j++];
    }
    double sum = 0.0;
    for (int i = 0; i < npoints; ++i) {
        const double v = model(context, i, params, basis, ma) / sigma[i];
        sum += v * v;
    }
    *chisq = sum;
    // The matrix is still packed to mfit rows and columns. covsrt spreads it to the full parameter
    // order, so covariance needs room for ma by ma even when few parameters are fitted.
    covsrt(covariance, ma, fit_flags, mfit);
    return 0;
}

extern "C" void mrqmin(void* context, const double* sigma, int npoints, mrq_state* st, double* chisq,
                       fit_model model, double* lambda) noexcept {
    if (st == nullptr || sigma == nullptr || chisq == nullptr || model == nullptr || lambda == nullptr)
        return;
    const int ma = static_cast<int>(st->param_count);
    const int* flags = st->fit_flags;
    if (*lambda < 0.0) {
        g_mfit = count_fitted(flags, ma);
        *lambda = 0.001;
        mrq_evaluate(context, sigma, npoints, st->params, flags, ma, st->derivatives, st->curvature,
                     st->gradient, chisq, model);
        g_current_chisq = *chisq;
        // All entries are copied, since later steps write only the fitted ones and the model reads
        // the fixed ones from trial_params too.
        for (int j = 0; j < ma; ++j) st->trial_params[j] = st->params[j];
    }
    const int mfit = g_mfit;
    for (int j = 0; j < mfit; ++j) {
        for (int k = 0; k < mfit; ++k) st->covariance[j][k] = st->curvature[j][k];
        // The damping touches only the diagonal of the copy, so curvature stays intact for another
        // try with a different lambda. A lambda of 0 leaves the plain curvature matrix to be
        // inverted.
        st->covariance[j][j] = st->curvature[j][j] * (1.0 + *lambda);
        st->step_matrix[j][0] = st->gradient[j];
    }
    // A singular step system leaves what gaussj left; the iteration goes on.
    gaussj(st->covariance, mfit, st->step_matrix, 1);
    for (int j = 0; j < mfit; ++j) st->step[j] = st->step_matrix[j][0];
    // This test comes after the solve because the final call wants the inverse, not a step; params
    // and chisq are left alone.
    if (*lambda == 0.0) {
        covsrt(st->covariance, ma, flags, mfit);
        return;
    }
    for (int j = 0, l = 0; l < ma; ++l) {
        if (flags[l] != 0) st->trial_params[l] = st->params[l] + st->step[j++];
    }
    // covariance and step now serve as scratch for the trial's curvature and gradient, so
    // covariance holds the real covariance only after the final call.
    mrq_evaluate(context, sigma, npoints, st->trial_params, flags, ma, st->derivatives, st->covariance,
                 st->step, chisq, model);
    // The chi-square must fall strictly. An equal value or a NaN counts as a refusal: lambda grows
    // tenfold and params, curvature and gradient stay as they were.
    if (g_current_chisq > *chisq) {
        *lambda *= 0.1;
        g_current_chisq = *chisq;
        for (int j = 0; j < mfit; ++j) {
            for (int k = 0; k < mfit; ++k) st->curvature[j][k] = st->covariance[j][k];
            st->gradient[j] = st->step[j];
        }
        for (int l = 0; l < ma; ++l) {
            if (flags[l] != 0) st->params[l] = st->trial_params[l];
        }
    } else {
        *lambda *= 10.0;
        *chisq = g_current_chisq;
    }
}
