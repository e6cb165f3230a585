/* The antenna segment "zarn_antenna" (129,576 bytes) that the clients, the
   antenna daemons, the simulator and the chatting terminal of one host
   share, its client types, the per-process power-up and close, the first
   power-up of a fresh segment, the alert queue and the message texts of
   facility 0x64. The layout is read by processes outside the suite: every
   offset is fixed (little-endian). btime is the base library's 32-bit
   millisecond clock.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef ANTENNA_ANT_GLOBAL_H
#define ANTENNA_ANT_GLOBAL_H

#include <stdint.h>

#include "ant_setup.h"
#include "antenna_export.h"
#include "bitex_setup.h"
#include "message_codes.h"
#include "numeric_helpers.h"
#include "ymds_time.h"

ANTENNA_BEGIN_DECLS

#define ANTENNA_FACILITY    0x640000u
#define ANT_SEGMENT_NAME    "zarn_antenna"
#define ANT_SEGMENT_BYTES   129576u
#define ANT_CLUSTER_NAME    "libs_antenna_cluster"
#define ANT_CLUSTER         0x50000u
#define ANT_LOCK_POSITION   0x50000u
#define ANT_LOCK_SHIP       0x50001u
#define ANT_LOCK_HISTORY    0x50002u
#define ANT_LOCK_HOSTS      0x50003u
#define ANT_LOCK_LOG        0x50004u
#define ANT_FLAG_LOG        0x50008u /* event flags 0..7 are 0x50000..0x50007 */
#define ANT_KEYWORD_COUNT   29
#define ANT_HISTORY_TEXT    128
#define ANT_RECEIVED_PACKET 0x80000000u

/* ant_client_type */
enum {
    ANT_CLI = 0,
    ANT_XMT0 = 1,
    ANT_RCV0 = 2,
    ANT_XMT1 = 3,
    ANT_RCV1 = 4,
    ANT_SIMX = 5,
    ANT_SIMR = 6,
    ANT_DQZ = 7,
    ANT_QSM = 8,
    ANT_STOP = 9,
    ANT_EXP = 10,
    ANT_CHAT = 11,
    ANT_LOG = 12,
    ANT_STRT = 13
};
typedef uint32_t ant_client_type;

typedef struct ant_channel {
    int16_t lxmt_wanted;
    int16_t lrcv_wanted;
    int32_t ixmt_pid;
    int32_t ircv_pid;
    int32_t ixmt_status; /* 0 pending, 1 started, else a message code */
    int32_t ircv_status;
    char sdiagnostic[60];
    int32_t idiagnostic_len;
    char sodiagnostic[60];
    int32_t iodiagnostic_len;
    int32_t iactivity_counts[4];
} ant_channel;

typedef struct ant_history_entry {
    uint32_t itype; /* ant_client_type of the writer */
    int32_t ipid;
    uint32_t ivalue; /* 0 command, 0x80000000 received packet; readers OR their bits in */
    int32_t ilength; /* 0..128 */
    char stext[ANT_HISTORY_TEXT];
} ant_history_entry;

typedef struct ant_net_host {
    uint32_t ihost; /* 0 ends the list */
    uint32_t iseen; /* btime */
} ant_net_host;

typedef struct bite_unit_state {
    uint8_t packet[128];        /* received unit packet */
    uint8_t client_packet[128]; /* client status packet to send */
    int32_t iactivity[2];
    uint32_t ipacket_time; /* btime of the last packet */
    uint8_t lcmd_m;
    uint8_t ispare1;
    uint8_t lcmd_d;
    uint8_t lcmd_f;
    uint8_t lcmd_c;
    uint8_t lclient_waiting; /* the daemon clears it */
    uint8_t ispare2[2];
} bite_unit_state;

typedef struct ant_global {
    ant_channel chan[2];
    uint8_t lshutdown;
    uint8_t lsim_option;
    uint8_t lsim_start[2];
    int32_t isimx_pid;
    int32_t isimr_pid;
    int32_t ilogd_status;
    int32_t ilog_pid;
    int32_t ichat_pid;
    int32_t ichat_destination;
    int16_t iazmode_cmd; /* 0 stop, 1 velocity, 2 position */
    int16_t ielmode_cmd;
    uint16_t iazpos_cmd; /* 16-bit binary angles */
    uint16_t ielpos_cmd;
    float fazvel_cmd; /* degrees per second */
    float felvel_cmd;
    uint32_t icmd_word;
    uint32_t istat_word;
    int16_t ipwbw;
    int16_t ipwbw_cmd; /* 0..3, 4 not set */
    float fpw_cmd;
    float fprf_cmd;
    int32_t isiggen_freq;
    int32_t isiggen_freq_cmd;
    int16_t ipolar;
    int16_t ipolar_cmd;
    int32_t isiggen;
    int32_t isiggen_cmd;
    char srstmode_cmd[20];
    int32_t irstmode_cmd;
    int32_t irstmode;
    uint32_t inst_flags;
    uint32_t inst_times[4];
    int32_t inst_timeout;
    uint32_t ipacket_time;
    uint32_t ipos_time;
    uint32_t iship_time;
    uint32_t iactivity;
    uint32_t icommand_count;
    ant_net_host net_hosts[5];
    uint32_t icmd_mask;
    uint32_t istat_mask;
    uint32_t istat_critical;
    uint16_t iinu_faults;
    int16_t ltoggle_active;
    ymds_time ytoggle_start;
    ymds_time yradiate_on;
    int32_t itime_status;
    int32_t itime_busy;
    int32_t lset_time;
    int32_t iset_time_wait;
    int32_t itime_offset;
    uint32_t itime_btime;
    ymds_time ytime;
    uint32_t ireserved600;
    uint32_t ddqz_state[18];
    int16_t iddqz_mode_cmd;
    uint8_t lddqz_wouldUse;
    uint8_t lddqz_relinquish;
    int32_t ixh_size;
    uint32_t ireserved684;
    int32_t ixh_offset;
    uint8_t xh_data[1024];
    ant_manual_setup setup_file;
    ant_manual_setup setup;
    /* built-in test */
    char sbite_diagnostic[128];
    int32_t ibite_diagnostic_len;
    uint8_t lbite_cmd_m;
    uint8_t lbite_cmd_f;
    uint8_t lbite_cmd_d;
    uint8_t lbite_cmd_c;
    uint16_t ibite_cmd_word;
    uint16_t lbite_changed;
    uint32_t bite_value_mask[8];
    uint32_t bite_fault_mask[8];
    uint32_t bite_critical_mask[8];
    uint32_t bite_monitored_mask[8];
    uint32_t bite_zarn_mask[8];
    float fbite_qvalue[256];
    int32_t ibite_level;
    int32_t ibite_first_field;
    bite_unit_state bite_units[16];
    uint32_t ibite_changes;
    bitex_setup bite_def;
    /* real-time rings (rtvec_ring headers followed by their points) */
    uint8_t rt_position[RTVEC_RING_BYTES(200, 6)];
    uint8_t rt_ship[RTVEC_RING_BYTES(200, 12)];
    ant_history_entry cmd_slots[ANT_KEYWORD_COUNT];
    ant_history_entry aux_slots[16];
    ant_history_entry packet_slot;
    /* word FIFOs (bfifo) */
    uint8_t chat_rx_fifo[40008];
    uint8_t chat_tx_fifo[168];
    uint8_t sim_status_fifo[808];
    uint8_t sim_command_fifo[208];
    uint32_t ylog_latest[2];
    uint32_t ilog_latest;
    uint8_t log_fifo[24008];
    uint32_t ireserved_end;
} ant_global;

/* The process's client block. */
typedef struct ant_client {
    ant_client_type itype;
    rtvec_handle position;
    rtvec_handle ship;
    int32_t iangle_check_count;
    int32_t iinu_check_count;
} ant_client;

/* The mapped segment (valid after a successful power-up) and the block. */
ANTENNA_API extern ant_global* antGlobal_c;
ANTENNA_API extern ant_client antClient_c;

/* Attaches the process as a client of that type: 1;
   ANTENNA_MSG_CHANGE_CLIENT_TYPE when it is powered up as another type
   already; ANTENNA_MSG_INVALID_CLIENT_TYPE for a type above 13; the refusals,
   the starter's and the check's codes. An ordinary client that finds the
   segment fresh runs the starter, the absolute path ZARN_SANT (by default
   "sant" in the installation's program directory), with no shell, and maps
   again; a segment that is fresh again then (the starter left nothing
   attached) gives ANTENNA_MSG_LAUNCH_FAILED. */
ANTENNA_API message_code AntPowerUpMain(uint32_t type) ANTENNA_NOEXCEPT;
/* Frees the process's single-instance slot, removes the cluster for a STOP
   client and detaches: the detach result; 1 when not powered up. */
ANTENNA_API message_code ant_close(void) ANTENNA_NOEXCEPT;
/* True when the process powered up as SIMX or SIMR. */
ANTENNA_API int lAntSimulator(void) ANTENNA_NOEXCEPT;
ANTENNA_API const ant_manual_setup* AntGetSetupPointer(void) ANTENNA_NOEXCEPT;
/* "CLI" .. "STRT", "????" for other codes. */
ANTENNA_API const char* sAntClientType(uint32_t type) ANTENNA_NOEXCEPT;

/* Sends the alert (type 1; the code in the first 4 of 16 bytes) to the
   queue of ftok("progfile", 65) in the working directory, created when
   absent (a missing "progfile" gives the failed key, still a queue) with
   the base library's queue mode. A full queue is waited on for at most a
   quarter of a second: 0, or -1 when the alert could not be queued. */
ANTENNA_API int send_alert_code(uint32_t code) ANTENNA_NOEXCEPT;
/* Binds the text domain and registers the texts of facility 0x64: 0, or -1
   when the facility has a translator already. */
ANTENNA_API int antenna_lib_nls_init(void) ANTENNA_NOEXCEPT;
/* antenna_lib_nls_init, config_lib_nls_init, then user_lib_nls_init. */
ANTENNA_API void ant_main_nls_init(void) ANTENNA_NOEXCEPT;

/* The first power-up of a fresh segment, run by the starter right after
   AntPowerUpMain(13): setup, masks, start values, rings, BITE, FIFOs and
   the daemons (absolute ZARN_LIBEXEC_SERVICES directory). Bit 0 of option
   is the simulator option. 1 or the first failure. */
ANTENNA_API message_code AntPowerUpFirst(uint32_t option) ANTENNA_NOEXCEPT;
/* Connects to the remote antenna driver of the setup and checks its
   greeting; on success the connected socket (the caller closes it). */
ANTENNA_API message_code iAntOpenSocket(int* socket_fd) ANTENNA_NOEXCEPT;

ANTENNA_END_DECLS

#endif /* ANTENNA_ANT_GLOBAL_H */
