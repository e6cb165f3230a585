/* Sweep configurations and sweeps. A sweep configuration (reference-counted,
   1 at creation) says how a sweep was scanned: type, sector, the ray
   configurations its rays use, and attributes; every sweep scanned the same
   way shares one. A sweep holds its rays in the order they were added and
   one reference to its configuration; a sweep in a scan belongs to the scan.
   Angles are in radians, times seconds since 1970 UTC.
   A NULL object where one is required, a reference count used up, releasing
   a configuration or deleting a sweep that a scan still chains, or swapping
   in an unequal configuration is a programming error that stops the process
   with an assertion message.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RAWSCAN_SWEEP_H
#define RAWSCAN_SWEEP_H

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#include "rawscan_build.h"
#include "rawscan_export.h"
#include "rawscan_ray.h"

RAWSCAN_BEGIN_DECLS

typedef struct rawscan rawscan; /* see rawscan.h */

/* Sweep configurations ------------------------------------------------------ */

typedef struct sweepconf sweepconf; /* see sweepconf_new_ppi() */

/* Sweep types: 1 PPI, 2 RHI, 3 manual, 4 pointing. */

typedef struct sweep_sector {
    double start;  /* first angle: azimuth for PPI, elevation for RHI */
    double step;   /* angle between rays */
    int64_t count; /* rays of the sector */
} sweep_sector;

/* New configurations with reference 1 and a copy of the sector (NULL, and
   the manual type, give start and step NaN and count 0); NULL when memory
   runs out. */
RAWSCAN_API sweepconf* sweepconf_new_manual(void) RAWSCAN_NOEXCEPT;
RAWSCAN_API sweepconf* sweepconf_new_ppi(const sweep_sector* sector) RAWSCAN_NOEXCEPT;
RAWSCAN_API sweepconf* sweepconf_new_rhi(const sweep_sector* sector) RAWSCAN_NOEXCEPT;
/* librawscan also makes configurations of any type (sweepconf_new_pointing:
   rawscan_build.h). */
/* Adds a reference and returns sc. */
RAWSCAN_API sweepconf* sweepconf_ref(sweepconf* sc) RAWSCAN_NOEXCEPT;
/* Drops a reference; the last one releases the attributes, the references
   to the ray configurations and the configuration, which must then be in
   no chain. */
RAWSCAN_API void sweepconf_unref(sweepconf* sc) RAWSCAN_NOEXCEPT;
/* 1 when equal: the same object (both NULL too), or the same type, for PPI
   and RHI the same sector bit for bit, as many ray configurations, each of
   a's equal to one of b's (rayconf_compare, a's first), and equal
   attributes (cfgset_compare, a's first); else 0. */
RAWSCAN_API int sweepconf_compare(const sweepconf* a, const sweepconf* b) RAWSCAN_NOEXCEPT;
/* The ray configuration sc holds for rc: rc itself or the first held one
   equal to it (rayconf_compare, rc first), nothing changed; else rc,
   appended with a new reference. NULL when memory runs out. The caller keeps
   its own reference to rc and uses the result. */
RAWSCAN_API rayconf* sweepconf_add_rayconf(sweepconf* sc, rayconf* rc) RAWSCAN_NOEXCEPT;
/* The first ray configuration for previous NULL, else the one after
   previous; NULL after the last or when previous is not held. */
RAWSCAN_API rayconf* sweepconf_get_next_rayconf(const sweepconf* sc,
                                                const rayconf* previous) RAWSCAN_NOEXCEPT;
RAWSCAN_API uint64_t sweepconf_get_rayconf_count(const sweepconf* sc) RAWSCAN_NOEXCEPT;
RAWSCAN_API int sweepconf_get_type(const sweepconf* sc) RAWSCAN_NOEXCEPT;
/* Copies the sector into out and returns out (nothing copied when either
   argument is NULL). */
RAWSCAN_API sweep_sector* sweepconf_get_sector(const sweepconf* sc, sweep_sector* out) RAWSCAN_NOEXCEPT;
RAWSCAN_API dllist_node* sweepconf_get_node(sweepconf* sc) RAWSCAN_NOEXCEPT;
/* The configuration whose node this is. */
RAWSCAN_API sweepconf* sweepconf_from_node(dllist_node* node) RAWSCAN_NOEXCEPT;

/* Attributes (the cfgset functions of the same kind): the adds give 0, or 1
   when the name exists or memory runs out; without any attribute the
   readers give 0, 0, 0, 0.0 and NULL. */
RAWSCAN_API int sweepconf_add_int(sweepconf* sc, const char* name, int value) RAWSCAN_NOEXCEPT;
RAWSCAN_API int sweepconf_add_u64(sweepconf* sc, const char* name, uint64_t value) RAWSCAN_NOEXCEPT;
RAWSCAN_API int sweepconf_add_double(sweepconf* sc, const char* name, double value) RAWSCAN_NOEXCEPT;
RAWSCAN_API int sweepconf_add_string(sweepconf* sc, const char* name, const char* text) RAWSCAN_NOEXCEPT;
RAWSCAN_API int sweepconf_add_buf(sweepconf* sc, const char* name, const void* bytes,
                                  size_t n) RAWSCAN_NOEXCEPT;
RAWSCAN_API int sweepconf_is_defined(const sweepconf* sc, const char* name) RAWSCAN_NOEXCEPT;
RAWSCAN_API int sweepconf_get_int(const sweepconf* sc, const char* name) RAWSCAN_NOEXCEPT;
RAWSCAN_API uint64_t sweepconf_get_u64(const sweepconf* sc, const char* name) RAWSCAN_NOEXCEPT;
RAWSCAN_API double sweepconf_get_double(const sweepconf* sc, const char* name) RAWSCAN_NOEXCEPT;
RAWSCAN_API char* sweepconf_get_string(const sweepconf* sc, const char* name, char* dst,
                                       size_t n) RAWSCAN_NOEXCEPT;
RAWSCAN_API void* sweepconf_get_buf(const sweepconf* sc, const char* name, void* dst,
                                    size_t* len) RAWSCAN_NOEXCEPT;

/* Sweeps --------------------------------------------------------------------- */

typedef struct rsweep rsweep; /* see rsweep_new() */

/* A new empty sweep on sc (which gains a reference); release it with
   rsweep_delete() unless a scan takes it. NULL when memory runs out. */
RAWSCAN_API rsweep* rsweep_new(sweepconf* sc) RAWSCAN_NOEXCEPT;
/* Deletes the rays, drops the configuration's reference and frees the
   sweep, which must be in no scan (eject it first). */
RAWSCAN_API void rsweep_delete(rsweep* sweep) RAWSCAN_NOEXCEPT;
/* A new sweep sharing the configuration, with copies of the rays in the
   same slots (empty slots stay empty) and the same times, angle, schedule
   index and scan; it is in no chain. NULL when memory runs out. */
RAWSCAN_API rsweep* rsweep_new_copy(const rsweep* sweep) RAWSCAN_NOEXCEPT;
/* Appends the ray (NULL: an empty slot), which the sweep then owns, sets its
   index and updates the start and stop times and the earliest ray. The
   index, or -1 when memory runs out (nothing changed). */
RAWSCAN_API int rsweep_add_ray(rsweep* sweep, rray* ray) RAWSCAN_NOEXCEPT;
/* The ray in a slot; NULL outside the slots or for an empty one. */
RAWSCAN_API rray* rsweep_get_ray(const rsweep* sweep, int index) RAWSCAN_NOEXCEPT;
/* The number of slots, empty ones included. */
RAWSCAN_API uint64_t rsweep_get_ray_count(const rsweep* sweep) RAWSCAN_NOEXCEPT;
/* The ray of the first non-empty slot, or NULL. */
RAWSCAN_API rray* rsweep_get_first_ray(const rsweep* sweep) RAWSCAN_NOEXCEPT;
/* Slot of the earliest ray; -1 while no ray has been added. */
RAWSCAN_API int rsweep_get_earliest_ray(const rsweep* sweep) RAWSCAN_NOEXCEPT;
/* Copy the sweep's own time, its earliest ray time (seconds -1 before any
   ray) or its latest ray time into out and return out. */
RAWSCAN_API struct timeval* rsweep_get_time(const rsweep* sweep, struct timeval* out) RAWSCAN_NOEXCEPT;
RAWSCAN_API struct timeval* rsweep_get_starttime(const rsweep* sweep, struct timeval* out) RAWSCAN_NOEXCEPT;
RAWSCAN_API struct timeval* rsweep_get_stoptime(const rsweep* sweep, struct timeval* out) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rsweep_set_time(rsweep* sweep, const struct timeval* t) RAWSCAN_NOEXCEPT;
RAWSCAN_API double rsweep_get_fixed_angle(const rsweep* sweep) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rsweep_set_fixed_angle(rsweep* sweep, double angle) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rsweep_get_schedule_index(const rsweep* sweep) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rsweep_set_schedule_index(rsweep* sweep, int index) RAWSCAN_NOEXCEPT;
/* The configuration, borrowed. */
RAWSCAN_API sweepconf* rsweep_get_config(const rsweep* sweep) RAWSCAN_NOEXCEPT;
/* Puts new_conf, which must equal old_conf, in the first slot of the
   sweep's configuration that holds old_conf and moves the rays on old_conf
   to it; new_conf, or NULL when no slot holds old_conf (nothing changed). */
RAWSCAN_API rayconf* rsweep_swap_rayconf(rsweep* sweep, rayconf* new_conf,
                                         rayconf* old_conf) RAWSCAN_NOEXCEPT;
/* Moves the sweep and its rays from its configuration old_conf onto the
   equal new_conf and its ray configurations; new_conf, or NULL when old_conf
   is not the sweep's configuration. */
RAWSCAN_API sweepconf* rsweep_swap_config(rsweep* sweep, sweepconf* new_conf,
                                          sweepconf* old_conf) RAWSCAN_NOEXCEPT;
/* The scan the sweep was last added to, or NULL. */
RAWSCAN_API rawscan* rsweep_get_my_scan(const rsweep* sweep) RAWSCAN_NOEXCEPT;
/* Records the scan and gives every ray the scan's position (navigation
   index -1); NULL records no scan and leaves the rays. 0. */
RAWSCAN_API int rsweep_set_my_scan(rsweep* sweep, rawscan* scan) RAWSCAN_NOEXCEPT;
/* The position of the first ray, or without rays that of the sweep's scan;
   NULL when there is neither. */
RAWSCAN_API rposition* rsweep_get_position(const rsweep* sweep) RAWSCAN_NOEXCEPT;
RAWSCAN_API dllist_node* rsweep_get_node(rsweep* sweep) RAWSCAN_NOEXCEPT;
/* The sweep whose node this is. */
RAWSCAN_API rsweep* rsweep_from_node(dllist_node* node) RAWSCAN_NOEXCEPT;

RAWSCAN_END_DECLS

#endif /* RAWSCAN_SWEEP_H */
