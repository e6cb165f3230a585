/* Copying a product image onto another map: the caller gives, for a
   coarse grid of destination points, the source position and a
   calibration value of each; the pixels between them take the nearest
   source pixel at the bilinearly interpolated position.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_REPROJECT_H
#define MISC_REPROJECT_H

#include <stdint.h>

#include "misc_export.h"
#include "misc_structs.h"

MISC_BEGIN_DECLS

/* One grid point: source column and row (pixels), calibration value. */
typedef struct rpj_point {
    double col;
    double row;
    double cal;
} rpj_point;

/* nx by ny points, row by row; a cell covers n by n destination pixels. */
typedef struct rpj_grid {
    int32_t nx;
    int32_t ny;
    int32_t spare8[2];
    int32_t n;
    int32_t spare20;
    rpj_point points[]; /* nx * ny */
} rpj_grid;

/* out = w[0] * a + w[1] * b, component by component. */
MISC_API void RPJ_Interpolate(double* out, const double* w, const double* a, const double* b) MISC_NOEXCEPT;

/* Fills planes planes of dst_data (dst's x_size by y_size, of the source's
   data width) from src_data (src's planes): each destination pixel of a
   grid cell whose rounded source position lies inside the source (less
   the side panels of a MAX product) takes that source value, with
   calibrate non-zero corrected by the interpolated calibration value as
   the data type asks (rain, height, divergence and rain totals times it;
   the reflectivity types plus it; 0 and the top code untouched). Other
   pixels keep what dst_data held. A failed allocation is reported through
   qor_signal and copies nothing. */
MISC_API void ReprojectProductCopy(const product_hdr* src, const void* src_data,
                                   const product_configuration* dst, void* dst_data, const rpj_grid* grid,
                                   int32_t planes, int32_t calibrate) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
