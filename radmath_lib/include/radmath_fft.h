/* Radix-2 FFTs in single precision over one process-wide workspace
   (complex data, real input, real output), the dispatcher that falls back
   to the direct DFT for other lengths, the 2-D cross-correlation of two
   real images, and direct convolution and recursive filtering of complex
   sequences with real coefficients. Not reentrant: one transform at a time
   in a process.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RADMATH_FFT_H
#define RADMATH_FFT_H

#include <stdint.h>

#include "message_codes.h"
#include "radmath_export.h"

RADMATH_BEGIN_DECLS

#define RADMATH_FACILITY 0x730000u

/* Sign and scale flags of every transform. */
#define FFT_FORWARD 0x1u /* set: kernel exp(-2 pi i jk/n); clear: exp(+2 pi i jk/n) */
#define FFT_SCALE   0x2u /* set: result times 1/n (complex), 2/n (real input, real output) */

/* The largest order (log2 of the length): 65536 points. */
#define FFT_MAX_ORDER 16

/* A complex value of the convolution functions. */
typedef struct complex_pair {
    float re;
    float im;
} complex_pair;

/* Makes the workspace fit 2^order points (at least 8); it only grows. A
   negative order releases it. 1; RADMATH_MSG_FFT_BAD_SIZE for an order above
   16 (an existing workspace is released); the allocator's code with the
   modifier "fft_initmem(<order>)". */
RADMATH_API message_code fft_initmem(int order) RADMATH_NOEXCEPT;

/* The low `bits` bits (only the low 5 bits of bits count) of value in
   reversed order; 0 when bits is 0. */
RADMATH_API int ibitrev(int value, unsigned bits) RADMATH_NOEXCEPT;

/* Complex FFT of 2^order points: element j of an array is at j times its
   stride (in floats). The outputs may be the inputs. 1, or the code of
   fft_initmem; EINVAL (facility 0x6a) for a null array or a negative
   order. */
RADMATH_API message_code fft_complex(const float* re_in, const float* im_in, int in_stride, float* re_out,
                                     float* im_out, int out_stride, int order,
                                     unsigned flags) RADMATH_NOEXCEPT;

/* fft_complex when n > 0 is a power of two, else the direct DFT
   (dft_complex) of n points; the outputs may be the inputs here too. */
RADMATH_API message_code dft_or_fft_complex(const float* re_in, const float* im_in, int in_stride,
                                            float* re_out, float* im_out, int out_stride, int n,
                                            unsigned flags) RADMATH_NOEXCEPT;

/* The n/2 + 1 coefficients k = 0 to n/2 of the transform of n = 2^order
   real samples x[j * stride]. Codes as fft_complex. */
RADMATH_API message_code fft_real_input(const float* x, int stride, float* re_out, float* im_out,
                                        int out_stride, int order, unsigned flags) RADMATH_NOEXCEPT;

/* n = 2^order real samples from the coefficients k = 0 to n/2 (the rest
   taken as their conjugates); with flags FFT_SCALE it inverts
   fft_real_input with flags FFT_FORWARD. Codes as fft_complex. */
RADMATH_API message_code fft_real_output(const float* re_in, const float* im_in, int in_stride, float* x_out,
                                         int out_stride, int order, unsigned flags) RADMATH_NOEXCEPT;

/* out[i * out_nx + c] = sum over x, y of a(x + c - x_offset, y + i - y_offset)
   * b(x, y), a taken as 0 outside its nx x ny area; both images are rows
   of nx floats. 1; EINVAL (facility 0x6a, modifier "fft_real_2d_xcor")
   for a null array, a size below 1 or an offset outside 0 to the padded
   length; RADMATH_MSG_FFT_BAD_SIZE when a padded length exceeds 65536; the
   allocator's code with the modifier "fft_real_2d_xcor". */
RADMATH_API message_code fft_real_2d_xcor(const float* a, const float* b, int nx, int ny, float* out,
                                          int out_nx, int out_ny, int x_offset,
                                          int y_offset) RADMATH_NOEXCEPT;

/* The sum of h[j] * x[i - m + 1 + j] over j from max(0, m - 1 - i) to
   m - 1 + e whose sample index lies below n: x[i] meets h[m - 1], and h
   holds m + e coefficients. (0, 0) for an empty window. */
RADMATH_API complex_pair cfconvolute(const complex_pair* x, int i, int n, const float* h, int m,
                                     int e) RADMATH_NOEXCEPT;

/* y[i] = sum of b[nb - 1 - k] y[i - 1 - k] + sum of a[na - 1 - k] x[i - k],
   for i = 0 to n - 1 in order: the sign of the feedback is carried by b.
   y may be x. */
RADMATH_API void cffilter(complex_pair* y, const complex_pair* x, int n, const float* b, int nb,
                          const float* a, int na) RADMATH_NOEXCEPT;

RADMATH_END_DECLS

#endif /* RADMATH_FFT_H */
