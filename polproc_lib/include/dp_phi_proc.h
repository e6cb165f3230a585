/* Differential phase of one ray: unfolded and smoothed PHIDP, KDP (half the
   range derivative of the smoothed phase) and the mask of the bins whose
   KDP rests on data. Two algorithms, chosen by phidp_alg:

     "splines"  cubic smoothing splines of cos and sin of the phase angle,
                a standard pass, then an adaptive one weighted by RhoHV
                and by the slope the first pass found
     "WLSQ"     at every bin a weighted straight-line fit over a window
                of bins, the weights the taps of a Kaiser-windowed sinc,
                the phases handled as 32-bit fractions of their period

   Bins are numbered 0 .. n - 1 from the radar; ranges in km increase
   strictly; the phase and its period share one unit (radians from the
   driver); KDP comes out in phase units per km.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef POLPROC_DP_PHI_PROC_H
#define POLPROC_DP_PHI_PROC_H

#include <stdint.h>

#include "conf_par.h"
#include "polproc_export.h"

POLPROC_BEGIN_DECLS

/* Settings; order and widths are fixed: the driver's record embeds this one. */
typedef struct dp_phi_proc_config {
    int32_t phidp_alg;               /* 1: splines; 0: WLSQ */
    float standard_smoothing_factor; /* lambda of the standard spline; larger smooths less */
    float adaptive_smoothing_factor; /* scale of the adaptive spline's factor */
    float fir_width;                 /* km; WLSQ window */
    float bin_space;                 /* km; nominal bin spacing */
    float start_range_phidp;         /* km; the splines take no nearer bin */
    float snr_phidp;                 /* dB; good-run threshold */
    float disp_phidp;                /* 0 to 1; phase coherence of a good bin */
    float rhohv_phidp;               /* RhoHV that keeps a good run open */
    int32_t mgood_phidp;             /* good bins that open a run; coherence window */
    int32_t mbad_phidp;              /* weak bins that close a run */
    int32_t debug2stderr;            /* written by the driver; not read here */
} dp_phi_proc_config;

/* The low-pass filter of WLSQ: order + 1 taps summing to 1; order is even. */
typedef struct dp_phi_filter {
    float* taps;
    uint64_t order;
} dp_phi_filter;

/* Work state of one processing object: arrays of capacity bins, reused from
   ray to ray, and the filter designed at the first growth. Created by
   dp_phi_proc_init, released by dp_phi_proc_uninit; the fields are the
   library's to write. */
typedef struct dp_phi_proc {
    uint64_t capacity;
    int32_t* good;    /* good-bin mask of the splines; fit mask of WLSQ */
    double* dcos;     /* range derivative of the smoothed cosine */
    double* dsin;     /* range derivative of the smoothed sine */
    double* cosine;   /* cosine of the phase angle; then its adaptive smoothing */
    double* sine;     /* sine of the phase angle; then its adaptive smoothing */
    double* smooth1;  /* cosine after the standard pass; then the data weights */
    double* smooth2;  /* sine after the standard pass; then the slope; then the penalties */
    double* h;        /* bin spacings */
    double* rh;       /* their reciprocals */
    double* interval; /* interval terms of the adaptive system */
    double* delta;    /* divided differences of the data */
    double* e;        /* capacity + 1 second differences of the solution */
    int32_t* pivots;  /* of the band solver */
    double* work;     /* 7 x capacity band matrix given to the solver */
    double* q1;       /* the three entries of each column of Q */
    double* q2;
    double* q3;
    double* p0; /* diagonal and off-diagonals of Q'Q */
    double* p1;
    double* p2;
    double* prepared; /* 7 x capacity band matrix as built */
    double* solution; /* right-hand side, then the solution */
    uint64_t filter_count;
    dp_phi_filter* filters;
    uint32_t* codes;    /* WLSQ phases as fractions of the period */
    double* coherence;  /* phase coherence of the splines' good-run scan */
    uint16_t random[3]; /* generator of the angles of missing phases */
} dp_phi_proc;

/* Builds the spacings of n bins (n >= 2) at positions t into state, which
   must hold n bins. Does nothing when n < 2 or an argument is NULL. */
POLPROC_API void pre_cs_spline(dp_phi_proc* state, int32_t n, const float* t) POLPROC_NOEXCEPT;
/* Builds the standard smoothing system of factor lambda from the spacings
   pre_cs_spline stored for the same n; t is not read. */
POLPROC_API void set_stdcs_spline(dp_phi_proc* state, int32_t n, const float* t,
                                  double lambda) POLPROC_NOEXCEPT;
/* The spline algorithm on n bins (state holding n): phase phi of period
   period, ranges t, SNR and RhoHV in; smoothed phase phi_s (folded into one
   period between good bins), KDP and the good mask out. -1 when a solve
   failed (phase and KDP then NaN); any other value otherwise. The angles of
   missing phases come from the state's own generator, started afresh with
   a fixed seed on every call: a ray always gives the same result. */
POLPROC_API int32_t __spline_proc(const dp_phi_proc_config* config, dp_phi_proc* state, uint64_t n,
                                  const float* t, const float* snr, const float* rhohv, float period,
                                  const float* phi, float* phi_s, float* kdp, int32_t* good) POLPROC_NOEXCEPT;

/* Writes the defaults into every field but disp_phidp and debug2stderr. */
POLPROC_API void dp_phi_proc_init_config(dp_phi_proc_config* config) POLPROC_NOEXCEPT;
/* Takes one configuration item: 0 when its key is a phase key (a value that
   does not read as a number leaves the field as it was), 1 for any other
   key. phidp_alg is 1 for "splines" or "SPLINES" only. */
POLPROC_API int32_t dp_phi_proc_set_config(dp_phi_proc_config* config,
                                           const conf_par_item* item) POLPROC_NOEXCEPT;
/* Does nothing; 1. */
POLPROC_API int32_t dp_phi_proc_get_config(void) POLPROC_NOEXCEPT;
/* A new state grown to bins (0: grown at the first run); release it with
   dp_phi_proc_uninit(). The filter is designed from config at the first
   growth to a positive size. NULL when memory runs out or, for bins > 0,
   when fir_width or bin_space is not positive. */
POLPROC_API dp_phi_proc* dp_phi_proc_init(const dp_phi_proc_config* config, uint64_t bins) POLPROC_NOEXCEPT;
/* Releases the state and all it holds; NULL is ignored. */
POLPROC_API void dp_phi_proc_uninit(dp_phi_proc* state) POLPROC_NOEXCEPT;
/* Processes one ray of n bins: ranges t (km), processing mask (WLSQ only;
   NULL: every bin valid), SNR (dB) and RhoHV (splines only), the period of
   the phase and the system phase phi_0 (where WLSQ starts unfolding), the
   measured phase phi; writes the smoothed and unfolded phase, KDP and the
   KDP mask. n <= 1 writes nothing; so does a state that cannot grow to n.
   A period that is not a positive finite number gives NaN phases, KDP 0
   and an empty mask. */
POLPROC_API void dp_phi_proc_run(const dp_phi_proc_config* config, dp_phi_proc* state, uint64_t n,
                                 const float* t, const int32_t* proc_mask, const float* snr, float period,
                                 float phi_0, const float* rhohv, const float* phi, float* phi_s,
                                 float* phi_u, float* kdp, int32_t* kdp_mask) POLPROC_NOEXCEPT;

POLPROC_END_DECLS

#endif /* POLPROC_DP_PHI_PROC_H */
