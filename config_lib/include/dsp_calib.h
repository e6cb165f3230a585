/* The calibration records of the signal processor: the reflectivity
   calibration dsp_refl_cal ("zcalib.conf") with its nested records, and the
   gain and AGC calibrations. Each is a structure name of setup_limits, as
   are the time records ymds_time and full_time_spec of the base library.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_DSP_CALIB_H
#define CONFIG_LIB_DSP_CALIB_H

#include <stdint.h>

#include "config_lib_export.h"
#include "message_codes.h"
#include "ymds_time.h"

CONFIG_LIB_BEGIN_DECLS

/* The calibration of one polarisation at one pulse width. */
typedef struct dsp_cal_pw {
    float fQsm7Slope;
    float fZCal;
    float fstd_dev;
    float fNoiseLevel;
    float fi0;
    ymds_time time;
    uint32_t iflag;
    ymds_time SiggenTime;
    char sSiggenId[40];
    float fMaximumLevelIf;
    float fTransmitPowerW;
    float fBurstPulsePowerdBm;
    float fRadarConstantdB;
    float fDynamicLimitsSiggen[2];
    float fDynamicLimitsIf[2];
    float fNoiseEquivBandwidth;
} dsp_cal_pw;

typedef struct dsp_cal_polar {
    dsp_cal_pw PW[4]; /* by pulse width */
} dsp_cal_polar;

typedef struct dsp_cal {
    dsp_cal_polar Horiz;
    dsp_cal_polar Vert;
} dsp_cal;

typedef struct dsp_refl_cal {
    char sVersion[8];
    ymds_time CurrentSiggenTime;
    char sCurrentSiggenId[40];
    dsp_cal Reference;
    dsp_cal Stored;
} dsp_refl_cal;

typedef struct dsp_gain_cal {
    float fanalog_curve[101];
    float fdigital_nominal_gain[64];
    float fdigital_actual_gain[64];
    uint16_t idigital_flags[64];
} dsp_gain_cal;

typedef struct dsp_agc_cal {
    uint16_t iagctable[256];
    float fsaturation;
    float fmargin;
    float fiagc_hi;
    float fiagc_goal;
    float fiagc_low;
} dsp_agc_cal;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_DSP_CALIB_H */
