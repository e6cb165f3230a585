/* A product's map geometry as its header stores it (integers: projection,
   earth model, pixel scale in centimetres, grid size, radar position) and
   as the map projections work with it (radians and kilometres).
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_PRODUCT_GEOMETRY_H
#define MISC_PRODUCT_GEOMETRY_H

#include <stdint.h>

#include "message_codes.h"
#include "misc_export.h"
#include "misc_structs.h"
#include "radmath_projections.h"
#include "radmath_regions.h"

MISC_BEGIN_DECLS

/* East-west half extent (km) of a product; psi is its type union. */
MISC_API double fMaxRangeFromArgs(int type, int32_t x_size, int32_t x_scale, int32_t y_size, int32_t y_scale,
                                  const void* psi) MISC_NOEXCEPT;
MISC_API double fMaxRangeFromPCF(const product_configuration* pcf) MISC_NOEXCEPT;
/* A record with the type (32-bit) at 4, the union at 48, the scales
   (32-bit) at 396 and 400 and the sizes (16-bit) at 404 and 406. */
MISC_API double fMaxRangeFromOPF(const void* record) MISC_NOEXCEPT;
/* North-south half extent (km). */
MISC_API double fMaxNorthFromPCF(const product_configuration* pcf) MISC_NOEXCEPT;

/* The projection and pinned region of a header; pixels (x, y) or NULL for
   the header's grid. The code of the pinning. */
MISC_API message_code phdr_pin_region(mpj_projection8* projection, mpj_region8* region,
                                      const product_hdr* product, const int32_t* pixels) MISC_NOEXCEPT;
MISC_API void phdr_from_proj_region(product_hdr* product, const mpj_projection8* projection,
                                    const mpj_region8* region) MISC_NOEXCEPT;
/* position: NULL or latitude, longitude (radians). */
MISC_API message_code phdr_from_radpos(product_hdr* product, int type, const mpj_projection8* projection,
                                       const mpj_region8* region, const double* position) MISC_NOEXCEPT;
MISC_API message_code RadPosFromPheader(const product_hdr* product, double* position) MISC_NOEXCEPT;
MISC_API void radpos_from_ingest(product_hdr* product, const ingest_header* ingest) MISC_NOEXCEPT;
/* The old region's centre and map extents at a new pixel size (km). */
MISC_API message_code pin_new_region(const mpj_projection8* projection, const mpj_region8* old_region,
                                     mpj_region8* new_region, double pixel_size) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
