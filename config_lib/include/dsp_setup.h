/* The signal-processor manual setup dsp_manual_setup ("setup_dsp.conf")
   and its older 400-byte layout dsp_manual_setup722, which binary product
   and ingest structures embed.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_DSP_SETUP_H
#define CONFIG_LIB_DSP_SETUP_H

#include <stdint.h>

#include "config_lib_export.h"
#include "message_codes.h"

CONFIG_LIB_BEGIN_DECLS

/* Losses of one polarisation, tenths of a dB. */
typedef struct dsp_losses_setup {
    int16_t iXmtLossSingle; /* this channel alone transmits */
    int16_t iXmtLossHAndV;  /* both channels transmit */
    int16_t iRcvLoss;
    int16_t iTestLoss;
} dsp_losses_setup;

/* One custom trigger sequence. */
typedef struct customTrig {
    int32_t iNumPeriods; /* periods in use */
    int32_t iPeriods[64];
} customTrig;

typedef struct dsp_manual_setup {
    char sVersion[8];
    uint8_t ldsp_available;
    uint8_t itype; /* 7 QSM7, 8 QSM8, 9 QSM9 */
    uint8_t lCheckByteOrder;
    uint8_t interface; /* 2 SCSI generic, 3 driver device, 4 TCP */
    char sdevice[40];  /* device path, or the host for TCP */
    uint32_t iPortNumber;
    int16_t isync_fuzz; /* 16-bit binary angle */
    int16_t iwidcnt;
    int16_t ipwidths[4]; /* hundredths of a microsecond */
    uint16_t ipwbits[4];
    int32_t iwavelength; /* hundredths of a centimetre */
    int32_t idspprf;
    int32_t iminprf[4];
    int32_t imaxprf[4];
    int32_t inoiseprf;
    int32_t iPwRadiateOffWait;
    int32_t ipw_wait;
    int16_t ihorizwidth; /* hundredths of a degree */
    int16_t ivertwidth;
    int32_t iantgain; /* tenths of a dB */
    float fNoiseSourceENR;
    dsp_losses_setup Horiz;
    dsp_losses_setup Vert;
    int16_t idspagcode;
    int16_t idspdualdelay;
    int16_t ildr_bias;
    int16_t izdr_bias; /* sixteenths of a dB */
    uint8_t iXmtTubeType;
    uint8_t lXmtPhaseControl;
    uint8_t lPolarAvailable;
    uint8_t iSinglePolarization;
    int32_t iPolarRadiateOffWait;
    int32_t iMaxPolarWait;
    char strid[40];
    uint8_t lDualReceiver;
    uint8_t lPhidpAvailable;
    uint8_t lRhohvAvailable;
    uint8_t lPelvAvailable;
    uint8_t lSqiAvailable;
    uint8_t lSnrAvailable;
    uint8_t lLdrAvailable;
    uint8_t lPhiAvailable;
    uint8_t lRhoAvailable;
    uint8_t lXmtHorizontalOnly;
    uint8_t lXmtVerticalOnly;
    uint8_t lXmtAlternating;
    uint8_t lXmtSimultaneous;
    uint8_t iCalSignalType;
    int32_t itpower[4];           /* watts */
    int32_t iRangeMaskSpacing[4]; /* centimetres */
    uint8_t iwindow;
    uint8_t linvert_velocities;
    uint8_t ldigital_gain;
    uint8_t iDataWidths; /* 1 only 8-bit moments, 2 also 16-bit */
    int32_t iaqclock;    /* Hz */
    uint32_t iGasAtten;  /* hundred-thousandths of a dB per km */
    struct customTrig customTrig[4];
    char sUserPModeNames[4][16];
    uint32_t lSimClutterWidNorm;
    float fSimClutterWidth;
    int16_t iburst_power_diff; /* hundredths of a dB */
    uint8_t ldual_transmit;
    uint8_t ltest_signal_gen_cont;
    uint8_t lfreq_cont_avail;
    uint8_t llevel_cont_avail;
    int16_t ihoriz_test_signal_level;
    int16_t ivert_test_signal_level;
    int32_t itpower_v[4];
    int16_t iburst_pwr_calib_h[4];
    int16_t iburst_pwr_calib_v[4];
    int16_t idigital_filter_loss_calib[4];
    float fnoise_equivalent_bandwidth[4];
    float fsignal_generator_min;
    float fsignal_generator_max;
    float finitial_signal_generator_frequency;
    int16_t isignal_generator_frequency_resolution;
} dsp_manual_setup;

/* The older layout: 400 bytes, numbers in host byte order. */
typedef struct dsp_manual_setup722 {
    uint8_t ldsp_available; /* 0 */
    uint8_t itype;
    int16_t iwidcnt;
    int16_t ipwidths[4]; /* 4 */
    uint16_t ipwbits[4]; /* 12 */
    int32_t iwavelength; /* 20 */
    int16_t isync_fuzz;  /* 24 */
    uint8_t interface;
    uint8_t lCheckByteOrder;
    int32_t idspprf;    /* 28 */
    int32_t iminprf[4]; /* 32 */
    int32_t imaxprf[4]; /* 48 */
    int32_t inoiseprf;  /* 64 */
    int32_t ipw_wait;   /* 68 */
    int16_t ihorizwidth;
    int16_t ivertwidth;
    int16_t iantgain; /* 76 */
    int16_t itrloss;
    int16_t irecloss;
    int16_t itestloss;
    uint8_t ispare84[2]; /* 84 */
    int16_t idspagcode;
    int16_t idspdualdelay;
    int16_t ispare90; /* 90: not converted */
    uint8_t lPolarAvailable;
    uint8_t lPolSimultaneous;
    char strid[40];    /* 94 */
    int16_t izdr_bias; /* 134 */
    int32_t itpower[4];
    int32_t imask_res; /* 152 */
    uint8_t iwindow;
    uint8_t linvert_velocities;
    uint8_t ldigital_gain;
    uint8_t iDataWidths;
    int32_t iaqclock; /* 160 */
    char sdevice[40]; /* 164 */
    uint8_t lPhidpAvailable;
    uint8_t lRhohvAvailable;
    uint8_t lSqiAvailable;
    uint8_t ispare207;
    char sVersion[8];   /* 208 */
    uint32_t iGasAtten; /* 216 */
    uint8_t ispare220[180];
} dsp_manual_setup722;

/* Saves a copy with sVersion "10.1" to "setup_dsp.conf"; the caller's
   record is not changed. (The signal-processor library loads the file
   itself with lim_loadFile and setup_limits.) */
CONFIG_LIB_API message_code dsp_save_setup(const dsp_manual_setup* setup) CONFIG_LIB_NOEXCEPT;

/* The current record from the older layout: every field that layout lacks
   is zero; iDataWidths is held to at most 2. */
CONFIG_LIB_API void dspManualSetup_from_legacy(dsp_manual_setup* setup,
                                               const dsp_manual_setup722* legacy) CONFIG_LIB_NOEXCEPT;

/* The older layout from the current record; its spare bytes are zero. */
CONFIG_LIB_API void dspManualSetup_to_legacy(dsp_manual_setup722* legacy,
                                             const dsp_manual_setup* setup) CONFIG_LIB_NOEXCEPT;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_DSP_SETUP_H */
