/* Ray dumps: named scalars and per-bin arrays of one ray, collected in the
   process-wide record dp_dump and written as text to a numbered file,
   $ZARN_DATA/temp/ray_<n>.dat (or /tmp/ray_<n>.dat without ZARN_DATA):

     "# azimuth 1.5\n"
     "# \t SNR\t rho_hv\n"
     "12.5\t0.98\t\n"
     "nan\t0.97\t\n"
     "nan\tnan\t\n"

   Scalars as "# name value", then "# " and "\t name" per array, then one
   row per bin ("%g" and a tab per column, nan past an array's end) up to a
   row of nan only. Not locked: one thread at a time.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef POLPROC_DP_DB_DUMP_H
#define POLPROC_DP_DB_DUMP_H

#include <stdint.h>

#include "polproc_export.h"

POLPROC_BEGIN_DECLS

typedef struct dp_dump_param {
    char* name;
    double value;
} dp_dump_param;

typedef struct dp_dump_array {
    char* name;
    int32_t count;  /* elements of values; 0 for an array without values */
    double* values; /* NULL when count is 0 */
} dp_dump_array;

struct dp_dump {
    int32_t ray_number; /* number of the next dump file */
    int32_t param_count;
    dp_dump_param* params;
    int32_t array_count;
    dp_dump_array* arrays;
};

/* The record, and a counter the library leaves to its hosts. */
POLPROC_API extern struct dp_dump dp_dump;
POLPROC_API extern int32_t dp_db_ray_count;

/* Zeroes the ray number, counts and tables without releasing anything;
   returns &dp_dump. */
POLPROC_API struct dp_dump* dp_db_dump_init(void) POLPROC_NOEXCEPT;
/* Append an entry with a copy of the name (and of the values, widened to
   double). A count below 1 gives an array without values. When memory
   runs out, or name is NULL, or values is NULL with a count of 1 or more,
   nothing is appended. */
POLPROC_API void dp_db_dump_add_param(const char* name, double value) POLPROC_NOEXCEPT;
POLPROC_API void dp_db_dump_add_darray(const char* name, const double* values,
                                       int32_t count) POLPROC_NOEXCEPT;
POLPROC_API void dp_db_dump_add_farray(const char* name, const float* values, int32_t count) POLPROC_NOEXCEPT;
POLPROC_API void dp_db_dump_add_iarray(const char* name, const int32_t* values,
                                       int32_t count) POLPROC_NOEXCEPT;
/* Writes the record to the next dump file and advances the ray number,
   also when the file cannot be created; the entries stay. The file is
   never opened through a symbolic link. A failure writes "Failed to create
   ray dump file <path>:: <reason>" to standard error. */
POLPROC_API void dp_db_dump_save(void) POLPROC_NOEXCEPT;
/* Releases every entry and empties the record; the ray number stays. */
POLPROC_API void dp_db_dump_free(void) POLPROC_NOEXCEPT;

POLPROC_END_DECLS

#endif /* POLPROC_DP_DB_DUMP_H */
