/* The wind products read at a point: the VVP layer result at a height and
   the wind of a WIND grid at a point or as its range-weighted mean. Counts
   taken from a product must fit in its byte count, else the result is
   zero.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_WIND_HEIGHT_H
#define MISC_WIND_HEIGHT_H

#include <stdint.h>

#include "misc_export.h"
#include "misc_structs.h"
#include "product_views.h"

MISC_BEGIN_DECLS

/* height in km above sea level; *found 1 with a result, *interpolated 1
   when it lies between two usable layers. */
MISC_API void vvp_results_at_height(vvp_results* out, const vvp_product* product, int16_t* found,
                                    int16_t* interpolated, double height) MISC_NOEXCEPT;
/* x east and y north of the radar, km. */
MISC_API void wind_interpolate_point(const generic_product* wind_product, wind_results* out,
                                     int32_t min_percent, double x, double y) MISC_NOEXCEPT;
MISC_API void wind_compute_mean(const generic_product* wind_product, wind_results* out,
                                int32_t min_percent) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
