/* Gate masks of one dual-pol ray: the processing mask (usable gates) and
   the weather flags of a three-state scan along the ray (0 none, 1 weather
   entered over the long window, 2 held over the short window). Arrays hold
   one element per gate, gate 0 nearest the radar; NaN is a missing value.
   The caller owns every array; nothing is allocated or kept.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef POLPROC_DP_MASK_H
#define POLPROC_DP_MASK_H

#include <stdint.h>

#include "conf_par.h"
#include "polproc_export.h"

POLPROC_BEGIN_DECLS

/* Order and widths are fixed: the driver's record embeds this one. */
typedef struct dp_mask_config {
    int32_t long_gate;       /* L: long window, and qualifying gates to enter flag 1 */
    int32_t short_gate;      /* S: short window, and failing gates that end a run */
    float recovery_range;    /* km; nearer gates are not usable */
    float snr_lim;           /* dB; lowest SNR of a usable gate */
    float rhohv_lim;         /* lowest RhoHV of a usable gate */
    float rhohv_enter_r;     /* long-window mean RhoHV above this enters flag 1 */
    float rhohv_exit_r;      /* long-window mean RhoHV below this fails a flag-1 gate */
    float phidp_std_enter_r; /* radians; long-window texture below this enters flag 1 */
    float phidp_std_exit_r;  /* radians; long-window texture above this fails a flag-1 gate */
    float snr_exit_h;        /* dB; short-window mean SNR must reach this for flag 2 */
    float rhohv_exit_h;      /* short-window mean RhoHV must exceed this for flag 2 */
    float phidp_std_exit_h;  /* radians; short-window texture must be below this for flag 2 */
    int32_t debug2stderr;    /* written by the driver; not read here */
} dp_mask_config;

/* Writes the defaults into every field but snr_exit_h and debug2stderr. */
POLPROC_API void dp_mask_init_config(dp_mask_config* config) POLPROC_NOEXCEPT;
/* Takes one configuration item: 0 when its key is a mask key (a value that
   does not read as a number leaves the field as it was), 1 for any other
   key. The three texture thresholds are given in degrees and held in
   radians. Numbers are read in the "C" locale. */
POLPROC_API int32_t dp_mask_set_config(dp_mask_config* config, const conf_par_item* item) POLPROC_NOEXCEPT;
/* Does nothing; 1. */
POLPROC_API int32_t dp_mask_get_config(void) POLPROC_NOEXCEPT;
/* proc_mask[i] = 0 when valid[i] is 0, range[i] < recovery_range,
   rhohv[i] < rhohv_lim or snr_db[i] < snr_lim; else 1. A NULL array drops
   its test; a NaN never fails one. */
POLPROC_API void dp_mask_get_proc_mask(const dp_mask_config* config, int32_t* proc_mask, const int32_t* valid,
                                       const float* range, const float* snr_db, const float* rhohv,
                                       uint64_t count) POLPROC_NOEXCEPT;
/* Writes the weather flags 0, 1 or 2 of count gates. proc_mask and range
   are required; phidp_unfolded, phidp_smoothed (radians), rhohv and
   snr_linear (a power ratio) may be NULL, which makes their window values
   NaN (a NULL phidp_smoothed: texture about the window mean). phidp_0 and
   alpha_h are not used. */
POLPROC_API void dp_mask_get_weather_mask(const dp_mask_config* config, const int32_t* proc_mask,
                                          const float* phidp_unfolded, const float* phidp_smoothed,
                                          const float* rhohv, const float* snr_linear, float phidp_0,
                                          float alpha_h, const float* range, int32_t* flags,
                                          uint64_t count) POLPROC_NOEXCEPT;

POLPROC_END_DECLS

#endif /* POLPROC_DP_MASK_H */
