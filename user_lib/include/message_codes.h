/* Message codes of the suite and their reporting: the code word, the
   per-facility translators, the modifier ring, formatting, the established
   callback and the process-wide UNIX signal handler table.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_MESSAGE_CODES_H
#define USER_LIB_MESSAGE_CODES_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

/* Status word of the function-style libraries. 1 is success; otherwise
   bits 0-10 hold the message number, bits 11-15 the modifier slot (0 none,
   1-31) and bits 16-23 the facility whose translator owns the text. */
typedef uint32_t message_code;

#define MESSAGE_SUCCESS       ((message_code)1)
#define MESSAGE_NUMBER_MASK   0x7FFu
#define MESSAGE_SLOT_MASK     0xF800u
#define MESSAGE_SLOT_SHIFT    11
#define MESSAGE_FACILITY_MASK 0xFF0000u

#define ERRNO_FACILITY    0x6a0000u /* number = errno, text from the system */
#define USER_LIB_FACILITY 0x6b0000u /* this library's own catalogue */

/* Returns the text template (a printf format, not owned by the caller) of a
   code, or NULL when the translator has no text for its number. */
typedef const char* (*message_translator)(uint32_t code);

/* The callback a program establishes. It receives the code, the count and
   flags word unchanged (bits 0-15 the number of arguments, bits 16-31 flags
   such as 0x40000 "say" and 0x20000 "recovery notice") and a pointer to the
   argument list positioned at the first argument. Its result is passed back
   by qor_signal_va. */
typedef int (*message_callback)(uint32_t code, uint32_t count, va_list* args);

/* Target of LoggingPrintf. The stream is owned by the caller. */
typedef struct logging_target {
    unsigned char to_file;   /* nonzero: write to file */
    unsigned char to_stderr; /* nonzero: also write to the standard error stream */
    FILE* file;
} logging_target;

/* Translators ---------------------------------------------------------- */

/* Registers the translator of the facility in bits 16-23 of code. 0 when
   added; -1 when the facility already has one, fn is NULL or memory runs
   out (the registry is then unchanged). */
USER_LIB_API int register_message_translator(uint32_t code, message_translator fn) USER_LIB_NOEXCEPT;

/* Frees the registry; afterwards no code has a text. */
USER_LIB_API void erase_message_translators(void) USER_LIB_NOEXCEPT;

/* The template of a code, or NULL when its facility has no translator or
   the translator has no text for it. */
USER_LIB_API const char* strmessage(uint32_t code) USER_LIB_NOEXCEPT;

/* Formatting ----------------------------------------------------------- */

/* Formats the code with its arguments and modifier into buf. Only the low
   16 bits of count are used; args may be NULL (then nothing is consumed and
   conversions are shown as written). A code without text shows
   "Signal string missing for message #N, Facility #F" with one ", %d" per
   argument and a full stop. The result, terminator included, never exceeds
   the smaller of size and 160 characters. Returns buf. */
USER_LIB_API char* message_to_text_r(uint32_t code, char* buf, unsigned size, unsigned count,
                                     va_list* args) USER_LIB_NOEXCEPT;

/* message_to_text_r into a static 160-character buffer, overwritten by the
   next call. */
USER_LIB_API char* message_to_text(uint32_t code, unsigned count, va_list* args) USER_LIB_NOEXCEPT;

/* Modifiers ------------------------------------------------------------ */

/* When the low 16 bits of n are nonzero, formats the printf format that
   follows with its arguments into the next slot of the 31-slot ring (239
   characters kept) and returns the code with that slot in bits 11-15; with
   n = 0 returns the code unchanged and reads nothing more. Pass outside
   text as the argument of "%s", never as the format. */
USER_LIB_API uint32_t iMessageMod_va(uint32_t code, int n, ...) USER_LIB_NOEXCEPT;

/* The same for callers that hold an argument list whose first item is the
   format. */
USER_LIB_API uint32_t iMessageMod_vararg(uint32_t code, int n, va_list* args) USER_LIB_NOEXCEPT;

/* 0x6a0000 | (err & 0x7FF), with a modifier as iMessageMod_va when the low
   16 bits of n are nonzero. Never 1, also for err = 0. */
USER_LIB_API uint32_t errno_to_message_va(int err, int n, ...) USER_LIB_NOEXCEPT;
USER_LIB_API uint32_t errno_to_message(int err) USER_LIB_NOEXCEPT;

/* Nonzero when the code is of facility 0x6a and its number is err & 0x7FF. */
USER_LIB_API int16_t is_message_errno(uint32_t code, int err) USER_LIB_NOEXCEPT;

/* Reporting ------------------------------------------------------------ */

/* Hands the code, the count and flags word and the arguments to the
   established callback and returns its result; without a callback prints
   the text (at most 4 arguments used) and a newline to the standard error
   stream and returns the number of characters written. Signal reports that
   are pending (see qor_establish) are delivered first. */
USER_LIB_API int qor_signal_va(uint32_t code, uint32_t count, ...) USER_LIB_NOEXCEPT;
USER_LIB_API int qor_signal(uint32_t code) USER_LIB_NOEXCEPT;

/* Establishing --------------------------------------------------------- */

/* Stores the callback (may be NULL) and the process name (31 characters
   kept). With install nonzero installs the UNIX signal handler for SIGHUP,
   SIGINT, SIGQUIT, SIGILL, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGPIPE,
   SIGTERM (each with a response row) and SIGCHLD (reaps finished children).

   The handler does only what is safe inside a signal handler. SIGHUP,
   SIGINT, SIGQUIT and SIGTERM are handed to a delivery thread of the
   library, which reports USER_LIB_MSG_UNIX_SIGNAL "UNIX Signal: <name>" to
   the callback (or the standard error stream; count word 0x40001 with
   say-on-error on for a row with flag 1) when the row has flag 4, and for a
   row with flag 1 then ends the process with exit(1), exit handlers included;
   the callback runs in that thread, and a report made after the signal comes
   after the signal's. The other rows stay inside the handler: flag 1 ends the
   process with status 1 through _exit after writing "UNIX Signal: <name>" and
   a newline to the standard error stream (flag 4), without exit handlers or
   the callback; flag 4 alone records the signal, whose report reaches the
   callback at the next qor_signal_va. A fault raised by the hardware in a row
   without flag 1 takes the signal's default action. */
USER_LIB_API void qor_establish_opt(message_callback cb, const char* name,
                                    unsigned char install) USER_LIB_NOEXCEPT;
USER_LIB_API void qor_establish(message_callback cb, const char* name) USER_LIB_NOEXCEPT;

/* The stored process name; empty until established. */
USER_LIB_API const char* get_established_name(void) USER_LIB_NOEXCEPT;

/* Sets the say-on-error switch (low byte of on). */
USER_LIB_API void set_say_on_error(int on) USER_LIB_NOEXCEPT;

/* The next delivery of that signal is ignored once. */
USER_LIB_API void ignore_next_signal(int sig) USER_LIB_NOEXCEPT;

/* Nonzero when the last handled signal's row had flag 2. */
USER_LIB_API int16_t lAutoRestartRequested(void) USER_LIB_NOEXCEPT;

/* Replaces the flags (1 exit, 2 auto-restart, 4 report) of the signal's
   row; a signal without a row prints
   "Invalid signal %d passed to OverrideSignalResponse()" to stderr. */
USER_LIB_API void OverrideSignalResponse(int sig, int flags) USER_LIB_NOEXCEPT;

/* Binds the text domain "ostrane-wr-common-" to "$ZARN_ROOT/bin/nls/" when
   ZARN_ROOT is set and registers the translators of facilities 0x6b and
   0x6a. Returns the result of the second registration (0 or -1). */
USER_LIB_API int user_lib_nls_init(void) USER_LIB_NOEXCEPT;

/* Writes "<dd MON yyyy> <hh:mm:ss>.<mmm>:" of the current local time and the
   text unchanged (no newline added) to the standard error stream (target
   NULL or to_stderr set) and to the target's stream (to_file set, flushed). */
USER_LIB_API void LoggingPrintf(const logging_target* target, const char* text) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_MESSAGE_CODES_H */
