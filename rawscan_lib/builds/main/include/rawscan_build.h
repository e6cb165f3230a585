/* What librawscan's public headers hold beyond those the two builds share
   (rawscan_ray.h, rawscan_sweep.h and rawscan_io.h include it first): the
   threshold settings of its moment scales, configurations of any sweep
   type, the RAW reader's walk for the headers alone, and the schedule of a
   sweep saved alone. librawscan_vesk installs a rawscan_build.h of its own;
   a program sees the one of the library it builds against.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RAWSCAN_BUILD_H
#define RAWSCAN_BUILD_H

#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>

#include "rawscan_export.h"

/* The fields of rmoment_scale after its codes (rawscan_ray.h). */
#define RAWSCAN_SCALE_BUILD_FIELDS                                                                           \
    char filter_text[80];    /* threshold flags as text, NUL-terminated */                                   \
    double log_threshold;    /* dB; NaN when not used */                                                     \
    double csr_threshold;    /* dB; NaN when not used */                                                     \
    double sqi_threshold;    /* NaN when not used */                                                         \
    double signal_threshold; /* dB; NaN when not used */                                                     \
    double pmi_threshold;    /* NaN when not used */

RAWSCAN_BEGIN_DECLS

struct rawscan;      /* rawscan.h */
struct sweep_sector; /* rawscan_sweep.h */
struct sweepconf;    /* rawscan_sweep.h */

/* A sweep configuration as sweepconf_new_ppi() makes one, of the given
   type (the readers pass 4, pointing). */
RAWSCAN_API struct sweepconf* sweepconf_new_pointing(const struct sweep_sector* sector,
                                                     int type) RAWSCAN_NOEXCEPT;

/* The walk of rawscan_new_from_raw2() for its headers (input a raw_input_fn,
   report a message_fn): the ingest headers (4884 bytes each) of every file
   whose first two records were read, contiguous (release with free()), or
   NULL; the product header (640 bytes) of the last file read copied into
   out. */
RAWSCAN_API void* ingest_header_new_from_raw(void* context, FILE* (*input)(void* context),
                                             void (*report)(const char* text), int to_16bit) RAWSCAN_NOEXCEPT;
RAWSCAN_API void* product_header_new_from_raw(void* out, void* context, FILE* (*input)(void* context),
                                              void (*report)(const char* text),
                                              int to_16bit) RAWSCAN_NOEXCEPT;

/* The scheduled volume of a single sweep saved alone (mode 1). */
typedef struct raw_sweep_schedule {
    struct timeval volume_time;
    int32_t sweep_number; /* from 1 */
    int32_t sweep_total;
    const double* angles; /* sweep_total fixed angles, degrees */
} raw_sweep_schedule;
/* rawscan_save_raw (rawscan_io.h; output a raw_output_fn): a single sweep
   saved in mode 1 with a schedule (may be NULL) carries the schedule's
   volume time, sweep number, sweep count and fixed angles. */
RAWSCAN_API int rawscan_save_raw(const struct rawscan* scan, void* context, const char* site_text, int mode,
                                 int bin_format, const raw_sweep_schedule* schedule,
                                 FILE* (*output)(void* context, int letter, int per_sweep,
                                                 int number)) RAWSCAN_NOEXCEPT;

RAWSCAN_END_DECLS

#endif /* RAWSCAN_BUILD_H */
