/* Polynomials in one variable (poly8): sum, difference, product, division
   with remainder, derivative, evaluation, composition, real roots and the
   length of the graph; two plane-triangle solvers; polynomial surfaces
   z = f(x, y) of total degree up to 4 with their least-squares
   accumulator, fitters and evaluation. Failures inside a computation are
   raised through qor_signal and the computation goes on with a zero
   result. Keeps no state.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RADMATH_POLY_H
#define RADMATH_POLY_H

#include <stdint.h>

#include "radmath_export.h"
#include "radmath_lsq.h"

RADMATH_BEGIN_DECLS

/* Unless a line says otherwise the result must not be an operand. */

/* out = a + b and out = a - b, of the larger order (no trailing zeros
   removed). */
RADMATH_API void poly_add(const poly8* a, const poly8* b, poly8* out) RADMATH_NOEXCEPT;
RADMATH_API void poly_sub(const poly8* a, const poly8* b, poly8* out) RADMATH_NOEXCEPT;
/* out = a b (out may be a or b); above order 11 raises
   RADMATH_MSG_BAD_POLY_ORDER and out becomes 0 of order 0. */
RADMATH_API void poly_mpy(const poly8* a, const poly8* b, poly8* out) RADMATH_NOEXCEPT;
/* Long division; a zero leading coefficient of the divisor raises
   RADMATH_MSG_ZERO_DIVISOR and both results become 0 of order 0. The
   remainder has the divisor's order less one (-1, no coefficients, for a
   constant divisor). */
RADMATH_API void poly_div(const poly8* num, const poly8* divisor, poly8* quotient,
                          poly8* remainder) RADMATH_NOEXCEPT;
/* The derivative (out may be p); of a constant 0 of order 0. */
RADMATH_API void poly_deriv(const poly8* p, poly8* out) RADMATH_NOEXCEPT;
/* p(x) by Horner's rule; the float form rounds the double result. */
RADMATH_API double fpoly_eval8(const poly8* p, double x) RADMATH_NOEXCEPT;
RADMATH_API float fpoly_eval(const poly8* p, float x) RADMATH_NOEXCEPT;
/* out = p(q(x)); when order p times order q exceeds 11 raises
   RADMATH_MSG_BAD_POLY_ORDER and out becomes 0 of order 0. */
RADMATH_API void poly_at_poly(const poly8* p, const poly8* q, poly8* out) RADMATH_NOEXCEPT;
/* Real roots by Newton's method with deflation, in the order found, into
   roots (room for the order of p); complex roots are not found. */
RADMATH_API void poly_zeros8(const poly8* p, int* count, double* roots) RADMATH_NOEXCEPT;
/* Length of the graph over interval[0] to interval[1] as a polyline of 100
   segments; 0 when interval[1] <= interval[0]. */
RADMATH_API double fpoly_length8(const poly8* p, const double* interval) RADMATH_NOEXCEPT;

/* Plane triangles (angles in radians). 1 solved; 0 for bad input or no
   triangle, with the outputs 0. */
/* From sides a, b and the angle A opposite a: third side c, angle B
   (opposite b), angle C (opposite c); the acute solution for B. */
RADMATH_API int triangle_ssa(double* c, double* angle_b, double* angle_c, double a, double b,
                             double angle_a) RADMATH_NOEXCEPT;
/* From sides a, b and the included angle C: third side c and the angles
   A and B opposite a and b. */
RADMATH_API int triangle_sas(double* c, double* angle_a, double* angle_b, double a, double b,
                             double angle_c) RADMATH_NOEXCEPT;

/* Surfaces ---------------------------------------------------------------
   Terms of order n (0 to 4) by total degree, then falling power of x:
   1; x, y; x^2, xy, y^2; x^3, x^2 y, x y^2, y^3; x^4 ... y^4. Term k is
   also bit k of an exclusion mask. */

#define XYPOLY_MAX_ORDER 4
#define XYPOLY_MAX_TERMS 15
#define XYPOLY_SQRT_MODE 0x1u /* area fit of z |z|, evaluated back through the square root */

/* Term values at a point: the order in the first word, the terms from the
   second double on (the layout of xypoly_surface). */
typedef struct xypoly_terms {
    int32_t order;
    double term[XYPOLY_MAX_TERMS];
} xypoly_terms;

typedef struct xypoly_surface {
    int32_t order;
    double coef[XYPOLY_MAX_TERMS];
    float x_min, x_max; /* range of an area fit */
    float y_min, y_max;
    float z_offset; /* added back on evaluation (0 in square-root mode) */
    float rms;      /* RMS residual of an area fit */
    uint32_t flags; /* the area fit's flags */
} xypoly_surface;

/* The surface accumulator: normal (i, k) for k <= i at i (i + 1)/2 + k. */
typedef struct xypoly_lsq {
    int32_t count;
    int32_t order;
    double rhs[XYPOLY_MAX_TERMS];
    double normal[XYPOLY_MAX_TERMS * (XYPOLY_MAX_TERMS + 1) / 2];
    double sum_zz;
} xypoly_lsq;

/* (n + 1)(n + 2)/2 with n the order held to 0 to 4. */
RADMATH_API int ixypolyNumTerms(int order) RADMATH_NOEXCEPT;
/* t (t + 1)/2 with t = ixypolyNumTerms(order). */
RADMATH_API int ixypolyNumUDiag(int order) RADMATH_NOEXCEPT;
/* The term values at (x, y) for terms->order (held to 0 to 4). */
RADMATH_API void xypolyMakeXYTerms(xypoly_terms* terms, double x, double y) RADMATH_NOEXCEPT;
/* Order held to 0 to 4, every coefficient 0. */
RADMATH_API void xypolyInitZero(xypoly_surface* s, int order) RADMATH_NOEXCEPT;
RADMATH_API void xypolyLSQInit(xypoly_lsq* lsq, int order) RADMATH_NOEXCEPT;
RADMATH_API void xypolyLSQAccum(xypoly_lsq* lsq, double x, double y, double z) RADMATH_NOEXCEPT;
/* Fits the terms of order (those whose mask bit is clear) and returns the
   RMS residual; coefficients below 1e-7 of the largest become 0 and the
   order drops while its highest terms are all 0. 1e10 after raising
   RADMATH_MSG_NO_FIT for a singular system or an accumulator without points
   (the surface is then 0). */
RADMATH_API double fxypolyLSQFitter(const xypoly_lsq* lsq, xypoly_surface* s, int order,
                                    unsigned mask) RADMATH_NOEXCEPT;
/* Fits a surface to f over the rectangle spanned by x1, x2 and y1, y2,
   about its centre, from a grid of samples. */
RADMATH_API void xypolyAreaFit(xypoly_surface* s, float (*f)(float x, float y), int order, unsigned mask,
                               unsigned flags, float x1, float x2, float y1, float y2) RADMATH_NOEXCEPT;
/* The sum of coef[k] t_k(x, y) over the surface's terms. */
RADMATH_API double fxypolyEval(const xypoly_surface* s, double x, double y) RADMATH_NOEXCEPT;
/* The area fit's value at (x, y). */
RADMATH_API float fxypolyAreaEval(const xypoly_surface* s, float x, float y) RADMATH_NOEXCEPT;

RADMATH_END_DECLS

#endif /* RADMATH_POLY_H */
