/* What librawscan_vesk's public headers hold beyond those the two builds
   share (rawscan_ray.h, rawscan_sweep.h and rawscan_io.h include it first):
   moment scales of codes alone, value records made by the library, and the
   RAW writer without a schedule. RAWSCAN_VESK tells a program that these
   are the headers it sees. librawscan installs a rawscan_build.h of its
   own; a program sees the one of the library it builds against.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RAWSCAN_BUILD_H
#define RAWSCAN_BUILD_H

#ifndef RAWSCAN_VESK
#define RAWSCAN_VESK 1
#endif

#include <stdio.h>

#include "rawscan_export.h"

/* The fields of rmoment_scale after its codes (rawscan_ray.h): none. */
#define RAWSCAN_SCALE_BUILD_FIELDS

RAWSCAN_BEGIN_DECLS

struct radar_ray_data; /* rawscan_ray.h */
struct rawscan;        /* rawscan.h */

/* A new all-zero record (BITS_UNKNOWN, no buffer); NULL when memory runs
   out. */
RAWSCAN_API struct radar_ray_data* radar_ray_data_new(void) RAWSCAN_NOEXCEPT;
/* Releases the record's buffer and the record. NULL does nothing. */
RAWSCAN_API void radar_ray_data_delete(struct radar_ray_data* data) RAWSCAN_NOEXCEPT;

/* rawscan_save_raw (rawscan_io.h; output a raw_output_fn). */
RAWSCAN_API int
rawscan_save_raw(const struct rawscan* scan, void* context, const char* site_text, int mode, int bin_format,
                 FILE* (*output)(void* context, int letter, int per_sweep, int number)) RAWSCAN_NOEXCEPT;

RAWSCAN_END_DECLS

#endif /* RAWSCAN_BUILD_H */
