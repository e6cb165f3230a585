/* Character-device links: a serial line set to raw 8-bit transfer at a
   chosen speed and parity (optionally locked against other users), or a
   pair of named pipes standing in for one between two local processes,
   each with buffered streams; and waits for a descriptor to become
   readable or writable. Results are message codes (message_codes.h).
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_TTY_DEVICES_H
#define USER_LIB_TTY_DEVICES_H

#include <stdint.h>
#include <stdio.h>
#include <termios.h>

#include "message_codes.h"
#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

/* Filled by the caller. */
typedef struct tty_settings {
    char path[360];         /* empty, or starting with a blank or control character: no device */
    int32_t baud;           /* bits per second; 0 = no speed set */
    uint8_t parity;         /* 0 none, 1 odd, 2 even */
    uint8_t interrupt_char; /* 0 none; else the interrupt character, raising signals */
    uint8_t lock;           /* nonzero: exclusive lock on the device */
    uint8_t keep_settings;  /* nonzero: leave the line's settings alone */
    uint8_t read_only;      /* nonzero: a read stream only */
    uint8_t write_only;     /* nonzero: a write stream only */
} tty_settings;

/* Owned by the caller, filled by openTTYDev, cleared by closeTTYDev. */
typedef struct tty_device {
    uint8_t open;          /* 1 while the link is open */
    uint8_t terminal;      /* 1 for a serial line, 0 for a pipe pair */
    tty_settings settings; /* as given; lock cleared for "/dev/tty" and pipe pairs */
    FILE* write_stream;    /* or NULL */
    FILE* read_stream;     /* or NULL */
    int32_t fd;            /* the line's descriptor (serial lines) */
    struct termios saved;  /* the line's settings at opening, put back at closing */
} tty_device;

/* Opens the link. A path ending in "-x" or "-y" is a pipe pair: the
   process writes the named pipe of its own path and reads the one with
   the other letter (both must exist). Otherwise a serial line: `stty -F
   <path> clocal` (the program that ZARN_STTY names, "/bin/stty" by
   default) is run without a shell, then the line is opened and, unless
   keep_settings, set raw. 1 (also for no device, left closed);
   USER_LIB_MSG_NOT_A_FIFO for a pipe-pair path that is no FIFO;
   USER_LIB_MSG_NOT_A_TTY for a line that is no terminal;
   USER_LIB_MSG_DEVICE_TAKEN when another process holds the lock; otherwise
   the errno code with the path. Nothing stays open after a failure. */
USER_LIB_API message_code openTTYDev(tty_device* dev, const tty_settings* settings) USER_LIB_NOEXCEPT;

/* Puts the line's settings back, releases the lock, closes the streams and
   clears the record. 1, or the errno code of the last step that failed
   (every step is tried). */
USER_LIB_API message_code closeTTYDev(tty_device* dev) USER_LIB_NOEXCEPT;

/* Writes out the write stream and waits until the line has sent it all. */
USER_LIB_API void drainTxTTYDev(tty_device* dev) USER_LIB_NOEXCEPT;

/* Throws away the input waiting at the device (not what the read stream
   has buffered already). */
USER_LIB_API void flushRxTTYDev(tty_device* dev) USER_LIB_NOEXCEPT;

/* 1 when the descriptor becomes readable / writable within timeout_ms (0:
   do not wait; negative: no limit), else 0. */
USER_LIB_API int lReadAvailFD(int fd, int timeout_ms) USER_LIB_NOEXCEPT;
USER_LIB_API int lWriteFreeFD(int fd, int timeout_ms) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_TTY_DEVICES_H */
