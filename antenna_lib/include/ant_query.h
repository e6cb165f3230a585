/* The read side of the antenna segment: command and status words, setup
   facts, positions and ship motion through the rings, time, ages and the
   state text, RST mode, diagnostics, the network host table, the chat
   FIFO, extended ray headers, and a software model of one axis. Every
   function assumes a successful AntPowerUpMain in the process; all but the
   quiet ones add 1 to the segment's activity counter.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef ANTENNA_ANT_QUERY_H
#define ANTENNA_ANT_QUERY_H

#include <stdint.h>

#include "ant_global.h"

ANTENNA_BEGIN_DECLS

/* A position point of rt_position: azimuth, elevation (degrees), their
   velocities (degrees per second), a second azimuth and elevation. */
typedef struct ant_position_point {
    double values[6];
} ant_position_point;
/* A ship-motion point of rt_ship: pitch, pitch rate, roll, roll rate,
   heading, heading rate, latitude, longitude, altitude, three velocities. */
typedef struct ant_ship_point {
    double values[12];
} ant_ship_point;

typedef struct ant_axis_model {
    uint32_t ipos; /* Bin4; the upper 16 bits are the Bin2 position */
    int32_t ivel;  /* Bin4 per second */
    uint8_t imode; /* 0 stop, 1 velocity, 2 position */
    uint8_t llimits;
    uint8_t lelevation;
    uint8_t ldeadband;
    uint16_t ispare;
    uint16_t ipos_cmd; /* Bin2 */
    int16_t ivel_cmd;  /* Bin2 per second */
    int16_t ivel_max;
    uint16_t ilimit_low;
    uint16_t ilimit_high;
} ant_axis_model;

ANTENNA_API uint32_t iant_cmd(void) ANTENNA_NOEXCEPT;
ANTENNA_API uint32_t iant_cmd_mask(void) ANTENNA_NOEXCEPT;
ANTENNA_API uint32_t iant_stat(void) ANTENNA_NOEXCEPT;
ANTENNA_API uint32_t iant_stat_mask(void) ANTENNA_NOEXCEPT;
ANTENNA_API uint32_t iant_stat_critical(void) ANTENNA_NOEXCEPT;
ANTENNA_API int16_t iant_polar(uint8_t* bit) ANTENNA_NOEXCEPT;
ANTENNA_API int16_t iant_polar_cmd(void) ANTENNA_NOEXCEPT;
ANTENNA_API int16_t iant_pwbw(void) ANTENNA_NOEXCEPT;
ANTENNA_API int16_t iant_pw_prf_cmd(float* pw, float* prf) ANTENNA_NOEXCEPT;
ANTENNA_API int32_t iant_siggen(void) ANTENNA_NOEXCEPT;
ANTENNA_API int32_t iant_siggen_freq(void) ANTENNA_NOEXCEPT;
ANTENNA_API int32_t iant_siggen_cmd(void) ANTENNA_NOEXCEPT;
ANTENNA_API uint16_t AntGetInuFaults(void) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_siggen_limits(int32_t limits[2]) ANTENNA_NOEXCEPT;
ANTENNA_API int32_t ant_get_nst_timeout(void) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_nst_cmd(char names[4][4], uint32_t* flags) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_pids(int32_t rcv[2], int32_t xmt[2], int32_t* log) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_activity(int32_t* a, int32_t* b, int32_t* c, int32_t* d) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_activity2(int32_t* a, int32_t* b, int32_t* c, int32_t* d) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_ddqz(uint32_t record[18]) ANTENNA_NOEXCEPT;

ANTENNA_API float fant_ground_height(void) ANTENNA_NOEXCEPT;
ANTENNA_API int lant_moving_platform(void) ANTENNA_NOEXCEPT;
ANTENNA_API int lAntControllingHost(void) ANTENNA_NOEXCEPT;
ANTENNA_API uint32_t AntGetScanGeometry(void) ANTENNA_NOEXCEPT;
ANTENNA_API int lAntLibShutDown(void) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_az_limits(float vel[2]) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_el_limits(float vel[2], float el[2], uint8_t* full) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_pedestal_off(float off[3]) ANTENNA_NOEXCEPT;

ANTENNA_API void ant_get_az_cmd(int16_t* mode, uint16_t* pos, float* vel) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_el_cmd(int16_t* mode, uint16_t* pos, float* vel) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_rstmode_cmd(char* text, int size, int32_t* index) ANTENNA_NOEXCEPT;

/* Ring look-ups at btime t (moved back to the newest point's time when more
   than 1000 ms after it): the rtvecLookupPoint status. */
ANTENNA_API int ant_get_rtpedx(double values[6], uint32_t t) ANTENNA_NOEXCEPT;
ANTENNA_API int ant_get_rtship(double values[12], uint32_t t) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_azel_pos_btime(uint16_t* az, uint16_t* el, uint32_t t) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_azel_pos(uint16_t* az, uint16_t* el) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_azel_vel_btime(float* azv, float* elv, uint32_t t) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_azel_vel(float* azv, float* elv) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_azel_err(int16_t* az, int16_t* el) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_inu_pos(double pos[3]) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_inu_vel(float vel[3]) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_pedestal_vel(double vel[3], const ant_ship_point* ship) ANTENNA_NOEXCEPT;

/* ytime, the zone name (8 bytes), the age of the pedestal time, the
   offset and the status. */
ANTENNA_API void ant_get_time(ymds_time* time, char zone[8], int32_t* age, int32_t* offset,
                              int16_t* status) ANTENNA_NOEXCEPT;
ANTENNA_API int lant_okay_to_set_time(void) ANTENNA_NOEXCEPT;
ANTENNA_API int lokay_to_set_time_int(const ant_global* segment) ANTENNA_NOEXCEPT;
ANTENNA_API int32_t lant_set_time_wait(int32_t* wait) ANTENNA_NOEXCEPT;

ANTENNA_API uint32_t AntGetAges(uint32_t* pkt, uint32_t* pos, uint32_t* ship) ANTENNA_NOEXCEPT;
ANTENNA_API uint32_t iAntAgeSummary(void) ANTENNA_NOEXCEPT;
/* A 16-byte text and its severity: 0 no antenna, 1 fine, 2 dead or
   critical shutdown, 3 shutdown. */
ANTENNA_API int AntGetStateString(char text[16]) ANTENNA_NOEXCEPT;
ANTENNA_API const char* AntGetDdqzModeString(int16_t mode) ANTENNA_NOEXCEPT;

ANTENNA_API void ant_get_rstmode(char* text, int size, int32_t* index) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_diagnostic(char* text, int size, int32_t* length) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_get_odiagnostic(char* text, int size, int32_t* length) ANTENNA_NOEXCEPT;

ANTENNA_API void AntGetNetActivity(ant_net_host* hosts, int n) ANTENNA_NOEXCEPT;
ANTENNA_API void AntRegisterNetHost(uint32_t host) ANTENNA_NOEXCEPT;
ANTENNA_API void AntPruneNetHost(uint32_t now) ANTENNA_NOEXCEPT;

ANTENNA_API int iant_get_chat(void) ANTENNA_NOEXCEPT;
ANTENNA_API void AntSetChatDestination(int32_t destination) ANTENNA_NOEXCEPT;

ANTENNA_API int32_t AntGetXhSize(void) ANTENNA_NOEXCEPT;
/* min(size, 16) bytes of the plug-in name; no NUL is added. */
ANTENNA_API void AntGetXhName(char* text, int size) ANTENNA_NOEXCEPT;
/* The extended ray header from xh_data + ixh_offset through the setup's
   plug-in; -1 without a plug-in or with an offset outside 0..1023. */
ANTENNA_API int AntGetXhData(void* header) ANTENNA_NOEXCEPT;

ANTENNA_API void antAxisModelUpdate(ant_axis_model* model, float dt) ANTENNA_NOEXCEPT;

ANTENNA_END_DECLS

#endif /* ANTENNA_ANT_QUERY_H */
