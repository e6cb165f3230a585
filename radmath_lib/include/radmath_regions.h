/* Map regions: the rectangle of a map that a picture shows, held as five
   earth points, five map points and half extents, with its size in
   pixels. A caller fills a few items and pins the region; pinned regions
   convert earth points to pixels and back. Keeps no state.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RADMATH_REGIONS_H
#define RADMATH_REGIONS_H

#include "message_codes.h"
#include "radar_geometry.h"
#include "radmath_export.h"
#include "radmath_projections.h"

RADMATH_BEGIN_DECLS

/* Points, the same in earth and map: 0 south-west corner, 1 centre, 2
   north-east corner, 3 middle of the east edge, 4 middle of the north
   edge. */
typedef struct mpj_region8 {
    latlon8 earth[5];
    double earth_dn; /* great-circle km from point 1 to point 4 */
    double earth_de; /* great-circle km from point 1 to point 3 */
    double map_dn;   /* map y from the centre to the north edge */
    double map_de;   /* map x from the centre to the east edge */
    double map[5][2];
    double pixels_x; /* set by the caller */
    double pixels_y; /* derived by pinning */
} mpj_region8;

typedef struct XYPoint8 {
    double x;
    double y;
} XYPoint8;

/* The items a caller has filled before pinning. */
#define MPJ_FIX_SW       0x01u
#define MPJ_FIX_CENTRE   0x02u
#define MPJ_FIX_NE       0x04u
#define MPJ_FIX_MAP_DN   0x10u
#define MPJ_FIX_MAP_DE   0x20u
#define MPJ_FIX_EARTH_DN 0x40u
#define MPJ_FIX_EARTH_DE 0x80u

/* Derives every item from the fixed ones and checks the region against
   the projection. 1; RADMATH_MSG_BAD_PROJECTION bad projection;
   RADMATH_MSG_PIN_BAD_ARGUMENT a fixed item out of range;
   RADMATH_MSG_UNDERSPECIFIED too few items; RADMATH_MSG_ZERO_MAP_WIDTH zero
   map width; RADMATH_MSG_OFF_MAP a region off the map, or an edge at the
   ground distance that cannot be found. On failure the region holds what was
   derived so far. */
RADMATH_API message_code mpj_pin_region_x(const mpj_projection8* p, mpj_region8* r,
                                          unsigned flags) RADMATH_NOEXCEPT;
/* As mpj_pin_region_x, then keeps the caller's pixels_y by rescaling about
   the centre with the east-west extent kept. */
RADMATH_API message_code mpj_pin_region_xy(const mpj_projection8* p, mpj_region8* r,
                                           unsigned flags) RADMATH_NOEXCEPT;
/* Forces the map rectangle to aspect (map y extent over x extent) about
   the centre (flag 0x02), else the south-west (0x01), else the north-east
   corner (0x04), keeping the east-west (0x20) or else the north-south
   (0x10) extent, and derives the region again. RADMATH_MSG_RESCALE_NO_FIXED
   without a fixed point; otherwise as mpj_pin_region_x. */
RADMATH_API message_code mpj_rescale_region(const mpj_projection8* p, mpj_region8* r, unsigned flags,
                                            double aspect) RADMATH_NOEXCEPT;
/* The pixel of an earth point (pixel 0, 0 the south-west corner, square
   pixels); *visible (may be NULL) as mpj_earth_to_map.
   RADMATH_MSG_ZERO_MAP_WIDTH for a region of zero map width (no pixel
   written). */
RADMATH_API message_code mpj_earth_to_pixel(const mpj_projection8* p, const mpj_region8* r,
                                            const latlon8* earth, XYPoint8* pixel,
                                            unsigned char* visible) RADMATH_NOEXCEPT;
/* The earth point of a pixel. RADMATH_MSG_ZERO_PIXEL_WIDTH when pixels_x is 0
   (the point untouched); otherwise as mpj_map_to_earth. */
RADMATH_API message_code mpj_pixel_to_earth(const mpj_projection8* p, const mpj_region8* r,
                                            const XYPoint8* pixel, latlon8* earth) RADMATH_NOEXCEPT;

RADMATH_API double mpj_get_earth_de(const mpj_region8* r) RADMATH_NOEXCEPT;
RADMATH_API double mpj_get_earth_dn(const mpj_region8* r) RADMATH_NOEXCEPT;
RADMATH_API double mpj_get_map_de(const mpj_region8* r) RADMATH_NOEXCEPT;
RADMATH_API double mpj_get_map_dn(const mpj_region8* r) RADMATH_NOEXCEPT;
RADMATH_API void mpj_set_earth_de(mpj_region8* r, double v) RADMATH_NOEXCEPT;
RADMATH_API void mpj_set_earth_dn(mpj_region8* r, double v) RADMATH_NOEXCEPT;
RADMATH_API void mpj_set_map_de(mpj_region8* r, double v) RADMATH_NOEXCEPT;
RADMATH_API void mpj_set_map_dn(mpj_region8* r, double v) RADMATH_NOEXCEPT;
/* Ground km a pixel east-west (2 earth_de / pixels_x) and north-south
   (2 earth_dn / pixels_y), map km a pixel (2 map_de / pixels_x); 0 for a
   region below one pixel. */
RADMATH_API double mpj_get_earth_scale_e(const mpj_region8* r) RADMATH_NOEXCEPT;
RADMATH_API double mpj_get_earth_scale_n(const mpj_region8* r) RADMATH_NOEXCEPT;
RADMATH_API double mpj_get_map_scale(const mpj_region8* r) RADMATH_NOEXCEPT;

RADMATH_END_DECLS

#endif /* RADMATH_REGIONS_H */
