/* Filters of radar images and rays that respect the stored-value
   conventions: 0 is no data, values at or above a threshold are special
   codes that pass unchanged, 8-bit velocities are averaged as phases and
   classes by weighted majority. Windows are arrays of weights centred on
   the output (width w covers -(w / 2) .. w - 1 - w / 2), cut at the image
   edges without renormalising; make_triangular_window builds ones that sum
   to 512. An output is made only when the weight of valid values is more
   than fraction / 256 of the weight of valid and no-data values. Images
   have nx values a row and ny rows, row i at element i * stride. The 2-D
   filters with a step make outputs at x, y = step / 2, step / 2 + step, ...
   into out[(y / step) * (stride / step) + x / step]; work is the caller's
   scratch memory of ny * 48 bytes. A count that is not positive, a step
   below 1 or a NULL buffer writes nothing.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_IMAGE_FILTERS_H
#define MISC_IMAGE_FILTERS_H

#include <stdint.h>

#include "misc_export.h"

MISC_BEGIN_DECLS

/* Weighted averages of the values 1 .. threshold - 1 (the 16-bit form
   limits its result to threshold - 1). */
MISC_API void two_dim_byte_filter(int32_t nx, int32_t ny, int32_t step, int32_t wx, int32_t wy,
                                  const int32_t* kx, const int32_t* ky, int32_t threshold, const uint8_t* in,
                                  uint8_t* out, void* work, int32_t stride, int32_t fraction) MISC_NOEXCEPT;
MISC_API void two_dim_word_filter(int32_t nx, int32_t ny, int32_t step, int32_t wx, int32_t wy,
                                  const int32_t* kx, const int32_t* ky, uint16_t threshold,
                                  const uint16_t* in, uint16_t* out, void* work, int32_t stride,
                                  int32_t fraction) MISC_NOEXCEPT;
/* The class of greatest weight among the values 1 .. threshold - 1 (the
   lowest on ties). A failed allocation of the class counts reports the
   system's error code and writes nothing. */
MISC_API void two_dim_plv1_filter(int32_t nx, int32_t ny, int32_t step, int32_t wx, int32_t wy,
                                  const int32_t* kx, const int32_t* ky, int32_t threshold, const uint8_t* in,
                                  uint8_t* out, void* work, int32_t stride, int32_t fraction) MISC_NOEXCEPT;
/* The mean phase of 8-bit velocity codes (code v is the phase
   2 pi v / 256; 255 is special), written as a code 1..254. */
MISC_API void two_dim_vel_filter(int32_t nx, int32_t ny, int32_t step, int32_t wx, int32_t wy,
                                 const int32_t* kx, const int32_t* ky, const uint8_t* in, uint8_t* out,
                                 void* work, int32_t stride, int32_t fraction) MISC_NOEXCEPT;
/* out = (the 2-D weighted sum + 0x20000) >> 18 at every element, same
   stride; no threshold and no fraction test. */
MISC_API void TwoDByteFilterSimple(int32_t nx, int32_t ny, int32_t wx, int32_t wy, const int32_t* kx,
                                   const int32_t* ky, const uint8_t* in, uint8_t* out, void* work,
                                   int32_t stride) MISC_NOEXCEPT;

/* One ray of n velocity codes. */
MISC_API void one_dim_vel_filter(int32_t n, int32_t w, const int32_t* k, const uint8_t* in, uint8_t* out,
                                 int32_t fraction) MISC_NOEXCEPT;
/* One ray: the weighted mean of the values with data, 0 (signed: -32768)
   when their weight is 256 or less. The byte filter writes every out_step
   bytes. */
MISC_API void byte_fir_filter(int32_t w, const int32_t* k, int32_t n, const uint8_t* in, uint8_t* out,
                              int32_t out_step) MISC_NOEXCEPT;
MISC_API void uint16_fir_filter(int32_t w, const int32_t* k, int32_t n, const uint16_t* in,
                                uint16_t* out) MISC_NOEXCEPT;
MISC_API void word_fir_filter(int32_t w, const int32_t* k, int32_t n, const int16_t* in,
                              int16_t* out) MISC_NOEXCEPT;

/* Copies n values; runs of 1 .. max_run weak values (0, 127, 128, 129)
   become 0, longer runs are kept. */
MISC_API void vct_filter(int32_t max_run, int32_t n, const uint8_t* in, int32_t in_step, uint8_t* out,
                         int32_t out_step) MISC_NOEXCEPT;

/* A triangular window of the width (odd length, at most max_len, cut to
   its non-zero weights) summing to 512 into weights, its length into len.
   Returns the width used: the given one, or the length when it was cut.
   max_len 0 gives len 0; a negative width the single weight 512. */
MISC_API double make_triangular_window(double width, uint32_t max_len, int32_t* len,
                                       int32_t* weights) MISC_NOEXCEPT;

/* Adds offset to every non-zero value in place, wrapping; a sum that wraps
   to 0 is stored as 1. */
MISC_API void PlatformMotionCorrection1(uint8_t* bins, int32_t offset, int32_t n) MISC_NOEXCEPT;
MISC_API void PlatformMotionCorrection2(uint16_t* bins, int32_t offset, int32_t n) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
