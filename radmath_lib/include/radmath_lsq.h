/* Least squares and matrices: Gauss-Jordan solution and inversion, the
   general linear least-squares fit and the Levenberg-Marquardt step of a
   caller's model, contiguous matrix inversion in double and single
   precision, a running accumulator of weighted sums that fits a
   polynomial, weighted means or an orthogonal line, and a dot product.
   mrqmin keeps the state of one fit in the process; the rest works only on
   its arguments.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RADMATH_LSQ_H
#define RADMATH_LSQ_H

#include <stdint.h>

#include "message_codes.h"
#include "radmath_export.h"

RADMATH_BEGIN_DECLS

#define POLY8_MAX_ORDER 11

/* A polynomial in one variable: coef[k] multiplies x^k for k up to order.
   A negative order is the polynomial with no coefficients (value 0). */
typedef struct poly8 {
    int32_t order;
    double coef[POLY8_MAX_ORDER + 1];
} poly8;

/* Weighted sums for polynomial fits of y on x up to `order` (0 to 11):
   sum_wx[k] for k up to 2 order and sum_wyx[k] for k up to order are kept. */
typedef struct lsq_sums {
    int32_t count;
    int32_t order;
    double sum_w;
    double sum_wx[2 * POLY8_MAX_ORDER + 1];
    double sum_wyx[POLY8_MAX_ORDER + 1];
    double sum_wyy;
} lsq_sums;

/* The model of lfit and mrqmin at point i. For mrqmin: fills values with
   the derivatives of the model with respect to each of the ma parameters
   and returns the residual y_i - model(i). For lfit: fills values with the
   basis functions and returns the value that enters the normal equations
   as the point's data (and, after the solution, the chi-square). The
   context is passed through untouched. */
typedef double (*fit_model)(void* context, int i, const double* params, double* values, int ma);

/* The caller-owned working set of mrqmin for ma = param_count parameters;
   every array has ma entries (step_matrix ma rows of one). */
typedef struct mrq_state {
    uint64_t param_count;
    double* params;      /* improved in place */
    int* fit_flags;      /* nonzero: fitted; 0: held fixed */
    double** covariance; /* after the final call: the covariance matrix */
    double** curvature;  /* at the current parameters */
    double* trial_params;
    double* gradient;
    double* step;         /* the last step, fitted parameters packed */
    double** step_matrix; /* right-hand side and solution of the step */
    double* derivatives;  /* filled by the model function */
} mrq_state;

/* Gauss-Jordan with full pivoting: a (n x n, row pointers) becomes its
   inverse and b (n x m) the solutions; m = 0 forms the inverse only. 0
   solved; 1 singular, after "gaussj: Singular Matrix-1\n" or "-2\n" on
   the standard error stream (a and b then hold partial results). */
RADMATH_API int gaussj(double** a, int n, double** b, int m) RADMATH_NOEXCEPT;

/* Spreads the packed mfit x mfit covariance of the fitted parameters to
   their places in the ma x ma matrix, zeros for the fixed ones. */
RADMATH_API void covsrt(double** covariance, int ma, const int* fit_flags, int mfit) RADMATH_NOEXCEPT;

/* General linear least squares over npoints points by the normal
   equations: params (in: fixed values; out: fitted), covariance ma x ma,
   chi-square. 0 fitted; 1 after "lfit: no parameters to be fitted\n" or
   "lfit: gaussj failed\n" on the standard error stream. */
RADMATH_API int lfit(void* context, const double* sigma, int npoints, double* params, const int* fit_flags,
                     int ma, double** covariance, double* chisq, fit_model model) RADMATH_NOEXCEPT;

/* One Levenberg-Marquardt iteration: *lambda < 0 starts a fit, later calls
   pass the returned lambda, *lambda = 0 finishes it (the covariance matrix
   is then in state->covariance). One fit at a time in a process. */
RADMATH_API void mrqmin(void* context, const double* sigma, int npoints, mrq_state* state, double* chisq,
                        fit_model model, double* lambda) RADMATH_NOEXCEPT;

/* Inverse of the n x n matrix a (rows contiguous; destroyed) into inverse.
   1 inverted; 0 singular (an exactly zero pivot). */
RADMATH_API int idouble_matrix_invert(double* a, double* inverse, int n) RADMATH_NOEXCEPT;
RADMATH_API int isingle_matrix_invert(float* a, float* inverse, int n) RADMATH_NOEXCEPT;

/* The sum of x[i] y[i] for i < n; 0 when n <= 0. */
RADMATH_API double double_dot_product(const double* x, const double* y, int n) RADMATH_NOEXCEPT;

/* Clears the sums for fits up to order: 1; RADMATH_MSG_LSQ_BAD_ORDER when
   order > 11; EINVAL (facility 0x6a) for NULL. */
RADMATH_API message_code lsq_init(lsq_sums* sums, unsigned order) RADMATH_NOEXCEPT;
/* Adds the point (x, y) with weight w; returns the new count. */
RADMATH_API int ilsq_accum(lsq_sums* sums, double x, double y, double w) RADMATH_NOEXCEPT;
/* Adds the source's sums into the destination; returns the new count.
   A source of a lower order lowers the destination's order to its own. */
RADMATH_API int ilsq_merge(lsq_sums* dest, const lsq_sums* src) RADMATH_NOEXCEPT;
/* The weighted means of x and y (either output may be NULL; 0 when the
   weights sum to 0 or less); returns the count. */
RADMATH_API int ilsq_stats8(const lsq_sums* sums, double* mean_x, double* mean_y) RADMATH_NOEXCEPT;
/* The least-squares polynomial of the order (at most the sums' order) and
   the RMS residual (either output may be NULL). 1; RADMATH_MSG_LSQ_BAD_ORDER
   for a bad order; RADMATH_MSG_NO_FIT without points or for a singular
   system. On failure the polynomial is 0 of order 0 and the RMS 0. */
RADMATH_API message_code polyfit_stats8(const lsq_sums* sums, poly8* poly, double* rms,
                                        int order) RADMATH_NOEXCEPT;
RADMATH_API message_code polyfit_stats(const lsq_sums* sums, poly8* poly, float* rms,
                                       int order) RADMATH_NOEXCEPT;
/* The line x sin(angle) - y cos(angle) = offset that minimises the
   perpendicular distances (sums of order 1 or more), angle within -pi/2
   to pi/2, and the RMS distances across and along it. Outputs may be
   NULL. */
RADMATH_API void normfit_stats(const lsq_sums* sums, double* angle, double* offset, double* rms_across,
                               double* rms_along) RADMATH_NOEXCEPT;

RADMATH_END_DECLS

#endif /* RADMATH_LSQ_H */
