/* The signal processor's parameter records as setup items: operating
   parameters opprm, the physical target simulator, batch mode and one
   spectral filter. No file is fixed for them; a program passes dsp_limits
   to the engine's load and save functions with the record's name.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_DSP_PARAM_SETUP_H
#define CONFIG_LIB_DSP_PARAM_SETUP_H

#include <stdint.h>

#include "config_lib_export.h"
#include "dsp_params.h"
#include "message_codes.h"

CONFIG_LIB_BEGIN_DECLS

typedef struct dspPhysTargSim {
    uint8_t iFlags;
    uint16_t iStartKM10; /* 0.1 km */
    uint16_t iLengthKM10;
    int16_t iPowerDB10; /* 0.1 dB */
    int16_t iPowerSpanDB10;
    int16_t iDopplerHZ;
    int16_t iDopplerSpanHZ;
} dspPhysTargSim;

/* The first 29 words of the processor's operating-parameter block. */
typedef struct opprm {
    uint16_t isamp;
    uint16_t iflags;
    int16_t iz_slope;
    int16_t izns_thr;
    int16_t iccr_thr;
    uint16_t isqi_thr;
    int16_t isig_thr;
    int16_t iz_calib;
    uint16_t flg_agc;
    uint16_t filter;
    uint16_t dbt_tcf; /* threshold-control masks */
    uint16_t dbz_tcf;
    uint16_t vel_tcf;
    uint16_t wid_tcf;
    uint16_t iAzOffset;
    uint16_t iElOffset;
    uint16_t gas_atten;
    uint16_t zdr_tcf;
    int16_t zdr_offset;
    uint16_t wavelength;
    int16_t ldr_offset;
    uint16_t ibin_smooth;
    uint16_t iPtCltDetect;
    uint16_t iPtCltCensor;
    uint16_t iMismatchTSIgnore;
    uint16_t iFlagsTS;
    uint16_t iCltSigPacks[2];
    int16_t iMeltHgtMeters;
} opprm;

/* dspBatchSetup and dspSpecFilt are the base library's records, the ones
   its processor-word coders fill. */

/* lim_toplevel over dsp_limits_kernel: structure names "dspPhysTargSim",
   "opprm", "dspBatchSetup" and "dspSpecFilt". */
CONFIG_LIB_API message_code dsp_limits(const char* structName, void* record, uint32_t op,
                                       void* io) CONFIG_LIB_NOEXCEPT;

/* The kernel itself (any prefix). A direct call with LIM_ZERO clears the
   first byte of every item; other codes above 11 do nothing. */
CONFIG_LIB_API message_code dsp_limits_kernel(const char* structName, void* record, int op,
                                              const char* prefix, void* io) CONFIG_LIB_NOEXCEPT;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_DSP_PARAM_SETUP_H */
