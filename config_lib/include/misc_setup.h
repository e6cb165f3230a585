/* The miscellaneous setup misc_setup ("setup_misc.conf") and the system
   setup container zarn_setup, which holds it with the protect, device, site
   and input setups, each kept in a file of its own.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_MISC_SETUP_H
#define CONFIG_LIB_MISC_SETUP_H

#include <stdint.h>

#include "config_lib_export.h"
#include "device_setup.h"
#include "message_codes.h"
#include "site_setup.h"

CONFIG_LIB_BEGIN_DECLS

typedef struct misc_setup {
    char sVersion[8];
    int32_t ikbytes_ingest;
    int16_t ikept_ingest_percent;
    int16_t ikept_product_percent;
    int32_t ifkbytes_product;
    int32_t itrunc;
    int16_t ingest_data_mode;
    int16_t iext_header;
    float relspeedup;
    double fzr_const; /* Z = a R^b: a */
    double fzr_exp;   /* b */
    uint32_t iprod_cache_size;
    uint8_t lStatusEachTask;
    uint8_t lRecordGmt;
    int16_t iant_coast_secs;
    int32_t iMaxWarnDiff;
    int32_t iMaxTrackDiff;
    int32_t iMaxDefaultDiff;
    int32_t iNetworkSendTimeout;
    uint16_t imax_send_queue;
    int16_t irad_warm_time;
    uint8_t lsay_text_product;
    uint8_t lsay_mode_change;
    uint8_t lsay_fatal_errors;
    uint8_t lsay_bite_faults;
    float faz_ok_vel;
    float fel_ok_vel;
    float faz_morbid_speed;
    float fel_morbid_speed;
    uint8_t lAllowRapidScan;
    uint16_t iRapidScanOverShoot; /* 16-bit binary angle */
    float fRapidScanAcc;
    uint32_t istatus_product_gen;
    uint32_t istatus_product_timeout;
    uint32_t ifkbytes_product_raw;
    uint16_t ikept_product_raw_percent;
    uint8_t lIngestAnglesEdged;
    uint8_t lIngestContinuousOutput;
    uint8_t lpw_advance_change;
    uint8_t lIngestTimeSourceQsm8;
    uint8_t lnoise_enabled;
    uint8_t lnoise_at_pw_change;
    int16_t inoise_az;
    int16_t inoise_el;
    int16_t inoise_time;
    int16_t iNoiseRetrys;
    int16_t iNoiseRetryWait;
    int16_t irad_off_time;
    int16_t iMinVerticalGradient;
    int16_t iLowVerticalGradient;
    float fMeltingThickness;
    float fMeltingIntensity;
    float fWindSpeed;
    float fWindDirection;
    uint16_t icentroid_label;
    uint16_t iaz_sweep_wait;
    uint16_t iel_sweep_wait;
    uint16_t istatus_product_quota;
    int16_t iaz_ok_err; /* 16-bit binary angles */
    int16_t iel_ok_err;
    uint8_t lcon_clockwise;
    int8_t isyn_mode;
    int8_t iIngestAngleSource;
    uint8_t lWindSpeedValid;
    uint8_t lauto_time_set;
    uint8_t lBeamBlockReingest; /* also read under the older name lClutMapReingest */
    int16_t ipri_ingest;
    int16_t ipri_ingfio;
    int16_t ipri_product;
    int16_t ipri_reingest;
    int16_t ipri_network;
    int16_t ipri_output;
    int16_t ipri_archive;
    int16_t ipri_server;
    int16_t ipri_watchdog;
    uint16_t ldqz_mode_control;
    uint8_t iprod_priorities[40];
    uint16_t lrestart_fatal;
    uint16_t luse_partial_ingest;
    uint16_t lr2_processing;
    int16_t ircv_beep_time;
    uint8_t bEnableWebDisplayOptions;
    uint8_t lprod_alt_pol;
    uint8_t iIngestActPsv;
    int16_t ipri_input;
    uint32_t imax_archive_products;
    uint32_t imax_disk_products;
    uint32_t imax_disk_product_cfg_names;
    float fcmap_dbzover;
    uint16_t icmap_eltol; /* 16-bit binary angle */
    uint8_t lcmap_usevel;
    uint8_t lclutter_map_reingest;
    uint8_t lAttnReingest;
    float fAttnConstant;
    float fAttnExponent;
    float fAttnMaxZ;
    float fAttnMaxCorrection;
    float fIngSimClutterStrength;
    int16_t ingsim_lat; /* 16-bit binary angles */
    int16_t ingsim_lon;
    int16_t ingsim_timeoffset;
    uint8_t ingsim_flags;
    int8_t ingsim_u0;
    int8_t ingsim_v0;
    uint8_t ingsim_wamp;
    uint8_t ingsim_whgt;
    uint8_t ingsim_def;
    uint16_t iNetworkWait;
    uint16_t lsocket_mode_control;
    float fvvpunf_maxsep_km;
    uint16_t ivvpunf_maxage_sec;
    uint8_t lvvpunf_reingest;
    uint8_t lMeltHeightValid;
    float ffallspd_vtz_coef[2];
    float ffallspd_vtz_exp[2];
    int8_t ifallspd_melts[12]; /* hundreds of metres, entry 0 January */
    uint8_t lfallspd_reingest;
    uint8_t lApplyGradient;
    uint8_t lIngestResetsDsp;
    uint8_t lIngestResetsDqz;
    int32_t iMaxFcastDiff;
    int16_t iReferenceHeight;
    uint16_t iRainGageWait;
    uint8_t iWindowAlertStyle;
    uint8_t lWindowAlertOnFault;
    uint8_t iWindowFaultScheme;
    uint8_t lWindowAlertOnStale;
    uint16_t iWindowStaleTime;
    char sPassiveSiteCode[4];
    uint8_t iPassiveType;
    uint8_t lPassiveTrigRate;
    uint8_t lTargetDetReingest;
    uint8_t lStatusModeChange;
    char sStatusSiteCode[4];
    uint8_t lLabelBottomSline;
    uint8_t lLabelBottomTdwr;
    uint8_t lLabelBottomTrack;
    uint8_t lLabelBottomWarn;
    uint8_t bLabelBottomCatch;
    float fAzVelocityTolerance;
    float fElVelocityTolerance;
    uint16_t iProductBusyTime;
    uint8_t lPelvaneReingest;
    uint8_t lZcDpAttnReingest;
    float fVcStorm_maxsep_km;
    uint16_t iVcStorm_maxage_sec;
    uint8_t lVcStormRelativeReingest;
} misc_setup;

typedef struct zarn_setup {
    misc_setup misc;       /* "setup_misc.conf" */
    protect_setup protect; /* "setup_protect.conf" */
    device_setup device;   /* "setup_device.conf" */
    site_setup Site;       /* "setup_site.conf" */
    input_setup Input;     /* "setup_input.conf" */
} zarn_setup;

/* Clears the container, stores every default, then loads the five members
   from their files in ZARN_CONFIG (misc, protect, device, Site, Input),
   each whatever happened to the others. Returns 1, or the code of the last
   member whose load failed. */
CONFIG_LIB_API message_code zarnload(zarn_setup* setup) CONFIG_LIB_NOEXCEPT;

/* Writes the five members to their files, each from a copy whose version
   text is "10.1" (protect has none); every file is tried. Returns 1, or
   the code of the last save that failed. The caller's record is not
   changed. */
CONFIG_LIB_API message_code zarnsave(const zarn_setup* setup) CONFIG_LIB_NOEXCEPT;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_MISC_SETUP_H */
