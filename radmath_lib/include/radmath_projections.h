/* Map projections: nine types between earth points (latlon8, radians) and
   map points (km in the projection plane, x east, y north). The sphere
   types use the 6371 km sphere; UTM, Gauss and Lambert the ellipsoid of
   the earth model (WGS84 unless the record names a plausible one). Keeps
   no state; reentrant.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RADMATH_PROJECTIONS_H
#define RADMATH_PROJECTIONS_H

#include <stdint.h>

#include "message_codes.h"
#include "radar_geometry.h"
#include "radmath_export.h"

RADMATH_BEGIN_DECLS

#define MPJ_AED         0 /* azimuthal equidistant about the reference point */
#define MPJ_MERCATOR    1 /* true scale at the reference latitude */
#define MPJ_POLSTEREO   2 /* north polar stereographic, true scale at the reference latitude */
#define MPJ_UTM         3 /* transverse Mercator, scale factor 0.9996 */
#define MPJ_PERSPECTIVE 4 /* near-side perspective from 35784 km */
#define MPJ_EDC         5 /* equidistant cylindrical */
#define MPJ_GNOMONIC    6
#define MPJ_GAUSS       7 /* transverse Mercator, scale factor 1 */
#define MPJ_LAMBERT     8 /* conformal conic, one or two standard parallels */

typedef struct mpj_projection8 {
    uint8_t type;
    latlon8 ref;           /* map origin of most types; central meridian of all */
    double std_par1;       /* Lambert only */
    double std_par2;       /* Lambert only */
    double earth_radius;   /* km, used only when 6300 to 6400 */
    double inv_flattening; /* used only when 200 to 400 */
} mpj_projection8;

/* 1 when the type is 0 to 8, else RADMATH_MSG_BAD_PROJECTION. */
RADMATH_API message_code mpj_validate_projection(const mpj_projection8* p) RADMATH_NOEXCEPT;
/* The earth model: semi-major and semi-minor axes (m), eccentricity and
   inverse flattening (0 for a sphere of the given radius). Any output may
   be NULL. */
RADMATH_API void mpj_get_geode_info(double* a, double* b, double* e, double* inv_flattening,
                                    const mpj_projection8* p) RADMATH_NOEXCEPT;
/* a/(a - b), or 0 when an axis lies outside 6,300,000 to 6,400,000 m,
   b/a >= 1, or 1 - b/a lies outside 0.0025 to 0.005. */
RADMATH_API double mpj_rf_from_a_b(double a, double b) RADMATH_NOEXCEPT;
/* The map point xy[0], xy[1] (km) of the earth point; *visible (may be
   NULL) 1, or 0 on the far side (perspective, gnomonic). 1;
   RADMATH_MSG_BAD_PROJECTION for a bad type (nothing written); EINVAL
   (facility 0x6a) for a null pointer. */
RADMATH_API message_code mpj_earth_to_map(const mpj_projection8* p, const latlon8* earth, double* xy,
                                          unsigned char* visible) RADMATH_NOEXCEPT;
/* The earth point of the map point xy (km). The result is first cleared;
   flag bit 0 (LATLON8_INVALID) marks a map point with no earth point, and
   a Lambert map point that is not a finite number. Codes as above. */
RADMATH_API message_code mpj_map_to_earth(const mpj_projection8* p, const double* xy,
                                          latlon8* earth) RADMATH_NOEXCEPT;

RADMATH_END_DECLS

#endif /* RADMATH_PROJECTIONS_H */
