/* The antenna log: one text line per event queued on the segment's log
   FIFO for the log daemon, the message callback that logs raised messages,
   and the reader of the daemon's "antlib.log*" files in ZARN_LOG that
   bins the logged BITE and QBITE packets into histories.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef ANTENNA_ANT_LOG_H
#define ANTENNA_ANT_LOG_H

#include <stdarg.h>
#include <stdint.h>

#include "ant_global.h"

ANTENNA_BEGIN_DECLS

#define ANT_LOG_LINE      320
#define ANT_HIST_FILES    40
#define ANT_LOG_YEAR_TEXT 1u

typedef struct ant_hist_file {
    const char* text; /* NULL: entry unused */
    int32_t size;
    int32_t fd;
    int32_t length; /* up to and including the last newline */
    ymds_time yfirst;
    ymds_time ylast;
    ymds_time ymodified;
} ant_hist_file;

typedef struct ant_hist_handle {
    ant_hist_file files[ANT_HIST_FILES];
} ant_hist_handle;

typedef struct ant_hist_stat {
    double mean;
    float min;
    float max;
    int32_t count;
} ant_hist_stat;

/* The stored line's length (at most 319, newline included). */
ANTENNA_API int antFormatLogEntry(char line[ANT_LOG_LINE], const char* text, ymds_time* when,
                                  uint32_t flags) ANTENNA_NOEXCEPT;
ANTENNA_API void antWriteLog(const char* text) ANTENNA_NOEXCEPT;
ANTENNA_API void antWriteLogBinary(const char* prefix, const void* bytes, int count) ANTENNA_NOEXCEPT;
ANTENNA_API void antGetLatestLogTime(ymds_time* out) ANTENNA_NOEXCEPT;
ANTENNA_API int antSignalHandler(uint32_t code, uint32_t count, va_list* args) ANTENNA_NOEXCEPT;

/* ZARN_LOG must be set (at most 340 characters); the first bad file ends
   the preparation with its path as modifier. */
ANTENNA_API ant_hist_handle* antHistPrepare(message_code* status) ANTENNA_NOEXCEPT;
ANTENNA_API message_code antHistRelease(ant_hist_handle* handle) ANTENNA_NOEXCEPT;
ANTENNA_API message_code antHistGetBITE(const ant_hist_handle* handle, uint8_t unit, int byte, int bit,
                                        const ymds_time* start, const ymds_time* end, uint8_t* bins,
                                        int count, int hold_ms) ANTENNA_NOEXCEPT;
ANTENNA_API message_code antHistGetQBITE(const ant_hist_handle* handle, uint8_t unit, int byte, int nbytes,
                                         const ymds_time* start, const ymds_time* end, float scale,
                                         float offset, uint8_t is_signed, ant_hist_stat* bins,
                                         int count) ANTENNA_NOEXCEPT;

ANTENNA_END_DECLS

#endif /* ANTENNA_ANT_LOG_H */
