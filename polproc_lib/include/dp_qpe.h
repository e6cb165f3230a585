/* Rain rates of one gate from the reflectivity factor Z (linear, mm^6 m^-3),
   KDP and ZDR (a linear ratio). A rain-rate set holds one equation per rain
   type, read from a configuration section; a rain-type classifier picks the
   type of each gate:

     classifier = CLASS_NSSL2005
     class = 0
     equation = R(Z,ZDR)        R = A Z^B / (a + b (ZDR - 1)^c), ZDR > 1
     A = 0.017                  R = A Z^B / a otherwise
     ...
     [CLASS_NSSL2005]
     R0 = 6                     R = A Z^B: type 0 up to R0, 2 above R1, else 1

   Forms: "R(Z)" A Z^B; "R(Z,ZDR)"; "R(KDP,ZDR)" as R(Z,ZDR) with KDP;
   "R(KDP)" A KDP^B. "Azr" and "Bzr" give A and B from Z = Azr R^Bzr; the
   last pair read by each Z form is kept for the whole process. Inputs are
   numbered 0 Z, 1 KDP, 2 ZDR everywhere. All rate arithmetic is single
   precision; numbers are read in the "C" locale.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef POLPROC_DP_QPE_H
#define POLPROC_DP_QPE_H

#include <stdint.h>

#include "conf_par.h"
#include "polproc_export.h"

POLPROC_BEGIN_DECLS

/* The equation of one rain type; empty (no equation) while rate is NULL. */
typedef struct dp_qpe_eq {
    float (*rate)(const float* inputs, const struct dp_qpe_eq* eq); /* inputs: z, kdp, zdr */
    void (*needs)(int32_t* mask);                                   /* sets the entries it reads */
    void (*parse)(struct dp_qpe_eq* eq, const conf_par_item* item); /* takes its coefficient keys */
    float A, B, a, b, c;
} dp_qpe_eq;

/* A rain-rate set; created by dp_qpe_init, released by dp_qpe_uninit. */
typedef struct dp_qpe {
    int32_t use_zc;          /* 1: Z input is the corrected reflectivity */
    int32_t use_t;           /* 1: Z input is the total-power reflectivity */
    int32_t use_zdrc;        /* 1: ZDR input is the corrected ZDR */
    int32_t allow_zr_change; /* 1: dp_qpe_adj_zr may set the Z-R coefficients */
    char* classifier;        /* last "classifier" value, or NULL */
    uint64_t count;          /* rain types */
    dp_qpe_eq* eqs;          /* equations of rain types 0 .. count - 1 */
} dp_qpe;

/* A rain-type classifier; created by dp_qpe_class_init. */
typedef struct dp_qpe_class {
    int32_t (*rule)(const struct dp_qpe_class* params, float z);
    int32_t inputs[4]; /* inputs the rule reads; entry 0 the reflectivity */
    float A, B, R0, R1;
} dp_qpe_class;

/* Default sections "R(Z)" (Z = 200 R^1.6) and "R(KDP)" (R = 33.33 KDP^0.8695),
   five items each: classifier, class, equation, A, B. */
POLPROC_API extern conf_par_item __r_z_defaults[5];
POLPROC_API extern conf_par_item __r_kdp_defaults[5];

/* Appends copies of both default sections to the parser's items. */
POLPROC_API void dp_qpe_set_defaults(conf_par* parser) POLPROC_NOEXCEPT;
/* Reads a rain-rate set from the items of section (NULL: every section).
   NULL when memory runs out, when the last rain type selected has no
   equation, or when a "class" value lies outside 0..255 or does not read
   as a number before any rain type is selected. Release with
   dp_qpe_uninit(); the set does not refer to the parser. */
POLPROC_API dp_qpe* dp_qpe_init(conf_par* parser, const char* section) POLPROC_NOEXCEPT;
/* NULL is ignored. */
POLPROC_API void dp_qpe_uninit(dp_qpe* set) POLPROC_NOEXCEPT;
/* The classifier name of the set, or NULL; owned by the set. */
POLPROC_API const char* dp_qpe_get_classifier(const dp_qpe* set) POLPROC_NOEXCEPT;
/* Sets to 1 the mask entries of the inputs that the equations read (never
   clears one); 0, or 1 without writing when entries < 3. */
POLPROC_API int32_t dp_qpe_get_mask(const dp_qpe* set, int32_t* mask, uint64_t entries) POLPROC_NOEXCEPT;
POLPROC_API int32_t dp_qpe_need_zc(const dp_qpe* set) POLPROC_NOEXCEPT;
POLPROC_API int32_t dp_qpe_need_zt(const dp_qpe* set) POLPROC_NOEXCEPT;
POLPROC_API int32_t dp_qpe_need_zdrc(const dp_qpe* set) POLPROC_NOEXCEPT;
POLPROC_API int32_t dp_qpe_is_zr_adj(const dp_qpe* set) POLPROC_NOEXCEPT;
/* When allowed, makes A and B the multiplier and exponent of every Z-based
   equation; 0 when at least one changed, else 1. */
POLPROC_API int32_t dp_qpe_adj_zr(dp_qpe* set, double A, double B) POLPROC_NOEXCEPT;
/* A and B of a set of one Z-based equation, and 0; else 1, nothing written. */
POLPROC_API int32_t dp_qpe_get_zr(const dp_qpe* set, double* A, double* B) POLPROC_NOEXCEPT;
/* The rate of the rain type's equation; 0 for a type out of range or empty. */
POLPROC_API float dp_qpe_get_r(const dp_qpe* set, int32_t rain_type, float z, float kdp,
                               float zdr) POLPROC_NOEXCEPT;

/* "CLASS_NONE" (always type 0) or "CLASS_NSSL2005" (its parameters from the
   parser's section of that name); NULL for any other name, a NULL parser
   with "CLASS_NSSL2005", or when memory runs out. Release with
   dp_qpe_class_uninit(). */
POLPROC_API dp_qpe_class* dp_qpe_class_init(conf_par* parser, const char* name) POLPROC_NOEXCEPT;
/* NULL is ignored. */
POLPROC_API void dp_qpe_class_uninit(dp_qpe_class* classifier) POLPROC_NOEXCEPT;
POLPROC_API int32_t dp_qpe_class_get_type(const dp_qpe_class* classifier, float z) POLPROC_NOEXCEPT;
/* Sets mask[i] (four entries) to 1 for every input the rule reads. */
POLPROC_API void dp_qpe_class_get_input_mask(const dp_qpe_class* classifier, int32_t* mask) POLPROC_NOEXCEPT;

POLPROC_END_DECLS

#endif /* POLPROC_DP_QPE_H */
