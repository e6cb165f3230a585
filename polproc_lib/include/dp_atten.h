/* Attenuation correction of one ray: from the smoothed differential phase
   and the weather flags, the two-way path-integrated attenuation (PIA, dB)
   of the horizontal and the vertical channel at every gate. Rain cells are
   the runs of flag-1 gates below the melting layer; each cell's phase
   increase dPhi becomes attenuation by one of three methods:

     0  linear     A = alpha (phi - phi_start), gate by gate
     1  ZPHI       Testud et al. (2000): the profile of Z^b shares the
                   cell's attenuation alpha dPhi / cos^2(elevation)
     2  weighted   alpha dPhi shared out in proportion to Z^b dr

   The settings carry a running estimate of the system differential phase
   from ray to ray. Arrays hold one float per gate, gate 0 nearest the
   radar, NaN for a missing value; phase in radians, Z in dBZ, range in km,
   angles in radians, heights in metres.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef POLPROC_DP_ATTEN_H
#define POLPROC_DP_ATTEN_H

#include <stdint.h>

#include "conf_par.h"
#include "polproc_export.h"

POLPROC_BEGIN_DECLS

/* Settings and estimator state; order and widths are fixed: the driver's
   record embeds this one. */
typedef struct dp_atten_config {
    float phidp_0;           /* running estimate of the system phase, radians */
    float phidp_0_min;       /* a sample must lie above this */
    float phidp_0_max;       /* and below this */
    float phidp_0_std_sq;    /* running mean square deviation of the samples, rad^2 */
    uint32_t phidp_0_gate;   /* samples after which the weight stays 1/gate */
    uint32_t phidp_0_run;    /* accepted samples since the last ray without a cell */
    uint32_t phidp_0_missed; /* rays without a cell since the last accepted sample */
    uint32_t phidp_0_count;  /* accepted samples */
    double b_exp;            /* exponent b of Z^b */
    float sys_phi_dp;        /* configured system phase, radians */
    uint32_t atten_method;   /* 0 linear, 1 ZPHI, 2 weighted; others compute nothing */
    float alpha_h;           /* dB per radian of PHIDP */
    float reserved_h1;
    float reserved_h2;
    float alpha_v; /* dB per radian of PHIDP */
    float reserved_v1;
    float reserved_v2;
    float melting_layer; /* metres, on the reference of the radar altitude */
    float reserved_m1;
    float reserved_m2;
    float phase_amb;             /* phase period, radians; written by the driver */
    int32_t report_smooth_phidp; /* written by the driver; not read here */
    int32_t debug2stderr;        /* nonzero: trace the cells on standard error */
} dp_atten_config;

/* Work area of one processing object; grows, never shrinks. */
typedef struct dp_atten {
    uint64_t capacity;
    float* height; /* gate heights, metres */
    float* work;   /* integrals of the current cell */
    float* zb_h;   /* Z^b of each channel */
    float* zb_v;
    float* atten_h; /* attenuation of each channel */
    float* atten_v;
} dp_atten;

/* A work area for count gates (0 allowed); release it with
   dp_atten_uninit(). NULL when memory runs out. */
POLPROC_API dp_atten* dp_atten_init(uint64_t count) POLPROC_NOEXCEPT;
/* NULL is ignored. */
POLPROC_API void dp_atten_uninit(dp_atten* work) POLPROC_NOEXCEPT;
/* Writes the defaults into every field but phidp_0_std_sq, phase_amb,
   report_smooth_phidp and debug2stderr. */
POLPROC_API void dp_atten_init_config(dp_atten_config* config) POLPROC_NOEXCEPT;
/* Takes one configuration item: 0 for alpha_h, alpha_v (dB per degree),
   sys_phi_dp (degrees; restarts the estimator), bright_band or
   melting_layer (metres) and b_exp; 1, nothing changed, for any other key.
   A value that does not read as a number keeps the field. */
POLPROC_API int32_t dp_atten_set_config(dp_atten_config* config, const conf_par_item* item) POLPROC_NOEXCEPT;
/* Does nothing; 1. */
POLPROC_API int32_t dp_atten_get_config(void) POLPROC_NOEXCEPT;
/* Corrects one ray of count gates. phidp (smoothed) is unfolded, bridged
   between cells and rewritten in place; flags lose their weather flag above
   the melting layer; the estimator fields of config move on. ah and av (each
   may be NULL) receive the PIA of the two channels; proc_mask may be NULL
   (every gate usable), and so may zh or zv (no reflectivity: method 2 falls
   back to linear, method 1 computes 0). Nothing is written when count is 0
   or the work area cannot grow to count gates. */
POLPROC_API void dp_atten_run(dp_atten_config* config, dp_atten* work, uint64_t count, float* phidp,
                              const int32_t* proc_mask, const float* zh, float elevation, float azimuth,
                              float altitude, const float* zv, const float* range, float* ah, float* av,
                              int32_t* flags) POLPROC_NOEXCEPT;

POLPROC_END_DECLS

#endif /* POLPROC_DP_ATTEN_H */
