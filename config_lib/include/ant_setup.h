/* The antenna setup ant_manual_setup ("setup_ant.conf"). The antenna
   library keeps a byte-for-byte copy of it in a shared segment that
   processes outside the suite map too, so its layout (1224 bytes, natural
   alignment, the spare bytes carried by no item) is fixed.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_ANT_SETUP_H
#define CONFIG_LIB_ANT_SETUP_H

#include <stdint.h>

#include "config_lib_export.h"
#include "message_codes.h"

CONFIG_LIB_BEGIN_DECLS

/* One control bit of the radar control processor. */
typedef struct dqz_bit_def {
    uint8_t lenabled;      /* the bit is in use */
    uint8_t lhigh;         /* active when 1 */
    uint8_t linitial_high; /* starts at 1 */
    uint8_t ispare;
} dqz_bit_def;

/* One status bit of the radar control processor. */
typedef struct dqz_status_def {
    uint8_t lenabled;  /* the bit is watched */
    uint8_t lhigh;     /* the condition holds when the bit is 1 */
    uint8_t lCritical; /* the condition is critical */
    uint8_t ispare;
} dqz_status_def;

typedef struct ant_manual_setup {
    char sVersion[8];
    uint8_t lAntAvailable;
    uint8_t iInterfaceType; /* 0 serial, 1 simulator, 2 remote driver over TCP, 3 network records */
    uint8_t lControllingHost;
    uint8_t lLogToFile;
    uint8_t lLogPacketsAnt;
    uint8_t lLogPacketsBITE;
    uint8_t lLogPacketsTime;
    uint8_t lLogPacketsErr;
    uint8_t lLogDataAnt;
    uint8_t lLogDataINU;
    uint8_t ispare1[6];
    uint32_t iAntExportPortNum;
    char sAntExportHost[40];
    uint8_t bExtendedCntPackets;
    uint8_t bMovingPlatform;
    uint32_t iScanGeometry;
    uint8_t bElevationFull;
    int16_t ielmin;  /* 16-bit binary angle */
    uint16_t ielmax; /* 16-bit binary angle */
    float fazvelmax; /* degrees per second */
    float felvelmax;
    uint32_t ilat; /* 32-bit binary angles */
    uint32_t ilon;
    int16_t ignd_hgt; /* metres */
    int16_t irad_hgt;
    uint16_t icontrol_format;
    uint16_t istatus_format;
    uint32_t itoggle_time;
    float fRadiateTogglePeriod;
    int32_t inu_height_offset;   /* hundredths of a metre */
    int32_t iplatform_offset[3]; /* hundredths of a metre */
    float fnoise_toggle_time;
    int32_t isiggen_max;
    int32_t isiggen_min;
    float fsiggen_warmup;
    float fsiggen_settle;
    uint32_t iazmode_initial;
    uint32_t ielmode_initial;
    uint16_t iazpos_initial;
    uint16_t ielpos_initial;
    float fazv_initial;
    float felv_initial;
    int32_t isiggen_value_initial;
    int16_t ipri_antrcv;
    int16_t ipri_antxmt;
    uint16_t icontrol2_format;
    uint16_t istatus2_format;
    char schannel1[360];
    char schannel2[360];
    char sNetInterface1[16];
    int32_t iBaudRate1;
    int32_t iBaudRate2;
    int32_t antlib_port_number;
    uint8_t iParity1;
    uint8_t iParity2;
    uint16_t iNetDelayMs;
    uint8_t lStartSimulator;
    uint8_t lUseTimeStamp;
    uint8_t iAngleSource; /* 0 receive daemons, 1 control processor client, 2 signal processor client */
    uint8_t iInuSource;
    dqz_bit_def cont_servo_power;
    dqz_bit_def cont_tr_power;
    dqz_bit_def cont_radiate;
    dqz_bit_def cont_reset;
    dqz_bit_def cont_noise;
    dqz_bit_def cont_siggen;
    dqz_bit_def cont_sigcw;
    dqz_bit_def cont_pwbw;
    dqz_bit_def cont_pw_unset;
    dqz_bit_def cont_polar;
    dqz_bit_def cont_nst;
    dqz_status_def status_low_airflow;
    dqz_status_def status_low_wgp;
    dqz_status_def status_interlock_open;
    dqz_status_def status_standby;
    dqz_status_def status_radiate;
    dqz_status_def status_mag_current;
    dqz_status_def status_local;
    dqz_status_def status_trlocal;
    dqz_status_def status_shutdown;
    dqz_status_def status_tr_power;
    dqz_status_def status_servo_power;
    dqz_status_def status_siggen;
    dqz_status_def status_sigcw;
    dqz_status_def status_pwbw;
    dqz_status_def status_polar;
    dqz_status_def status_sigfault;
    dqz_status_def status_calib_az;
    dqz_status_def status_calib_el;
    char sreport_mode[8][16];
    char sreport_sites[4][4];
    float freport_mode_delay;
    uint16_t iDeadModeReq;
    uint8_t lTimePacketUtc;
    uint8_t ispare2;
    char sCustomRayHeader[16]; /* extended-ray-header plug-in; empty: none */
} ant_manual_setup;

/* Clears the record, then lim_loadFile("setup_ant.conf", ...): every item's
   default, then the file's lines over them. */
CONFIG_LIB_API message_code ant_load_setup(ant_manual_setup* setup) CONFIG_LIB_NOEXCEPT;

/* Saves a copy with sVersion "10.1" to "setup_ant.conf"; the caller's
   record is not changed. */
CONFIG_LIB_API message_code ant_save_setup(const ant_manual_setup* setup) CONFIG_LIB_NOEXCEPT;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_ANT_SETUP_H */
