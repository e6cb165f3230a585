/* The simulated pedestal: the segment "zarn_antsim" (20,804 bytes) that
   the simulator daemons keep, their start, read access to the simulated
   state, the ship-motion settings and the simulated BITE units. Accessors
   called before the segment is mapped give zeros and change nothing.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef ANTENNA_ANT_SIM_H
#define ANTENNA_ANT_SIM_H

#include <stdint.h>

#include "ant_setup.h"
#include "antenna_export.h"
#include "bitex_setup.h"
#include "message_codes.h"

/* Describes the simulated pedestal as one flat shared-memory record and declares the calls that
   set it up, read it and change it. Commanded values such as iazpos_cmd stand beside the simulated
   ones such as iazpos, so a command and the state reached so far can be compared within one
   record. The get and set functions work on that record once the calling process has mapped the
   segment. The record also carries its own setup and BITE definition, with a packet slot for each
   of 16 units. */
ANTENNA_BEGIN_DECLS

#define ANTSIM_SEGMENT_NAME  "zarn_antsim"
#define ANTSIM_SEGMENT_BYTES 20804u

typedef struct antsim_bite_unit {
    uint8_t packet[128];
    int32_t iactivity[2];
    uint8_t lchanged;
    /* Brings the unit to 140 bytes (128 + 8 + 1 + 3), a multiple of four, so the counters stay
       aligned in an array of units. */
    uint8_t ispare[3];
} antsim_bite_unit;

/* Field order and widths are the interface between separate processes, so all programs that map
   the segment must agree on them. The spare fields occupy the bytes that alignment needs: four
   32-bit and seven 16-bit fields end at offset 30, and ispare30 brings fazvel to 32. */
typedef struct antsim_global {
    int32_t ixmt_pid;
    int32_t ircv_pid;
    int32_t ixmt_status; /* 0 starting, 1 ok, else a message code */
    int32_t ircv_status;
    int16_t ioption;
    int16_t iazmode;
    int16_t ielmode;
    uint16_t iazpos;
    uint16_t iazpos_cmd;
    uint16_t ielpos;
    uint16_t ielpos_cmd;
    uint16_t ispare30;
    float fazvel;
    float fazvel_cmd;
    float felvel;
    float felvel_cmd;
    uint16_t itror;
    uint16_t ielor;
    uint16_t ipitch;
    uint16_t iroll;
    uint16_t iheading;
    uint16_t ispare58;
    float froll_rate;
    float fpitch_rate;
    float fheading_rate;
    /* A full turn is 2^32 steps, so 0x40000000 is 90 degrees and -45 degrees is stored as
       0xE0000000. Latitude comes first here, while antsim_get_inu_pos gives longitude first. */
    uint32_t ilat; /* 32-bit binary angles */
    uint32_t ilon;
    float falt;
    float finu_vel[3];
    float fdeck_rock[3];
    uint32_t ispare108;
    float fdeck_tilt[3];
    uint32_t icmd_word;
    uint32_t istat_word;
    int16_t iword132;
    int16_t iword134;
    int16_t ipwbw;
    int16_t ipwbw_cmd;
    int32_t isiggen_cmd;
    int32_t isiggen;
    int32_t irstmode;
    int32_t irstmode_cmd;
    int32_t inst;
    uint32_t iupdate_time; /* btime */
    int32_t iactivity[4];
    uint32_t icmd_mask;
    uint32_t istat_mask;
    uint32_t iinit_time;
    uint32_t iinit_time_copy;
    uint16_t iwords196[6];
    char sdiagnostic[128];
    int32_t idiagnostic_len;
    char sodiagnostic[128];
    int32_t iodiagnostic_len;
    uint32_t ddqz_state[18];
    int16_t iddqz_mode_cmd;
    uint16_t ispare546;
    /* A change in the size of this member moves everything behind it, including the BITE units and
       definition, and with them the segment's total size. */
    ant_manual_setup setup;
    uint32_t ispare1772;
    uint32_t iwords1776[256];
    uint32_t ispare2800[2];
    /* Sixteen slots of 140 bytes take 2,240 bytes; bitesim_fault addresses them as slots 0 to 15. */
    antsim_bite_unit bite_units[16];
    bitex_setup bite_def;
} antsim_global;

/* The pointer holds an address of the current process only, so each process has to map the segment
   for itself. */
ANTENNA_API extern antsim_global* pantsim_c;
ANTENNA_API extern uint32_t antsim_size_c;
ANTENNA_API extern int32_t antsim_id_c;

ANTENNA_API message_code iantsim_pwrp_opt(int16_t option) ANTENNA_NOEXCEPT;
ANTENNA_API message_code iantsim_pwrp(void) ANTENNA_NOEXCEPT;
ANTENNA_API message_code antsim_global_init(int16_t* is_new) ANTENNA_NOEXCEPT;
ANTENNA_API message_code antsim_close(void) ANTENNA_NOEXCEPT;

/* The receiver's pid is the first argument, although the record stores ixmt_pid first; both have
   the same type, so the compiler cannot notice swapped arguments. */
ANTENNA_API void antsim_get_pids(int32_t* rcv_pid, int32_t* xmt_pid) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_get_diagnostic(char* buffer, int maximum, int* length) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_get_odiagnostic(char* buffer, int maximum, int* length) ANTENNA_NOEXCEPT;
/* The array size in the parameter is not enforced by the language; the caller must provide room
   for four counts, and likewise for 18 words in antsim_get_ddqz. */
ANTENNA_API void antsim_get_activity(int32_t counts[4]) ANTENNA_NOEXCEPT;
ANTENNA_API int32_t antsim_get_nst(int32_t* value) ANTENNA_NOEXCEPT;
ANTENNA_API int32_t antsim_get_rstmode(int32_t* value) ANTENNA_NOEXCEPT;
ANTENNA_API int32_t antsim_get_rstmode_cmd(int32_t* value) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_set_rstmode(int32_t mode) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_set_status(const uint32_t* status) ANTENNA_NOEXCEPT;
ANTENNA_API uint32_t iantsim_stat(void) ANTENNA_NOEXCEPT;
ANTENNA_API uint32_t iantsim_cmd(void) ANTENNA_NOEXCEPT;
ANTENNA_API uint32_t iantsim_stat_mask(void) ANTENNA_NOEXCEPT;
ANTENNA_API uint32_t iantsim_cmd_mask(void) ANTENNA_NOEXCEPT;
ANTENNA_API int32_t iantsim_pwbw(void) ANTENNA_NOEXCEPT;
ANTENNA_API int32_t iantsim_pwbw_cmd(void) ANTENNA_NOEXCEPT;
ANTENNA_API int32_t iantsim_siggen(void) ANTENNA_NOEXCEPT;
ANTENNA_API int32_t iantsim_siggen_cmd(void) ANTENNA_NOEXCEPT;
ANTENNA_API uint32_t iantsim_age(void) ANTENNA_NOEXCEPT;
ANTENNA_API int lantsim_moving_platform(void) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_get_ddqz(uint32_t state[18]) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_set_ddqz_mode(int16_t mode) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_get_azel_vel(float* az, float* el) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_get_azel_pos(uint16_t* az, uint16_t* el) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_get_az_cmd(int16_t* mode, uint16_t* position, float* velocity) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_get_el_cmd(int16_t* mode, uint16_t* position, float* velocity) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_get_pitch(uint16_t* angle, float* rate) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_get_roll(uint16_t* angle, float* rate) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_get_heading(uint16_t* angle, float* rate) ANTENNA_NOEXCEPT;
ANTENNA_API uint16_t antsim_get_elor(uint16_t* value) ANTENNA_NOEXCEPT;
ANTENNA_API uint16_t antsim_get_tror(uint16_t* value) ANTENNA_NOEXCEPT;
/* Longitude, latitude (degrees) and altitude (m). */
ANTENNA_API void antsim_get_inu_pos(float position[3]) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_get_inu_vel(float velocity[3]) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_set_inu_vel(const float velocity[3]) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_set_deck_tilt(const float tilt[3]) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_set_deck_rock(const float rock[3]) ANTENNA_NOEXCEPT;
ANTENNA_API void antsim_get_pedestal_vel(float velocity[3]) ANTENNA_NOEXCEPT;
/* Flips bit `bit` of byte `byte` of slot 0..15's packet; a slot above 15
   rebuilds every packet. */
ANTENNA_API void bitesim_fault(uint8_t slot, uint8_t byte, uint8_t bit) ANTENNA_NOEXCEPT;
ANTENNA_API int bitesim_get_activity(int32_t* first, int32_t* second, int count) ANTENNA_NOEXCEPT;

ANTENNA_END_DECLS

#endif /* ANTENNA_ANT_SIM_H */
