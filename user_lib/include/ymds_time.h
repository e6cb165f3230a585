/* Time stamps of the suite: the 12-byte ymds_time stored in records and
   files, its 20-byte transport form, the fuller full_time_spec, the clock,
   conversions, arithmetic, text and the 32-bit millisecond clock btime.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_YMDS_TIME_H
#define USER_LIB_YMDS_TIME_H

#include <stdint.h>
#include <sys/time.h>
#include <time.h>

#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

/* Flags in imills above the milliseconds (bits 0-9). */
#define YMDS_FLG_DST    0x400  /* the time includes the daylight-saving offset */
#define YMDS_FLG_UTC    0x800  /* the time is UTC */
#define YMDS_FLG_LDST   0x1000 /* daylight saving was in effect locally */
#define YMDS_MILLS_MASK 0x3FF

/* 12 bytes, host byte order; stored in binary records in this layout. */
typedef struct ymds_time {
    uint32_t isec;   /* seconds since midnight, 0-86399 */
    uint16_t imills; /* bits 0-9 milliseconds, then the flags above */
    uint16_t iyear;
    uint16_t imon; /* 1-12 */
    uint16_t iday; /* 1-31 */
} ymds_time;

/* 20 bytes, five words in host order. */
typedef struct serv_ymds_time {
    uint32_t iyear;
    uint32_t imon;
    uint32_t iday;
    uint32_t isec;
    uint32_t iusec; /* bits 0-19 microseconds, bits 20-25 the imills flags 10-15 */
} serv_ymds_time;

typedef struct full_time_spec {
    ymds_time Ymds;        /* local or UTC as asked */
    char sLocalTZName[8];  /* local zone name (daylight-saving name when in effect) */
    char sRecordTZName[8]; /* "UTC" or the local zone name */
    int64_t tv_sec;        /* seconds since 1970-01-01 00:00 UTC */
    int64_t tv_usec;       /* 0-999999 */
    int32_t iRelDay;       /* days since 1970-01-01 plus 17 */
    int16_t iMinutesWest;  /* of Ymds: 0 for UTC, else the local standard offset */
    int16_t iLocalWest;    /* local standard offset, minutes west of UTC */
    int16_t iJulianDay;    /* day of the year of Ymds, 0-based */
} full_time_spec;

/* Clock and conversion (utc nonzero selects UTC) ------------------------ */

USER_LIB_API void GetTimeFull(full_time_spec* out, int utc) USER_LIB_NOEXCEPT;
USER_LIB_API void TimeFullFromTimeval(full_time_spec* out, const struct timeval* tv,
                                      int utc) USER_LIB_NOEXCEPT;
USER_LIB_API void GetTimeYmds(ymds_time* out, int utc) USER_LIB_NOEXCEPT;
USER_LIB_API void YmdsFromTm(ymds_time* out, const struct tm* tm, int millis, int utc) USER_LIB_NOEXCEPT;
USER_LIB_API void YmdsFromTime_t(ymds_time* out, time_t t, int millis, int utc) USER_LIB_NOEXCEPT;

/* The calendar time of the record. A UTC record converts as UTC; a local
   one as local time, with its daylight-saving flag corrected when the
   conversion shows it was wrong. tm receives the final breakdown. */
USER_LIB_API time_t TmFromYmds(const ymds_time* in, struct tm* tm) USER_LIB_NOEXCEPT;

/* As TmFromYmds. A UTC record gives the instant it denotes and its UTC
   breakdown; seconds_west is not applied to it. -1 and a zeroed tm when the
   conversion fails. */
USER_LIB_API time_t time_tAndTmFromYmds(const ymds_time* in, struct tm* tm,
                                        int seconds_west) USER_LIB_NOEXCEPT;

/* Refreshes the zone data, then time_tAndTmFromYmds; *status is 1. */
USER_LIB_API time_t time_tFromYmds(const ymds_time* in, int* status) USER_LIB_NOEXCEPT;

/* The UTC form of a local record (a UTC record is copied unchanged):
   minus minutes_west (60 fewer when 0x400 is set, which is cleared) and
   flag 0x800 set. */
USER_LIB_API void UtcFromYmds(ymds_time* out, const ymds_time* in, int minutes_west) USER_LIB_NOEXCEPT;

USER_LIB_API void ServFromYmds(serv_ymds_time* out, const ymds_time* in) USER_LIB_NOEXCEPT;
USER_LIB_API void YmdsFromServ(ymds_time* out, const serv_ymds_time* in) USER_LIB_NOEXCEPT;

/* hours * 3600 + minutes * 60 + seconds, each taken as 16-bit signed. */
USER_LIB_API int iPackTime(int hours, int minutes, int seconds) USER_LIB_NOEXCEPT;
USER_LIB_API void unpacktime(uint32_t seconds, int16_t* days, uint16_t* hours, uint16_t* minutes,
                             uint16_t* secs) USER_LIB_NOEXCEPT;

/* Month (0-11) and day (1-31) of the 0-based day of the year. A day past
   the year's end gives 31 December; a negative one 1 January. */
USER_LIB_API void MonthDayFromJulian(int year, int yday, int* month, int* day) USER_LIB_NOEXCEPT;

/* Arithmetic and comparison --------------------------------------------- */

/* Adds seconds (may be negative). Within the day only isec changes; across
   midnight a local record keeps its wall-clock time of day over a
   daylight-saving change, a UTC record is moved in UTC. Flags unchanged. */
USER_LIB_API void ymds_add_seconds(int seconds, ymds_time* t) USER_LIB_NOEXCEPT;
USER_LIB_API void YmdsAddMs(int millis, ymds_time* t) USER_LIB_NOEXCEPT;

/* -1, 0 or 1 by year, month, day, isec (and milliseconds). */
USER_LIB_API int iymds_compare(const ymds_time* a, const ymds_time* b) USER_LIB_NOEXCEPT;
USER_LIB_API int iYmdsCompareMs(const ymds_time* a, const ymds_time* b) USER_LIB_NOEXCEPT;
USER_LIB_API int iymds_compare_serv(const serv_ymds_time* a, const serv_ymds_time* b) USER_LIB_NOEXCEPT;

/* a - b in seconds, limited to +-31622400. Each record is taken as UTC or
   local time by its own UTC flag. */
USER_LIB_API int iymds_subtract(const ymds_time* a, const ymds_time* b) USER_LIB_NOEXCEPT;
/* a - b in milliseconds, limited to +-1814400000. */
USER_LIB_API int iYmdsSubtractMs(const ymds_time* a, const ymds_time* b) USER_LIB_NOEXCEPT;

/* Text: each writes into a caller buffer of at least the size given and
   returns it ---------------------------------------------------------- */

USER_LIB_API const char* sMonth3(int month) USER_LIB_NOEXCEPT; /* "JAN".."DEC", "xxx" */
USER_LIB_API char* sddmonyyyy_r(int year, int month, int day,
                                char* buf) USER_LIB_NOEXCEPT;                /* 12: " 5 JAN 2024" */
USER_LIB_API char* shhmmss_r(uint32_t seconds, char* buf) USER_LIB_NOEXCEPT; /* 9: "13:04:05" */
USER_LIB_API char* shhmm_r(uint32_t seconds, char* buf) USER_LIB_NOEXCEPT;   /* 6: "13:04" */
USER_LIB_API char* shhmmssmmm_r(uint32_t seconds, uint32_t millis, char* buf) USER_LIB_NOEXCEPT; /* 13 */
USER_LIB_API char* sddhhmm_r(uint32_t seconds, char* buf) USER_LIB_NOEXCEPT;            /* 10: " 1D 02:03" */
USER_LIB_API char* shhmmssddmonyyyy_r(const ymds_time* t, char* buf) USER_LIB_NOEXCEPT; /* 21 */
USER_LIB_API char* shhmmssmmm_ddmonyyyy(const ymds_time* t, char* buf) USER_LIB_NOEXCEPT; /* 25 */
USER_LIB_API char* shhmmddmonyyyy_r(const ymds_time* t, char* buf) USER_LIB_NOEXCEPT;     /* 18 */
USER_LIB_API char* shhmmssddmonyyyy_serv_r(const serv_ymds_time* t, char* buf) USER_LIB_NOEXCEPT;
USER_LIB_API char* shhmmssmmm_ddmonyyyy_serv(const serv_ymds_time* t, char* buf) USER_LIB_NOEXCEPT;
USER_LIB_API char* shhmmddmonyyyy_serv_r(const serv_ymds_time* t, char* buf) USER_LIB_NOEXCEPT;

/* Parsing --------------------------------------------------------------- */

USER_LIB_API int imonth_from_txt(const char* text) USER_LIB_NOEXCEPT; /* 1-12, 0 for none */
USER_LIB_API int ihhmmss(const char* text) USER_LIB_NOEXCEPT;         /* "13:04:05" -> 47045 */
USER_LIB_API int iddhhmmss(const char* text) USER_LIB_NOEXCEPT;       /* "1D 02:03:04" -> 93784 */
/* Both give 0 when the result or a field does not fit an int. */
/* "hh:mm:ss dd MON yyyy" (first 30 characters); fewer than six fields, or a
   time of day, day (0-31) or year (0-65535) the record cannot hold, set
   isec, iyear, imon and iday to 0. imills is left alone. */
USER_LIB_API void shmsdmy_to_ymds(const char* text, ymds_time* out) USER_LIB_NOEXCEPT;
USER_LIB_API int iYearFromFile(int year2) USER_LIB_NOEXCEPT; /* 0-49 -> 20yy, 50-100 -> 19yy, else 0 */

/* Zone name into out (8 characters): "UTC" with flag 0x800, else the
   graphic start of name (7 kept), else "%+03d" of the hours east or "???". */
USER_LIB_API char* TZNameBuild(char* out, const char* name, int minutes_west, int flags) USER_LIB_NOEXCEPT;

/* btime: seconds * 1000 + microseconds / 1000 modulo 2^32, never stepping
   back by less than 60 s ------------------------------------------------ */

USER_LIB_API uint32_t iGetBtimeTVal(struct timeval* tv) USER_LIB_NOEXCEPT;
USER_LIB_API uint32_t getbtime(uint32_t* out) USER_LIB_NOEXCEPT;
/* The difference of two btimes, or 0 for a step back of less than 60 s. */
USER_LIB_API uint32_t btimeGrace(uint32_t difference) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_YMDS_TIME_H */
