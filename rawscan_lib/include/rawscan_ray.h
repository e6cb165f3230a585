/* Radar positions, ray configurations with their moments, and rays with their
   per-moment values. Positions and ray configurations are reference-counted
   (1 at creation) and shared by the rays, sweep configurations and scans that
   use them. Angles are in radians, times seconds since 1970 UTC.
   A NULL object where one is required, a reference count used up, or a
   precondition named below is a programming error that stops the process
   with an assertion message.
   The fields of rmoment_scale after its codes, and the entries that only
   one build has, are in each build's own rawscan_build.h.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RAWSCAN_RAY_H
#define RAWSCAN_RAY_H

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#include "rawscan_build.h"
#include "rawscan_export.h"

RAWSCAN_BEGIN_DECLS

/* The link by which a scan chains a configuration or a sweep; both pointers
   are null while the object is in no chain. */
typedef struct dllist_node {
    struct dllist_node* next;
    struct dllist_node* prev;
} dllist_node;
#define DLLIST_EMPTY_NEXT NULL
#define DLLIST_EMPTY_PREV NULL

/* Positions ---------------------------------------------------------------- */

typedef struct rposition rposition; /* see rposition_new_fixed() */

typedef struct rposition_fixed {
    double latitude;  /* radians */
    double longitude; /* radians */
    double height;    /* antenna above ground, metres */
    double altitude;  /* antenna above sea level, metres */
} rposition_fixed;

/* One navigation record of a moving platform, copied as a whole. */
typedef struct rposition_nav {
    double latitude;  /* radians */
    double longitude; /* radians */
    double altitude;  /* metres above sea level */
    unsigned char rest[96];
} rposition_nav;

/* The two orientation values of a position; 0 at creation. */
typedef struct rposition_orientation {
    double value[2];
} rposition_orientation;

/* A fixed position holding a copy of *fixed (all zero for NULL), reference 1;
   NULL when memory runs out. */
RAWSCAN_API rposition* rposition_new_fixed(const rposition_fixed* fixed) RAWSCAN_NOEXCEPT;
/* A moving position without navigation records, reference 1; NULL when
   memory runs out. */
RAWSCAN_API rposition* rposition_new_moving(void) RAWSCAN_NOEXCEPT;
RAWSCAN_API rposition_orientation rposition_get_orientation(const rposition* pos) RAWSCAN_NOEXCEPT;
/* 0 fixed, 1 moving. */
RAWSCAN_API int rposition_get_type(const rposition* pos) RAWSCAN_NOEXCEPT;
/* Copies the fixed record into out and returns out; NULL for a moving one. */
RAWSCAN_API rposition_fixed* rposition_get_fixed(const rposition* pos, rposition_fixed* out) RAWSCAN_NOEXCEPT;
/* Copies navigation record i into out and returns out; NULL when the
   position is fixed or i is not below its record count. */
RAWSCAN_API rposition_nav* rposition_get_nav(const rposition* pos, int i,
                                             rposition_nav* out) RAWSCAN_NOEXCEPT;
/* 1 when both are fixed with records equal bit for bit (a NaN equals the
   same NaN, 0.0 differs from -0.0), or both moving with equal navigation
   records; else 0. */
RAWSCAN_API int rposition_is_equiv(const rposition* a, const rposition* b) RAWSCAN_NOEXCEPT;
/* Adds a reference and returns pos. */
RAWSCAN_API rposition* rposition_ref(rposition* pos) RAWSCAN_NOEXCEPT;
/* Drops a reference; the last one releases the position. NULL does nothing. */
RAWSCAN_API void rposition_unref(rposition* pos) RAWSCAN_NOEXCEPT;

/* Moments -------------------------------------------------------------------- */

/* Storage of a moment's values. */
enum bin_format {
    BITS_UNKNOWN = 0,
    BITS_8 = 1,     /* unsigned 8-bit codes */
    BITS_16 = 2,    /* unsigned 16-bit codes */
    BITS_FLOAT = 3, /* 32-bit floating values */
    BITS_DOUBLE = 4 /* 64-bit floating values */
};

/* Raw moment types: 1 to 31 are the types of the moment type table. */
enum {
    RD_ANY = 0,    /* never in a configuration */
    RD_CUSTOM = 32 /* a named moment of BITS_DOUBLE values */
};

typedef struct rmoment_range_mask {
    double range_start; /* range of the first bin, metres */
    double range_step;  /* bin spacing, metres */
    uint64_t bins;      /* bins of this moment in every ray */
} rmoment_range_mask;

/* Code c of an 8- or 16-bit moment stands for c * gain + offset, except the
   threshold code (-infinity) and the no-data code (NaN). */
typedef struct rmoment_scale {
    int bin_format;          /* enum bin_format */
    uint16_t max_code;       /* largest code, stored for +infinity and above */
    uint16_t min_code;       /* smallest data code */
    double gain;             /* physical units per code step */
    double offset;           /* physical value of code 0 */
    uint16_t threshold_code; /* below threshold */
    uint16_t nodata_code;    /* no data */
    int cyclic;              /* 1 when the values wrap around */
    RAWSCAN_SCALE_BUILD_FIELDS
} rmoment_scale;

typedef struct rmoment rmoment; /* borrowed from a configuration */

/* The moment's raw type; 0 for NULL. */
RAWSCAN_API int rmoment_get_raw_type(const rmoment* m) RAWSCAN_NOEXCEPT;
/* Name and units of a custom moment (valid as long as the moment); NULL for
   a table moment or NULL. */
RAWSCAN_API const char* rmoment_get_name(const rmoment* m) RAWSCAN_NOEXCEPT;
RAWSCAN_API const char* rmoment_get_units(const rmoment* m) RAWSCAN_NOEXCEPT;
/* Copy into out and return out; NULL for NULL. */
RAWSCAN_API rmoment_scale* rmoment_get_scale(const rmoment* m, rmoment_scale* out) RAWSCAN_NOEXCEPT;
RAWSCAN_API rmoment_range_mask* rmoment_get_range_mask(const rmoment* m,
                                                       rmoment_range_mask* out) RAWSCAN_NOEXCEPT;

/* Ray configurations ------------------------------------------------------ */

typedef struct rayconf rayconf; /* see rayconf_new() */

/* A configuration with reference 1, no moments, no attributes and no
   extended ray header; NULL when memory runs out. Units: Hz, Hz, m/s, km,
   seconds, dB, dB, dB/km. */
RAWSCAN_API rayconf* rayconf_new(int pulses_per_ray, int tx_polarization, double prf, double rf_freq,
                                 double nyquist_vel, double unamb_range, double pulse_width,
                                 double radar_const, double calib_const, double gas_atten) RAWSCAN_NOEXCEPT;
/* Appends a moment of table type 1 to 31 with copies of mask and scale; the
   type's index entry names the latest moment of that type. The position
   (from 0), or -1 for another type or when memory runs out (nothing added). */
RAWSCAN_API int rayconf_add_moment(rayconf* conf, unsigned type, const rmoment_range_mask* mask,
                                   const rmoment_scale* scale) RAWSCAN_NOEXCEPT;
/* Appends an RD_CUSTOM moment of BITS_DOUBLE values (gain 1, offset 0,
   codes 0, not cyclic, no filter text, thresholds NaN) with copies of name,
   units and mask. The position, or -1 when name or units is NULL or memory
   runs out. */
RAWSCAN_API int rayconf_add_custom_moment(rayconf* conf, const char* name, const char* units,
                                          const rmoment_range_mask* mask) RAWSCAN_NOEXCEPT;
RAWSCAN_API uint64_t rayconf_get_moments_count(const rayconf* conf) RAWSCAN_NOEXCEPT;
/* Position of the moment of table type 1 to 31; -1 when there is none. */
RAWSCAN_API int rayconf_get_moment_index(const rayconf* conf, unsigned type) RAWSCAN_NOEXCEPT;
/* The moment at a position, valid until the next moment is added to conf;
   NULL for a NULL conf or a position outside the moments. */
RAWSCAN_API const rmoment* rayconf_get_moment(const rayconf* conf, int position) RAWSCAN_NOEXCEPT;
RAWSCAN_API double rayconf_get_prf(const rayconf* conf) RAWSCAN_NOEXCEPT;
RAWSCAN_API double rayconf_get_rf_freq(const rayconf* conf) RAWSCAN_NOEXCEPT;
RAWSCAN_API double rayconf_get_nyquist_vel(const rayconf* conf) RAWSCAN_NOEXCEPT;
RAWSCAN_API double rayconf_get_unamb_range(const rayconf* conf) RAWSCAN_NOEXCEPT;
RAWSCAN_API double rayconf_get_pulse_width(const rayconf* conf) RAWSCAN_NOEXCEPT;
RAWSCAN_API double rayconf_get_radar_const(const rayconf* conf) RAWSCAN_NOEXCEPT;
RAWSCAN_API double rayconf_get_calib_const(const rayconf* conf) RAWSCAN_NOEXCEPT;
RAWSCAN_API double rayconf_get_gas_atten(const rayconf* conf) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rayconf_get_pulses_per_ray(const rayconf* conf) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rayconf_get_tx_polarization(const rayconf* conf) RAWSCAN_NOEXCEPT;
/* Sets the byte size of the extended ray header the rays may carry: 0 when
   no size was set yet (the stored size is 0), else 1 and the size stays. */
RAWSCAN_API int raycon_set_rayext_size(rayconf* conf, size_t size) RAWSCAN_NOEXCEPT;
RAWSCAN_API size_t rayconf_get_rayext_size(const rayconf* conf) RAWSCAN_NOEXCEPT;
/* 1 when equal: the parameters, moment index and moment count bit for bit;
   per moment the type, name, units, range mask and scale (main build: the
   codes, gain, offset and cyclic bit for bit, the first 8 characters of the
   filter text, each threshold finite and equal in both or non-finite in
   both; librawscan_vesk: the whole scale bit for bit); then
   cfgset_compare() of the attributes (a first). Else 0. */
RAWSCAN_API int rayconf_compare(const rayconf* a, const rayconf* b) RAWSCAN_NOEXCEPT;
RAWSCAN_API dllist_node* rayconf_get_node(rayconf* conf) RAWSCAN_NOEXCEPT;
/* The configuration whose node this is. */
RAWSCAN_API rayconf* rayconf_from_node(dllist_node* node) RAWSCAN_NOEXCEPT;
/* Adds a reference and returns conf. */
RAWSCAN_API rayconf* rayconf_ref(rayconf* conf) RAWSCAN_NOEXCEPT;
/* Drops a reference; the last one releases the configuration, which must
   then be in no chain. */
RAWSCAN_API void rayconf_unref(rayconf* conf) RAWSCAN_NOEXCEPT;

/* Attributes: 0, or 1 when the name exists or memory runs out. */
RAWSCAN_API int rayconf_add_int(rayconf* conf, const char* name, int value) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rayconf_add_u64(rayconf* conf, const char* name, uint64_t value) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rayconf_add_double(rayconf* conf, const char* name, double value) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rayconf_add_string(rayconf* conf, const char* name, const char* text) RAWSCAN_NOEXCEPT;
/* As the cfgset readers; without any attribute: 0, 0, 0, 0.0 and NULL. */
RAWSCAN_API int rayconf_is_defined(const rayconf* conf, const char* name) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rayconf_get_int(const rayconf* conf, const char* name) RAWSCAN_NOEXCEPT;
RAWSCAN_API uint64_t rayconf_get_u64(const rayconf* conf, const char* name) RAWSCAN_NOEXCEPT;
RAWSCAN_API double rayconf_get_double(const rayconf* conf, const char* name) RAWSCAN_NOEXCEPT;
RAWSCAN_API char* rayconf_get_string(const rayconf* conf, const char* name, char* dst,
                                     size_t n) RAWSCAN_NOEXCEPT;

/* Rays ---------------------------------------------------------------------- */

typedef struct rray rray; /* see rray_new() */

typedef struct rray_angle {
    double start;
    double centre;
    double end;
} rray_angle;

/* Values passing in and out of a ray. A record that starts all zero is
   valid; the readers grow data with realloc() and never shrink it. The
   caller owns the record and releases data with free(). */
typedef struct radar_ray_data {
    int type;          /* enum bin_format; BITS_DOUBLE for physical values */
    void* data;        /* the values */
    uint64_t bins;     /* number of values */
    uint64_t capacity; /* bytes allocated for data */
} radar_ray_data;

/* A new ray on conf with copies of the angles (NaN for NULL) and the time
   (zero for NULL), a reference on pos (nav_index kept; -1 without pos),
   index -1 and one value buffer per moment, filled with the no-data code
   (NaN in the floating formats). Every moment must have a type and a
   storage format. NULL when conf is NULL or has no moments, or memory runs
   out. Release with rray_delete(). */
RAWSCAN_API rray* rray_new(rayconf* conf, const rray_angle* azimuth, const rray_angle* elevation,
                           const struct timeval* t, rposition* pos, int nav_index) RAWSCAN_NOEXCEPT;
/* A copy with the same configuration, angles, time, position and values,
   index -1 and no extended header; NULL for NULL or when memory runs out. */
RAWSCAN_API rray* rray_new_copy(const rray* src) RAWSCAN_NOEXCEPT;
/* Releases the ray and its references. NULL does nothing. */
RAWSCAN_API void rray_delete(rray* ray) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rray_get_index(const rray* ray) RAWSCAN_NOEXCEPT;
/* Stores and returns index. */
RAWSCAN_API int rray_set_index(rray* ray, int index) RAWSCAN_NOEXCEPT;
/* The configuration, borrowed. */
RAWSCAN_API rayconf* rray_get_config(const rray* ray) RAWSCAN_NOEXCEPT;
/* When the ray's configuration is old_conf, moves its reference to new_conf
   (which must describe the same moments) and returns new_conf; otherwise
   NULL and nothing changes. */
RAWSCAN_API rayconf* rray_swap_config(rray* ray, rayconf* new_conf, rayconf* old_conf) RAWSCAN_NOEXCEPT;
RAWSCAN_API rray_angle rray_get_azimuth(const rray* ray) RAWSCAN_NOEXCEPT;
RAWSCAN_API rray_angle rray_get_elevation(const rray* ray) RAWSCAN_NOEXCEPT;
/* Copies the time into out and returns out. */
RAWSCAN_API struct timeval* rray_get_time(const rray* ray, struct timeval* out) RAWSCAN_NOEXCEPT;
RAWSCAN_API int rray_set_time(rray* ray, const struct timeval* t) RAWSCAN_NOEXCEPT;
/* The position, borrowed, or NULL. */
RAWSCAN_API rposition* rray_get_position(const rray* ray) RAWSCAN_NOEXCEPT;
/* References pos (NULL: none, nav_index -1) and drops the old position; 0. */
RAWSCAN_API int rray_set_position(rray* ray, rposition* pos, int nav_index) RAWSCAN_NOEXCEPT;
/* Keeps a copy of the configuration's extended-header size of bytes unless
   that size is 0 or the ray has a copy already; 0. */
RAWSCAN_API int rray_add_rayext(rray* ray, const void* header) RAWSCAN_NOEXCEPT;
/* Copies the ray's extended header into dst (the configuration's size, at
   most the size of the copy) and returns dst; NULL when the size is 0, dst
   is NULL or the ray has no copy. */
RAWSCAN_API void* rray_get_rayext(const rray* ray, void* dst) RAWSCAN_NOEXCEPT;
/* Moment i as physical values (doubles; NaN no data, -infinity below
   threshold) into out, which is grown as needed; out, or NULL when i is out
   of range, the moment has no values or memory runs out (out unchanged). */
RAWSCAN_API radar_ray_data* rray_get_dat(const rray* ray, int i, radar_ray_data* out) RAWSCAN_NOEXCEPT;
/* Stores in's values, read as doubles, into moment i in its format (NaN:
   no-data code; -infinity and values below min_code: threshold code;
   +infinity and values above max_code: max_code). Bins past in's count get
   the no-data code; values past the moment's bins are not stored. 0, or 1
   when i is out of range or memory runs out. */
RAWSCAN_API int rray_set_dat(rray* ray, int i, const radar_ray_data* in) RAWSCAN_NOEXCEPT;
/* Moment i in its storage format into out (a BITS_FLOAT moment gives 0
   bins); out, or NULL as for rray_get_dat(). */
RAWSCAN_API radar_ray_data* rray_get_native(const rray* ray, int i, radar_ray_data* out) RAWSCAN_NOEXCEPT;
/* Stores values given in moment i's format (in->type must be that format);
   bins past in's count get the no-data code (NaN for BITS_DOUBLE). 0; 1 when
   i is out of range or memory runs out; -1 for a BITS_FLOAT moment. */
RAWSCAN_API int rray_set_from_native(rray* ray, int i, const radar_ray_data* in) RAWSCAN_NOEXCEPT;
/* librawscan_vesk also makes and releases value records (radar_ray_data_new,
   radar_ray_data_delete: rawscan_build.h). */

RAWSCAN_END_DECLS

#endif /* RAWSCAN_RAY_H */
