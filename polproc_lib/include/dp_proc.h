/* The dual-pol ray processing driver: one call per ray gives the
   signal-to-noise ratio, the processing mask, the unfolded and smoothed
   PHIDP with KDP, the weather flags and the attenuation of both channels,
   and copies what the caller asks for into its arrays. One configuration
   file sets it up:

     phidp_alg = splines      phase settings (dp_phi_proc.h)
     alpha_h = 0.0157         attenuation settings (dp_atten.h)
     report_smooth_phidp = yes
     [beta]                   a named section, read with the lines before any
     phidp_output_scale = 57.29578

   Booleans are true only for "1", "true", "TRUE", "yes" and "YES". Arrays
   hold one element per bin, bin 0 nearest the radar, NaN for a missing
   value; phase in radians, KDP in radians per km, range in km, angles in
   radians, altitude in metres.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef POLPROC_DP_PROC_H
#define POLPROC_DP_PROC_H

#include <stdint.h>

#include "conf_par.h"
#include "dp_atten.h"
#include "dp_mask.h"
#include "dp_phi_proc.h"
#include "polproc_export.h"

POLPROC_BEGIN_DECLS

/* The caller's record; order and widths are fixed, hosts use the fields. */
typedef struct dp_proc_config {
    float snr_offset_a; /* subtracted from Zh when the SNR is derived */
    float snr_offset_b;
    double phase_amb;   /* radians over which the measured PHIDP wraps */
    float azimuth;      /* of the ray, radians */
    float elevation;    /* of the ray, radians */
    float altitude;     /* of the antenna, metres */
    uint32_t dump_rays; /* write every ray to a dump file */
    uint32_t report_phidp;
    uint32_t report_kdp;
    uint32_t nothresh_phidp_kdp;  /* keep PHIDP and KDP where the measured phase is missing */
    uint32_t report_smooth_phidp; /* PHIDP output smoothed, else unfolded */
    float phidp_output_scale;     /* factor of the PHIDP output */
    uint32_t report_masks;        /* weather flags also without attenuation */
    uint32_t report_proc_mask;    /* mask output: the processing mask */
    uint32_t report_kdp_mask;     /* mask output: the KDP mask */
    uint32_t phase_amb_is_pi;
    uint32_t force_conf_melting_layer;
    uint32_t debug2stderr; /* trace of the attenuation on standard error */
    dp_mask_config mask_config;
    dp_phi_proc_config phi_config;
    dp_atten_config atten_config; /* also the running system-phase estimate */
} dp_proc_config;

/* Working object of one stream of rays; its buffers only grow. */
typedef struct dp_proc {
    uint64_t capacity;
    dp_atten* atten;
    dp_phi_proc* phi;
    float* snr_db;
    float* snr_linear;
    float* phidp_unfolded;
    float* phidp_smoothed;
    float* kdp;
    float* range;
    int32_t* proc_mask;
    int32_t* kdp_mask;
    int32_t* flags;
} dp_proc;

/* Zeroes the record, sets phidp_output_scale to 1 and the defaults of the
   three settings records. */
POLPROC_API void dp_proc_init_config(dp_proc_config* config) POLPROC_NOEXCEPT;
/* Takes one item: 0 when the driver or one of the settings records takes
   its key, 1 otherwise. Every call copies phase_amb into the attenuation
   settings. */
POLPROC_API int32_t dp_proc_set_config(dp_proc_config* config, const conf_par_item* item) POLPROC_NOEXCEPT;
/* Does nothing; 1. */
POLPROC_API int32_t dp_proc_get_config(void) POLPROC_NOEXCEPT;
/* Applies the items before the file's first section and those of section
   (NULL: only those before the first section), in file order; a header
   with an empty name counts as no section. A missing or unreadable file applies
   nothing. Ends the process with status 1 when no parser can be made. */
POLPROC_API void dp_proc_configure(dp_proc_config* config, const char* path,
                                   const char* section) POLPROC_NOEXCEPT;
/* A working object for bins (0 allowed); release it with dp_proc_uninit().
   NULL when memory runs out or the phase settings give no filter. Resets
   the ray dumps when dump_rays is set. */
POLPROC_API dp_proc* dp_proc_init(const dp_proc_config* config, uint64_t bins) POLPROC_NOEXCEPT;
/* NULL is ignored. */
POLPROC_API void dp_proc_uninit(dp_proc* proc) POLPROC_NOEXCEPT;
/* Processes one ray of count bins. valid (NULL: all), zv, snr_db (NULL:
   derived from zh), range (NULL: 0, bin_space, ...) and every output may be
   NULL; phidp and rhohv are required. The attenuation runs when ah and av
   are both given. Fewer than 2 bins, or buffers that cannot grow, write
   nothing. */
POLPROC_API void dp_proc_run(dp_proc_config* config, dp_proc* proc, uint64_t count, const int32_t* valid,
                             const float* zh, const float* zv, const float* phidp, const float* rhohv,
                             const float* snr_db, const float* range, float* ah, float* av, float* phidp_out,
                             float* kdp_out, int32_t* mask_out) POLPROC_NOEXCEPT;

POLPROC_END_DECLS

#endif /* POLPROC_DP_PROC_H */
