/* The scan object of the raw-scan library, the root of its object tree: task
   and site texts, the radar position, a time stamp, attributes and the
   sweeps. When a sweep is added the scan moves it onto equal configurations
   it already holds, so that all sweeps scanned the same way share one sweep
   configuration and one set of ray configurations. Includes the other
   public headers of the library; the same headers serve both builds, whose
   own rawscan_build.h says which one a program uses.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RAWSCAN_H
#define RAWSCAN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>

#include "rawscan_cfgset.h"
#include "rawscan_export.h"
#include "rawscan_ray.h"
#include "rawscan_sweep.h"

RAWSCAN_BEGIN_DECLS

/* A new scan with copies of the texts (NULL: absent) and a position: a
   fixed one holding *fixed (all zero for NULL) when moving is 0, else a
   moving one. NULL when memory runs out (nothing left allocated). Release
   with rawscan_delete(). */
RAWSCAN_API rawscan* rawscan_new(const char* name, const char* info, const char* site_name,
                                 const char* site_info, int moving,
                                 const rposition_fixed* fixed) RAWSCAN_NOEXCEPT;
/* Releases the configurations, sweeps, attributes, texts and position; 0,
   or 1 for NULL. */
RAWSCAN_API int rawscan_delete(rawscan* scan) RAWSCAN_NOEXCEPT;
/* A copy with the texts, the position's record (a moving position is
   shared) and copies of every sweep on configurations of its own; time stamp
   {0, 0}, no attributes, no scheduled sweeps. NULL when memory runs out. */
RAWSCAN_API rawscan* rawscan_new_copy(const rawscan* scan) RAWSCAN_NOEXCEPT;

/* Texts: the getters copy like strncpy (n bytes, NUL-padded, no terminator
   when the text has n or more characters; a text never set reads as empty)
   and return dst. The setters store a copy and give 0, or 1 keeping the old
   text when text is NULL or memory runs out. */
RAWSCAN_API char* rawscan_get_name(const rawscan* scan, char* dst, size_t n) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rawscan_set_name(rawscan* scan, const char* text) RAWSCAN_NOEXCEPT;
RAWSCAN_API char* rawscan_get_info(const rawscan* scan, char* dst, size_t n) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rawscan_set_info(rawscan* scan, const char* text) RAWSCAN_NOEXCEPT;
RAWSCAN_API char* rawscan_get_site_name(const rawscan* scan, char* dst, size_t n) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rawscan_set_site_name(rawscan* scan, const char* text) RAWSCAN_NOEXCEPT;
RAWSCAN_API char* rawscan_get_site_info(const rawscan* scan, char* dst, size_t n) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rawscan_set_site_info(rawscan* scan, const char* text) RAWSCAN_NOEXCEPT;

/* Counters and simple values. */
RAWSCAN_API uint64_t rawscan_get_scheduled_sweeps(const rawscan* scan) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rawscan_set_scheduled_sweeps(rawscan* scan, int n) RAWSCAN_NOEXCEPT;
RAWSCAN_API uint64_t rawscan_get_sweeps_count(const rawscan* scan) RAWSCAN_NOEXCEPT;
RAWSCAN_API uint64_t rawscan_get_sweepconf_count(const rawscan* scan) RAWSCAN_NOEXCEPT;
RAWSCAN_API uint64_t rawscan_get_rayconf_count(const rawscan* scan) RAWSCAN_NOEXCEPT;
/* The position, borrowed. */
RAWSCAN_API rposition* rawscan_get_position(const rawscan* scan) RAWSCAN_NOEXCEPT;
/* References pos and drops the old position (the rays keep theirs); 0, or -1
   for NULL. */
RAWSCAN_API int rawscan_set_position(rawscan* scan, rposition* pos) RAWSCAN_NOEXCEPT;
RAWSCAN_API struct timeval* rawscan_get_time_stamp(const rawscan* scan, struct timeval* out) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rawscan_set_time_stamp(rawscan* scan, const struct timeval* t) RAWSCAN_NOEXCEPT;
/* Adds shift to the time stamp and to the time of every sweep and ray (one
   carry of the microseconds); the sweeps' start and stop times stay. 0. */
RAWSCAN_API int rawscan_shift_time_stamp(rawscan* scan, const struct timeval* shift) RAWSCAN_NOEXCEPT;

/* Attributes, as those of a sweep configuration. */
RAWSCAN_API int rawscan_add_int(rawscan* scan, const char* name, int value) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rawscan_add_u64(rawscan* scan, const char* name, uint64_t value) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rawscan_add_double(rawscan* scan, const char* name, double value) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rawscan_add_string(rawscan* scan, const char* name, const char* text) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rawscan_add_buf(rawscan* scan, const char* name, const void* bytes,
                                size_t n) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rawscan_is_defined(const rawscan* scan, const char* name) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rawscan_get_int(const rawscan* scan, const char* name) RAWSCAN_NOEXCEPT;
RAWSCAN_API uint64_t rawscan_get_u64(const rawscan* scan, const char* name) RAWSCAN_NOEXCEPT;
RAWSCAN_API double rawscan_get_double(const rawscan* scan, const char* name) RAWSCAN_NOEXCEPT;
RAWSCAN_API char* rawscan_get_string(const rawscan* scan, const char* name, char* dst,
                                     size_t n) RAWSCAN_NOEXCEPT;
RAWSCAN_API void* rawscan_get_buf(const rawscan* scan, const char* name, void* dst,
                                  size_t* len) RAWSCAN_NOEXCEPT;

/* Walks in order of addition: the first object for NULL, else the one after
   it; NULL after the last or for an object of another scan. */
RAWSCAN_API rsweep* rawscan_get_next_sweep(const rawscan* scan, const rsweep* sweep) RAWSCAN_NOEXCEPT;
RAWSCAN_API sweepconf* rawscan_get_next_sweepconf(const rawscan* scan, const sweepconf* sc) RAWSCAN_NOEXCEPT;
RAWSCAN_API rayconf* rawscan_get_next_rayconf(const rawscan* scan, const rayconf* rc) RAWSCAN_NOEXCEPT;

/* Chains the sweep (in no scan) after moving it onto the scan's equal sweep
   or ray configurations (equal in both orders of comparison), chaining the
   ones it brings that have no equal; configurations that another scan
   chains are replaced by equal copies. The scan then owns the sweep, and its
   rays get the scan's position. The sweep, or NULL when memory runs out
   (nothing changed; the caller keeps the sweep). */
RAWSCAN_API rsweep* rawscan_add_sweep(rawscan* scan, rsweep* sweep) RAWSCAN_NOEXCEPT;
/* Unchain a sweep, which then belongs to the caller (its configuration stays
   chained): the given one when the scan holds it; the first whose schedule
   index equals index; the first whose fixed angle lies less than 0.1 degree
   from degrees. NULL when there is none or scan is NULL. */
RAWSCAN_API rsweep* rawscan_eject_sweep(rawscan* scan, rsweep* sweep) RAWSCAN_NOEXCEPT;
RAWSCAN_API rsweep* rawscan_eject_sweep_n(rawscan* scan, int index) RAWSCAN_NOEXCEPT;
RAWSCAN_API rsweep* rawscan_eject_sweep_a(rawscan* scan, double degrees) RAWSCAN_NOEXCEPT;

/* Text summaries; each returns 0.
   brief:      "Ing. file: date 2024-05-01 12:00:00:250 UTC;\n"
   verbose:    the same line without its end, then "task: NAME; task info: INFO; 2 sweeps\n"
   timestamps: per ray "Ray 0:3: az 1:2, el 0.5:0.5, 2024-05-01 12:00:01, data types: { 4(8 bits), 9(16 bits)}\n"
               (sweep and slot, start and end angles in degrees, the ray's time, its moments) */
RAWSCAN_API int rawscan_dump_brief(const rawscan* scan, FILE* file) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rawscan_dump_verbose(const rawscan* scan, FILE* file) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rawscan_dump_timestamps(const rawscan* scan, FILE* file) RAWSCAN_NOEXCEPT;

RAWSCAN_END_DECLS

#endif /* RAWSCAN_H */
