/* Antenna text commands: one line of a keyword and its arguments, parsed
   and applied to the antenna segment and recorded in the keyword's history
   slot; the appliers, the typed wrappers, and the collection of history
   entries for the daemons. Failures reach the caller only through its
   message callback (ANTENNA_MSG_BAD_ARG with the line as modifier).
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef ANTENNA_ANT_CMD_H
#define ANTENNA_ANT_CMD_H

#include <stdint.h>

#include "ant_global.h"

/* Declares two ways into the same commands. The wrappers and AntSet go through text, while the
   functions with leading underscores take typed values directly and so bypass the parsing. Both
   work on the shared antenna segment, so a process has to power up before using them, and the
   history entries left there are what iAntGetUpdatePackets gathers for the daemons. Wrapper and
   applier parameter types differ in places, which matters for values near the ends of their
   ranges. */
ANTENNA_BEGIN_DECLS

ANTENNA_API void AntSet(const char* text) ANTENNA_NOEXCEPT;
ANTENNA_API void AntSetArg(const char* name, double value) ANTENNA_NOEXCEPT;
ANTENNA_API void AntSetArg2(const char* name, double first, double second) ANTENNA_NOEXCEPT;
ANTENNA_API void AntSetArg3(const char* name, double first, double second, double third) ANTENNA_NOEXCEPT;
/* The slot's stext holds 128 bytes and ilength may be 128, so a full entry has no room for a
   terminating NUL and readers must go by the length. The value is 0 for a command and 0x80000000
   for a received packet. */
ANTENNA_API void antMakeHistoryEntry(const char* text, int length, uint32_t value,
                                     ant_history_entry* slot) ANTENNA_NOEXCEPT;
/* The bytes collected (and in *buffer an allocation the caller frees), 0
   and NULL when nothing was taken. */
ANTENNA_API int iAntGetUpdatePackets(uint32_t mask, uint8_t kind, char** buffer) ANTENNA_NOEXCEPT;
/* The limit comes first; both parameters are float, so swapped arguments still compile. */
ANTENNA_API float fbound(float limit, float x) ANTENNA_NOEXCEPT;

/* Appliers. */
ANTENNA_API void __ant_set_az_vel(float v) ANTENNA_NOEXCEPT;
/* The position is a binary angle with 65536 steps to the turn: 90 degrees is 16384, and 360
   degrees wraps to 0. */
ANTENNA_API void __ant_set_az_pos(uint16_t az) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_stop_az(void) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_el_vel(float v) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_el_pos(uint16_t el) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_stop_el(void) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_auto(uint8_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_zarn(uint8_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_noise(uint8_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_toggle_noise(void) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_nst_timeout(int32_t ms) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_nst(const char* site, uint8_t n) ANTENNA_NOEXCEPT;
/* The segment's srstmode_cmd has 20 bytes, which leaves 19 characters for a terminated name. */
ANTENNA_API void __ant_set_rstmode(const char* name, uint8_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_servo(uint8_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_radiate(uint8_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_toggle_radiate(int32_t ms) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_wait_for_radiate(int32_t ms) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_sigcw(uint8_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_siggen(uint8_t n, uint8_t wait) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_siggen_value(int32_t v, uint8_t wait) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_siggen_freq(int32_t f, uint8_t wait) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_trpower(uint8_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_reset(void) ANTENNA_NOEXCEPT;
/* The segment's ipwbw_cmd runs from 0 to 3, with 4 for not set. */
ANTENNA_API void __ant_set_pw_prf(int16_t code, float pw, float prf) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_polar(int16_t p) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_time(void) ANTENNA_NOEXCEPT;
/* Waits for a reader when the chat FIFO is full, so a caller can block here if nobody drains it. */
ANTENNA_API void __ant_put_chat(uint8_t c) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_ddqz_mode(int16_t m) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_ddqz_relinquish(uint8_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void __ant_set_ddqz_wouldUse(uint8_t n) ANTENNA_NOEXCEPT;

/* Wrappers: each formats its line and calls AntSet. */
ANTENNA_API void ant_set_az_vel(float v) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_el_vel(float v) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_az_pos(uint16_t az) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_el_pos(uint16_t el) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_stop_az(void) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_stop_el(void) ANTENNA_NOEXCEPT;
/* The wrapper takes 16 bits but __ant_set_auto takes 8, so values above 255 do not fit the
   applier. */
ANTENNA_API void ant_set_auto(uint16_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_zarn(uint16_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_noise(uint16_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_servo(uint16_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_radiate(uint16_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_sigcw(uint16_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_trpower(uint16_t n) ANTENNA_NOEXCEPT;
/* A signed code passed here converts to unsigned, so -1 arrives as 65535, whereas __ant_set_polar
   takes an int16_t. */
ANTENNA_API void ant_set_polar(uint16_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_ddqz_mode(uint16_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_ddqz_relinquish(uint16_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_ddqz_wouldUse(uint16_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_toggle_radiate(int32_t ms) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_wait_for_radiate(int32_t ms) ANTENNA_NOEXCEPT;
/* The time is unsigned here but int32_t in the applier and the segment, so 2147483647 is the
   largest value both can hold. */
ANTENNA_API void ant_set_nst_timeout(uint32_t ms) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_toggle_noise(void) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_reset(void) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_time(void) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_nst(const char* site, uint16_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_rstmode(const char* name, uint16_t n) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_siggen(uint16_t n, uint8_t wait) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_siggen_value(int32_t v, uint16_t wait) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_siggen_freq(int32_t f, uint16_t wait) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_set_pw_prf(uint16_t code, float pw, float prf) ANTENNA_NOEXCEPT;
ANTENNA_API void ant_put_chat(uint8_t c) ANTENNA_NOEXCEPT;
ANTENNA_API void bite_send_command(uint8_t c) ANTENNA_NOEXCEPT;
ANTENNA_API void bite_send_unit_command(uint8_t c, uint8_t unit) ANTENNA_NOEXCEPT;
/* The state comes before the field number; both are integers, so swapped arguments still compile. */
ANTENNA_API void bite_set_button(uint16_t state, int field) ANTENNA_NOEXCEPT;

ANTENNA_END_DECLS

#endif /* ANTENNA_ANT_CMD_H */
