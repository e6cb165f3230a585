/* The processor-independent vocabulary of the signal-processor library:
   the data-type mask, the processor context, the GPARM reply block and the
   queries that say what a processor of a given type can do. None of these
   functions performs I/O or reports a message; arguments out of range are
   handled by the rules written beside each one.
   Processor types: 5 QSM6, 6 QSM6_2, 7 QSM7, 8 QSM8, 9 QSM9.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef DSP_LIB_H
#define DSP_LIB_H

#include <stdint.h>

#include "dsp_export.h"

DSP_BEGIN_DECLS

#define DSP_FACILITY 0x650000u /* the message codes of this library */

#define DSP_TYPE_QSM6   5
#define DSP_TYPE_QSM6_2 6
#define DSP_TYPE_QSM7   7
#define DSP_TYPE_QSM8   8
#define DSP_TYPE_QSM9   9

/* Binds the common text domain (under ZARN_ROOT when set) and registers the
   translator of facility 0x65: 0, or -1 when the facility has one. */
DSP_API int dsp_lib_nls_init(void) DSP_NOEXCEPT;

/* A set of data-type codes 0-159: word 0 holds codes 0-31 (bit n = code
   n), words 2-5 codes 32-159 (code c is bit c mod 32 of word c / 32 + 1).
   Word 1 is no part of the set: no mask operation reads or writes it, only
   the functions that fill a whole mask zero it. */
typedef struct dsp_data_mask {
    uint32_t word[6];
} dsp_data_mask;

/* The per-process processor context (92 bytes), filled at open and all
   zero before open and after close. */
typedef struct dsp_info {
    int32_t iDspType;        /* 5-9 */
    int32_t iIoInterface;    /* 2 SCSI generic, 3 driver device, 4 TCP */
    int32_t iDspFd;          /* the open device or socket */
    int32_t iPwRadOffWaitMs; /* radiate held off around a pulse-width change; 0 or less: not dropped */
    int32_t iPwWaitMs;       /* wait after a pulse-width change */
    int32_t iOpenFlags;      /* bit 0 open, bit 1 open for I/O */
    int32_t iMaskSpacing[4]; /* range-mask spacing per pulse width, 1e-5 km */
    int32_t iAqClock;        /* acquisition clock */
    dsp_data_mask AvailMask; /* the data types the processor can produce */
    int32_t iCapFlags;       /* bit 0 dual receiver, bit 2 phase class 1, bit 3 programmable phase,
                                bits 4-7 user modes 1-4 defined */
    int32_t iPwCount;        /* number of pulse widths */
    int32_t iPwidths[4];     /* pulse widths, 1/100 microsecond */
} dsp_info;

/* The processor's general-parameter reply: 64 16-bit words in the order
   the processor sends them (word n at byte 2n). Words of this library's
   rules: 0 revision (major version), 5 noise level, 6 and 7 DC levels,
   25 pulse width and hybrid pulse, 31 noise slope, 48 noise standard
   deviations, 49 noise correction, 51 minor version and power class,
   58 bit 9 DC levels in packed I/Q form. */
typedef struct gparm {
    uint16_t word[64];
} gparm;

/* The process's context and its last GPARM reply. */
DSP_API extern dsp_info dsp_c;
DSP_API extern gparm gparm_c;

/* Masks. Codes are taken as unsigned 8-bit values (256 + c acts as c);
   codes 160-255 are outside the set: tests give 0, set and clear ignore
   them. The pairwise operations work on words 0 and 2-5; b is read only. */
DSP_API int lDspMaskTest(const dsp_data_mask* mask, int code) DSP_NOEXCEPT;
DSP_API void DspMaskSet(dsp_data_mask* mask, int code) DSP_NOEXCEPT;
DSP_API void DspMaskClear(dsp_data_mask* mask, int code) DSP_NOEXCEPT;
DSP_API void DspMaskClearAll(dsp_data_mask* mask) DSP_NOEXCEPT; /* word 1 unchanged */
DSP_API void DspMaskAnd(dsp_data_mask* a, const dsp_data_mask* b) DSP_NOEXCEPT;
DSP_API void DspMaskOr(dsp_data_mask* a, const dsp_data_mask* b) DSP_NOEXCEPT;
DSP_API void DspMaskAndNot(dsp_data_mask* a, const dsp_data_mask* b) DSP_NOEXCEPT;
DSP_API int lDspMaskEmpty(const dsp_data_mask* mask) DSP_NOEXCEPT;
DSP_API int lDspMaskEqual(const dsp_data_mask* a, const dsp_data_mask* b) DSP_NOEXCEPT;
/* All six words zeroed, then the 28 codes of the 8-bit (16-bit) types. */
DSP_API void Dsp1ByteMask(dsp_data_mask* mask) DSP_NOEXCEPT;
DSP_API void Dsp2ByteMask(dsp_data_mask* mask) DSP_NOEXCEPT;
/* The context's AvailMask, all six words. */
DSP_API void dsp_data_set(const dsp_info* info, dsp_data_mask* mask) DSP_NOEXCEPT;
/* The types a task may request in a major mode (0 PPP) and polarization
   (0 H, 1 V, 2 alternating, 3 H+V); low byte of each. */
DSP_API void DspDataMaskFromMode(const dsp_info* info, dsp_data_mask* mask, int mode,
                                 int polarization) DSP_NOEXCEPT;

/* Versions: (major, minor) of a GPARM block from words 0 and 51; the
   comparisons give 1 (first higher), -1 (lower) or 0. */
DSP_API int dsp_cmp_version(const gparm* block, int major, int minor) DSP_NOEXCEPT;
DSP_API int dsp_cmp_versions(int major1, int minor1, int major2, int minor2) DSP_NOEXCEPT;
/* "8.05" gives 8 and 5; missing pieces give 0; both 0 first. */
DSP_API void dsp_parse_version(const char* text, int* major, int* minor) DSP_NOEXCEPT;

/* Processor queries. */
DSP_API int idsp_type(const dsp_info* info) DSP_NOEXCEPT;
DSP_API int idsp_interface(const dsp_info* info) DSP_NOEXCEPT;
DSP_API int idsp_struct_size(void) DSP_NOEXCEPT;
DSP_API int idsp_bin_max(const dsp_info* info) DSP_NOEXCEPT;
DSP_API int idsp_fill_cnt(const dsp_info* info) DSP_NOEXCEPT;
DSP_API int idsp_filter_max(void) DSP_NOEXCEPT;
DSP_API int idsp_mask_size(void) DSP_NOEXCEPT;
DSP_API int idsp_maxSampleSize(const dsp_info* info) DSP_NOEXCEPT;
DSP_API int idsp_maxSpectrumSize(const dsp_info* info) DSP_NOEXCEPT;
DSP_API int idsp_windowTypeMask(const dsp_info* info) DSP_NOEXCEPT;
DSP_API int ldsp_trueSpectralLevels(const dsp_info* info) DSP_NOEXCEPT;
DSP_API int lDspHasTsOpts(const dsp_info* info) DSP_NOEXCEPT;
DSP_API int ldsp_has_log_filter(const dsp_info* info) DSP_NOEXCEPT;
DSP_API int ldsp_has_agc(const dsp_info* info) DSP_NOEXCEPT;
DSP_API int ldsp_has_log_rcv(const dsp_info* info) DSP_NOEXCEPT;
DSP_API int lDspHasAFC(const dsp_info* info) DSP_NOEXCEPT;
/* True when every set bit of the header-configuration word is supported. */
DSP_API int lDspHasHeaderCfg(const dsp_info* info, int flags) DSP_NOEXCEPT;
/* 0 fixed phase only, 1 phase class 1, 2 programmable phase. */
DSP_API int iDspXmtPhaseChoices(const dsp_info* info) DSP_NOEXCEPT;
/* The supported major modes as bits numbered like DspStringFromPMode. */
DSP_API void DspqueryFormats(const dsp_info* info, uint32_t* out) DSP_NOEXCEPT;
DSP_API int is_dsp_using_hybrid_pulse(const dsp_info* info, const gparm* block) DSP_NOEXCEPT;
/* The open flags' bit 1. */
DSP_API int lDspOpenForIo(const dsp_info* info) DSP_NOEXCEPT;

/* Pulse widths: microseconds as floats, 1/100 microsecond as integers.
   The index searches pick the nearest width, the lowest index on a tie. */
DSP_API int iDspPwCount(const dsp_info* info) DSP_NOEXCEPT;
DSP_API int iDspPwIndexFromfPwidth(const dsp_info* info, float width) DSP_NOEXCEPT;
DSP_API int iDspPwIndexFromPwidth(const dsp_info* info, int hundredths) DSP_NOEXCEPT;
DSP_API float fDspPwidthFromIndex(const dsp_info* info, int index) DSP_NOEXCEPT;

/* Trigger timing; the trigger input counts in 1/6 microsecond and periods
   are 16-bit (the low 16 bits of the argument). */
DSP_API float fdsp_trig_in_res(void) DSP_NOEXCEPT;
DSP_API float fdsp_trig_out_res(void) DSP_NOEXCEPT;
DSP_API float fdsp_trig_wave_res(const dsp_info* info) DSP_NOEXCEPT;
DSP_API int idsp_prt(const dsp_info* info, int period) DSP_NOEXCEPT;        /* -1 for 0, else 1-65535 Hz */
DSP_API int iDspPrtInFromPrf(const dsp_info* info, float prf) DSP_NOEXCEPT; /* -1 unless prf > 0 */
DSP_API float fDspPrfFromPrtIn(const dsp_info* info, int period) DSP_NOEXCEPT;
/* km per range-mask bit of a pulse width (4 or more, unsigned, means 0). */
DSP_API float fdsp_mask_res(const dsp_info* info, int pw) DSP_NOEXCEPT;
/* km available for noise sampling at a PRF. */
DSP_API float fdsp_noise_range(const dsp_info* info, float prf) DSP_NOEXCEPT;

/* Noise and levels. raw skips the noise correction; second selects the
   second receiver channel. */
DSP_API float fqsm7_power_max(const gparm* block) DSP_NOEXCEPT;
DSP_API double fdsptype_noise_power(int type, int raw, const gparm* block) DSP_NOEXCEPT;
DSP_API double fdsp_noise_power(const dsp_info* info, int raw, const gparm* block) DSP_NOEXCEPT;
DSP_API float fDspNoiseStd(const dsp_info* info, int second, const gparm* block) DSP_NOEXCEPT;
DSP_API float fGetNoiseLevelDC(const gparm* block, int second) DSP_NOEXCEPT;

/* Ray-header layout: the byte offset of the item of bit `field` (1, 2, 4,
   ... 1024) in a header built with the configuration word flags; field 0
   gives the header size, any other field 0. Item sizes by bit: 8, 2, 2, 2,
   128, 2, 6, 2, 4, 2, 28. */
DSP_API int iDspHeaderCfgLoc(int field, int flags) DSP_NOEXCEPT;
DSP_API int iDspHeaderCfgSize(int flags) DSP_NOEXCEPT;

/* Gas attenuation in dB/km and its 16-bit code: codes up to 9999 are
   1e-5 steps, from 10000 on 0.1 + 1e-4 steps. A value of 5.6535 or more,
   or not a number, gives 0xFFFF returned as -1 (keep the low 16 bits). */
DSP_API float fGasAttenFromCode16(int code) DSP_NOEXCEPT;
DSP_API int iCode16FromFGasAtten(float x) DSP_NOEXCEPT;

DSP_END_DECLS

#endif /* DSP_LIB_H */
