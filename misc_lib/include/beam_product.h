/* The BEAM product: a sector scanned at several elevations (typically
   across the sun) averaged over a range interval into an azimuth by
   elevation image, with the sun's position at the product time.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_BEAM_PRODUCT_H
#define MISC_BEAM_PRODUCT_H

#include <stdint.h>

#include "ingest_files.h"
#include "message_codes.h"
#include "misc_export.h"
#include "misc_structs.h"

MISC_BEGIN_DECLS

typedef struct beam_request {
    int16_t spare0;
    int16_t row_count;     /* sweeps and rows */
    int16_t linear_values; /* written: 1, or 0 for phases */
    int16_t rays_per_turn;
    int16_t turn_offset; /* turn position of the first ray of the files */
    int16_t ray_count;   /* ray-table entries of each file */
    uint8_t spare12[164];
    float elevation_low; /* degrees of the first and last output rows */
    float elevation_high;
    int32_t first_column; /* written */
    int32_t last_column;
    int32_t column_count;
} beam_request;

typedef struct beam_sweep {
    double sweep_elevation;       /* radians */
    const ingest_data_file* file; /* the sweep's mapped ingest data file */
    int32_t size;                 /* its bytes and mapping handle, for the caller */
    int32_t handle;
    uint8_t spare24[8];
    double first_range; /* km */
    double bin_spacing;
    double last_range;
    uint8_t spare56[88];
} beam_sweep;

/* out: x_size by y_size bytes. 1; an operating-system code without
   memory; refused (output untouched) for fewer than two sweeps, an output
   below 2 by 2 or no rays a turn. */
MISC_API message_code BeamFromIngest(beam_request* request, const beam_sweep* sweeps, product_hdr* header,
                                     uint8_t* out) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
