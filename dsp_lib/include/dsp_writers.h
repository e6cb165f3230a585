/* The writer commands of burst-pulse tuning, calibration, clutter and
   spectral filters, the melting layer, transmitter channels, point
   clutter, ray-header configuration, I/Q selection, terminal characters,
   the LED and noise measurement. Only libdsp-zarn has these functions.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef DSP_WRITERS_H
#define DSP_WRITERS_H

#include <stdint.h>

#include "dsp_export.h"
#include "dsp_lib.h"
#include "message_codes.h"

DSP_BEGIN_DECLS

struct dspSpecFilt; /* the spectral-filter record */

#define DSP_FILT3D_MAX_BYTES 8168
#define DSP_FILT_WORDS       3072

/* A 3-D clutter filter: its byte count (negative: parameters only), four
   parameters and the filter bytes. */
typedef struct dsp_filt3d {
    int32_t iCount;
    uint16_t iParams[4];
    uint8_t iBytes[DSP_FILT3D_MAX_BYTES];
} dsp_filt3d;

/* The melting-layer command's definition: scan type, rows r, columns k,
   bytes per cell m, two more fields, the bin step, one more field and the
   grid flag (not 0: the processor keeps its grid). */
typedef struct dsp_ml_def {
    int16_t iScanType;
    uint16_t iRows;
    uint16_t iColumns;
    uint16_t iCellBytes;
    int16_t iReserved;
    int16_t iFirstBinM;
    int32_t iBinStepCM;
    int16_t iNinth;
    int16_t iGridFlag;
} dsp_ml_def;

/* The largest melting-layer grid sent, in bytes, unless ZARN_DSP_ML_MAX_BYTES
   says otherwise; a larger one is refused with DSP_LIB_MSG_IMPOSSIBLE_MIX. */
#define DSP_ML_MAX_BYTES_DEFAULT (16 * 1024 * 1024)

DSP_API int lDspCanAdjustBPFreq(dsp_info* info) DSP_NOEXCEPT;
DSP_API int lDspCanAdjustBPTime(dsp_info* info) DSP_NOEXCEPT;
DSP_API int lDspCanHuntBP(dsp_info* info) DSP_NOEXCEPT;

DSP_API message_code dspw_afclevel(dsp_info* info, int16_t level) DSP_NOEXCEPT;
DSP_API message_code dspw_afcmfclevel(dsp_info* info, uint8_t flag, int16_t level) DSP_NOEXCEPT;
DSP_API message_code dspw_trigslew(dsp_info* info, float slew) DSP_NOEXCEPT;
DSP_API message_code dspw_bphunt(dsp_info* info, uint8_t flag) DSP_NOEXCEPT;
DSP_API message_code dspw_cal(dsp_info* info, float slope, float zcal, float zdr_offset, float ldr_offset,
                              float gas_atten, float burst_power_dbm) DSP_NOEXCEPT;
DSP_API message_code dspw_ttychar(dsp_info* info, int character) DSP_NOEXCEPT;
DSP_API message_code dspw_plotmonitor(dsp_info* info, int16_t flag) DSP_NOEXCEPT;
DSP_API message_code dspw_filt(dsp_info* info, const uint16_t* table) DSP_NOEXCEPT;
DSP_API message_code dspw_filt3D(dsp_info* info, uint32_t index, const dsp_filt3d* definition) DSP_NOEXCEPT;
DSP_API message_code dspw_ML(dsp_info* info, const void* mapped_grid, const char* grid_path, int ignored1,
                             int ignored2, const dsp_ml_def* definition, const uint16_t* angles1,
                             const uint16_t* angles2) DSP_NOEXCEPT;
DSP_API message_code dspw_filterSpecs(dsp_info* info, uint16_t word,
                                      const struct dspSpecFilt* filter) DSP_NOEXCEPT;
DSP_API message_code dspw_burstPulseOpts(dsp_info* info, uint16_t word) DSP_NOEXCEPT;
DSP_API message_code dspw_setTXChannelAll(dsp_info* info, uint8_t mask, int enable, uint8_t mode, int flagA,
                                          int flagB, float frequency, float second, float power,
                                          int flagC) DSP_NOEXCEPT;
DSP_API message_code dspw_setTXChannelMode(dsp_info* info, int enable, uint8_t mode) DSP_NOEXCEPT;
DSP_API message_code dspw_setTXChannelPower(dsp_info* info, int enable, float power) DSP_NOEXCEPT;
DSP_API message_code dspw_setTXChannelFreq(dsp_info* info, int enable, float frequency) DSP_NOEXCEPT;
DSP_API message_code dspw_pointClutter(dsp_info* info, int flags, int a, float b) DSP_NOEXCEPT;
DSP_API message_code dspw_header_cfg(dsp_info* info, uint32_t configuration) DSP_NOEXCEPT;
/* Each mask may be NULL (0). */
DSP_API message_code dspw_uiqBits(dsp_info* info, const uint64_t* mask1, const uint64_t* mask2,
                                  const uint64_t* mask3) DSP_NOEXCEPT;
DSP_API message_code dspw_led(dsp_info* info, int16_t flag) DSP_NOEXCEPT;
/* A negative sample count and a PRF of 0 leave the processor's own. */
DSP_API message_code dspw_noise_sample(dsp_info* info, int16_t samples, uint16_t prf) DSP_NOEXCEPT;
DSP_API message_code DspWriteNoiseValues(dsp_info* info, int16_t samples, uint16_t prf, uint16_t v0,
                                         uint16_t v1, uint16_t v2, uint16_t v3) DSP_NOEXCEPT;
/* n entries (at least 1) of the three arrays. */
DSP_API message_code DspWriteNoiseHybrid(dsp_info* info, int16_t samples, uint16_t prf, int n,
                                         const uint16_t* a1, const uint16_t* a2, const uint16_t* a3,
                                         uint16_t value) DSP_NOEXCEPT;
DSP_API message_code DspSetDefaultNoise(dsp_info* info) DSP_NOEXCEPT;

/* Options, PRF, pulse, thresholds and tables. */

/* The per-type threshold definition: two words sent as they are, then five
   values (1/16, 1/16, 1/256 low byte, 1/16, 1/256 high byte). */
typedef struct dsp_thresh_def {
    uint16_t iWords[2];
    float fValues[5];
} dsp_thresh_def;

DSP_API message_code dspw_options(dsp_info* info, uint16_t mode, uint16_t samples, uint16_t flags, uint8_t d,
                                  uint8_t e, int16_t unfold, uint8_t f, int16_t g) DSP_NOEXCEPT;
DSP_API message_code dspw_specOpts(dsp_info* info, uint8_t flag, uint8_t* effect) DSP_NOEXCEPT;
DSP_API message_code dspw_tsOpts(dsp_info* info, uint16_t word) DSP_NOEXCEPT;
DSP_API message_code dspw_playbackTSOpts(dsp_info* info, uint16_t word) DSP_NOEXCEPT;
DSP_API message_code dspw_meteorParams(dsp_info* info, uint16_t word) DSP_NOEXCEPT;
DSP_API message_code dspw_polarization(dsp_info* info, int16_t polarization) DSP_NOEXCEPT;
/* v: four values, or NULL for none. */
DSP_API message_code dspw_LOGModifiers(dsp_info* info, const float* v) DSP_NOEXCEPT;
DSP_API message_code dspw_thresh(dsp_info* info, uint16_t m1, uint16_t m2, uint16_t m3, uint16_t m4,
                                 uint16_t m5, float t1, float t2, float t3, float t4) DSP_NOEXCEPT;
DSP_API message_code dspw_pat(dsp_info* info, const uint16_t* words) DSP_NOEXCEPT; /* 16 words */
DSP_API message_code dspw_prf(dsp_info* info, int16_t index, float prf) DSP_NOEXCEPT;
DSP_API message_code dspw_prfSect(dsp_info* info, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e,
                                  float prf) DSP_NOEXCEPT;
DSP_API message_code dspw_proc(dsp_info* info, uint16_t a, const dsp_data_mask* mask, uint8_t b,
                               int c) DSP_NOEXCEPT;
DSP_API message_code dspw_proc_ts_details(dsp_info* info, const dsp_data_mask* mask, uint8_t a, int b, int c,
                                          int d) DSP_NOEXCEPT;
/* table may be NULL. */
DSP_API message_code dspw_phaseSeq(dsp_info* info, int16_t type, int n, const uint16_t* table) DSP_NOEXCEPT;
DSP_API message_code dspw_pwinfo(dsp_info* info, const uint16_t* bits, const uint16_t* maxprf) DSP_NOEXCEPT;
DSP_API message_code DspWritePwInfo(dsp_info* info) DSP_NOEXCEPT;
DSP_API message_code dspw_range_mask(dsp_info* info, const uint16_t* mask, uint8_t b) DSP_NOEXCEPT;
DSP_API message_code dspw_reset(dsp_info* info, int16_t full, int16_t a, int16_t b) DSP_NOEXCEPT;
DSP_API message_code dspw_syn_mode(dsp_info* info, int16_t mode, int flags) DSP_NOEXCEPT;
DSP_API message_code dspw_syn_table_(dsp_info* info, const uint16_t* table, int16_t n,
                                     uint16_t value) DSP_NOEXCEPT;
DSP_API message_code dspw_thresh_types(dsp_info* info, const dsp_data_mask* mask,
                                       const dsp_thresh_def* definition) DSP_NOEXCEPT;
DSP_API message_code DspWriteIntFilter(dsp_info* info, uint8_t a, float x, float y) DSP_NOEXCEPT;
/* buffer: 2049 words. */
DSP_API message_code load_dsp_trig(dsp_info* info, const float table_a[4][6], const float table_b[4][6],
                                   const float values[4], int16_t* count, int16_t* buffer) DSP_NOEXCEPT;
DSP_API message_code DspWriteTaskId(dsp_info* info, const char* name, uint16_t a, uint16_t b,
                                    uint8_t c) DSP_NOEXCEPT;
DSP_API int iDspPipelineDepth(dsp_info* info) DSP_NOEXCEPT;

DSP_END_DECLS

#endif /* DSP_WRITERS_H */
