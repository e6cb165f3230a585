// The time records and their conversions from and to the system's calendar
// time. Zone data come from the C library (TZ and the system's zone files).
//
// Day number: iRelDay = yday + 365 Y + (Y-1)/4 - (Y-1)/100 + (Y+299)/400 - 25550
// with Y = year - 1900 and truncating divisions: 1970-01-01 -> 17.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "time/time_detail.hpp"
#include "ymds_time.h"

namespace {

using namespace zarn::user::detail;

void copy_zone_name(char* out, const char* name) {
    // The bound of 8 cuts longer names to seven characters plus the NUL.
    std::snprintf(out, 8, "%s", name != nullptr ? name : "");
}

// imills is not touched here; the callers set the milliseconds and flags themselves.
void fields_from_tm(ymds_time& t, const struct tm& b) {
    t.iyear = static_cast<std::uint16_t>(b.tm_year + 1900);
    t.imon = static_cast<std::uint16_t>(b.tm_mon + 1);
    t.iday = static_cast<std::uint16_t>(b.tm_mday);
    t.isec = static_cast<std::uint32_t>(b.tm_hour * 3600 + b.tm_min * 60 + b.tm_sec);
}

std::int32_t rel_day(int tm_year, int yday) {
    const int y = tm_year;
    // The last quotient gives back the leap day of 2000 that the century term removes: for
    // 2001-01-01, y = 101 and 36865 + 25 - 1 + 1 - 25550 = 11340, which is 366 more than
    // 2000-01-01.
    return yday + 365 * y + (y - 1) / 4 - (y - 1) / 100 + (y + 299) / 400 - 25550;
}

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int first_yday(int year, int month0) {
    static constexpr int kFirst[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // month0 counts from 0 and must lie in 0 to 11. March of 2024 starts at 59 + 1 = 60.
    return kFirst[month0] + (month0 >= 2 && is_leap(year) ? 1 : 0);
}

int month_length(int year, int month0) {
    // December is answered directly because the table has no entry after it. February 2024 gives
    // 60 - 31 = 29.
    return month0 == 11 ? 31 : first_yday(year, month0 + 1) - first_yday(year, month0);
}

} // namespace

namespace zarn::user::detail {

// The flags in imills are ignored, so a caller that goes on to mktime has to set tm_isdst
// afterwards.
void tm_from_fields(const ymds_time& t, struct tm& b) {
    b = {};
    b.tm_year = t.iyear - 1900;
    b.tm_mon = t.imon - 1;
    b.tm_mday = t.iday;
    b.tm_hour = static_cast<int>(t.isec / 3600);
    // An isec of 45296 splits into 12:34:56.
    b.tm_min = static_cast<int>(t.isec / 60 % 60);
    b.tm_sec = static_cast<int>(t.isec % 60);
}

int local_standard_west() {
    ::tzset();
    // timezone holds the standard offset in seconds west and is set by tzset, so the refresh comes
    // first. 18000 gives 300.
    return static_cast<int>(::timezone / 60);
}

} // namespace zarn::user::detail

extern "C" void TimeFullFromTimeval(full_time_spec* out, const struct timeval* tv, int utc) noexcept {
    if (out == nullptr || tv == nullptr) return;
    *out = {};
    out->tv_sec = tv->tv_sec;
    out->tv_usec = tv->tv_usec;
    // This runs before localtime_r because it also calls tzset, which localtime_r is not required
    // to do.
    const int west = local_standard_west();
    const time_t t = tv->tv_sec;
    struct tm local {};
    ::localtime_r(&t, &local);
    const bool dst = local.tm_isdst > 0;
    // The abbreviation in effect then: the daylight-saving one when in effect.
    copy_zone_name(out->sLocalTZName, local.tm_zone != nullptr ? local.tm_zone : ::tzname[dst ? 1 : 0]);
    // The offset stays the standard one even in daylight-saving time; the flags carry the extra
    // hour.
    out->iLocalWest = static_cast<std::int16_t>(west);
    // YMDS_FLG_LDST tells of the local zone at this instant and is set for UTC records too, while
    // YMDS_FLG_DST is set only when the record itself is in local time.
    std::uint16_t flags = dst ? YMDS_FLG_LDST : 0;
    struct tm b = local;
    if (utc != 0) {
        ::gmtime_r(&t, &b);
        out->iMinutesWest = 0;
        copy_zone_name(out->sRecordTZName, "UTC");
        flags |= YMDS_FLG_UTC;
    } else {
        out->iMinutesWest = static_cast<std::int16_t>(west);
        copy_zone_name(out->sRecordTZName, out->sLocalTZName);
        if (dst) flags |= YMDS_FLG_DST;
    }
    fields_from_tm(out->Ymds, b);
    out->Ymds.imills = static_cast<std::uint16_t>(flags | ((tv->tv_usec / 1000) & YMDS_MILLS_MASK));
    // The day of the year counts from 0, and like iRelDay it follows the record's zone, so near
    // midnight a UTC and a local record can differ by a day.
    out->iJulianDay = static_cast<std::int16_t>(b.tm_yday);
    out->iRelDay = rel_day(b.tm_year, b.tm_yday);
}

extern "C" void GetTimeFull(full_time_spec* out, int utc) noexcept {
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    TimeFullFromTimeval(out, &tv, utc);
}

extern "C" void GetTimeYmds(ymds_time* out, int utc) noexcept {
    if (out == nullptr) return;
    full_time_spec full;
    GetTimeFull(&full, utc);
    *out = full.Ymds;
}

extern "C" void YmdsFromTm(ymds_time* out, const struct tm* tm, int millis, int utc) noexcept {
    if (out == nullptr || tm == nullptr) return;
    *out = {};
    // Only the bits inside the mask are kept, so millis cannot spill into the flags that share the
    // field.
    std::uint16_t flags = static_cast<std::uint16_t>(millis & YMDS_MILLS_MASK);
    if (utc != 0)
        flags |= YMDS_FLG_UTC;
    else if (tm->tm_isdst > 0)
        flags |= YMDS_FLG_DST | YMDS_FLG_LDST;
    out->imills = flags;
    fields_from_tm(*out, *tm);
}

extern "C" void YmdsFromTime_t(ymds_time* out, time_t t, int millis, int utc) noexcept {
    struct tm b {};
    if (utc != 0)
        ::gmtime_r(&t, &b);
    else
        ::localtime_r(&t, &b);
    YmdsFromTm(out, &b, millis, utc);
}

extern "C" time_t TmFromYmds(const ymds_time* in, struct tm* tm) noexcept {
    if (in == nullptr) return -1;
    struct tm b {};
    tm_from_fields(*in, b);
    time_t t;
    if (in->imills & YMDS_FLG_UTC) {
        t = ::timegm(&b);
    } else {
        // The flag decides which instant is meant when clocks go back and an hour occurs twice.
        b.tm_isdst = (in->imills & YMDS_FLG_DST) ? 1 : 0;
        const int hour = b.tm_hour;
        t = ::mktime(&b);
        // mktime normalises its argument, so a moved hour reveals the mismatch. A summer noon
        // without the flag comes back as 13:00 with tm_isdst 1; the second pass converts 12:00
        // with 1 and keeps noon.
        if (t != -1 && b.tm_hour != hour) {
            // A wrong indicator, or an hour the day does not have: convert
            // again with the indicator the conversion chose.
            const int chosen = b.tm_isdst;
            // The fields are filled again from the record because mktime has changed them. This
            // also clears tm_isdst, which is why it was saved first.
            tm_from_fields(*in, b);
            b.tm_isdst = chosen;
            t = ::mktime(&b);
        }
    }
    if (tm != nullptr) *tm = b;
    return t;
}

extern "C" time_t time_tAndTmFromYmds(const ymds_time* in, struct tm* tm, int seconds_west) noexcept {
    (void)seconds_west; // a UTC record already denotes its instant
    struct tm b {};
    const time_t t = in != nullptr ? TmFromYmds(in, &b) : -1;
    // On failure the caller gets a zeroed tm, whereas TmFromYmds hands back the fields it had
    // filled.
    if (t == -1) b = {};
    if (tm != nullptr) *tm = b;
    return t;
}

extern "C" time_t time_tFromYmds(const ymds_time* in, int* status) noexcept {
    struct tm b {};
    const time_t t = time_tAndTmFromYmds(in, &b, local_standard_west() * 60);
    // The status is 1 whatever the outcome; a failed conversion shows only in the result of -1.
    if (status != nullptr) *status = 1;
    return t;
}

extern "C" void ServFromYmds(serv_ymds_time* out, const ymds_time* in) noexcept {
    if (out == nullptr || in == nullptr) return;
    out->iyear = in->iyear;
    out->imon = in->imon;
    out->iday = in->iday;
    out->isec = in->isec;
    // Microseconds stay below 2^20, so they fit in the low 20 bits, and bits 10 to 15 of imills
    // move up to bits 20 to 25. 250 ms is stored as 250000.
    out->iusec =
        (in->imills & YMDS_MILLS_MASK) * 1000u | (static_cast<std::uint32_t>(in->imills & 0xFC00u) << 10);
}

extern "C" void YmdsFromServ(ymds_time* out, const serv_ymds_time* in) noexcept {
    if (out == nullptr || in == nullptr) return;
    out->iyear = static_cast<std::uint16_t>(in->iyear);
    out->imon = static_cast<std::uint16_t>(in->imon);
    out->iday = static_cast<std::uint16_t>(in->iday);
    out->isec = in->isec;
    // The reverse of ServFromYmds; microseconds below a full millisecond are dropped, so 250999
    // gives 250.
    out->imills =
        static_cast<std::uint16_t>(((in->iusec & 0xFFFFFu) / 1000u) | ((in->iusec >> 10) & 0xFC00u));
}

extern "C" int iPackTime(int hours, int minutes, int seconds) noexcept {
    // Each argument is cut to a signed 16-bit value before the multiplication. 1, 2, 3 gives 3723.
    return static_cast<std::int16_t>(hours) * 3600 + static_cast<std::int16_t>(minutes) * 60 +
           static_cast<std::int16_t>(seconds);
}

extern "C" void unpacktime(std::uint32_t s, std::int16_t* days, std::uint16_t* hours, std::uint16_t* minutes,
                           std::uint16_t* secs) noexcept {
    // Each output is optional. 90061 gives 1 day, 1 hour, 1 minute and 1 second.
    if (days) *days = static_cast<std::int16_t>(s / 86400);
    if (hours) *hours = static_cast<std::uint16_t>(s / 3600 % 24);
    if (minutes) *minutes = static_cast<std::uint16_t>(s / 60 % 60);
    if (secs) *secs = static_cast<std::uint16_t>(s % 60);
}

// yday and the resulting month count from 0, the day from 1: day 60 of 2024 gives month 2, day 1,
// which is 1 March.
extern "C" void MonthDayFromJulian(int year, int yday, int* month, int* day) noexcept {
    // Binary search over the months' first days, then over the days.
    int m = 0;
    int d = 0;
    bool exact = false;
    for (int bit = 8; bit >= 1 && !exact; bit >>= 1) {
        const int candidate = m + bit;
        // The bound is tested first because 8 + 4 would index past the table.
        if (candidate <= 11 && first_yday(year, candidate) <= yday) {
            m = candidate;
            exact = first_yday(year, candidate) == yday;
        }
    }
    if (!exact) {
        const int first = first_yday(year, m);
        const int length = month_length(year, m);
        for (int bit = 16; bit >= 1; bit >>= 1) {
            const int candidate = d + bit;
            // For day 59 of 2024 the month starts at 31 and d goes 16, 24, 28, giving 29 February.
            // The length test holds a yday past the year's end at 31 December.
            if (candidate < length && first + candidate <= yday) d = candidate;
        }
    }
    if (month) *month = m;
    if (day) *day = d + 1;
}

extern "C" char* TZNameBuild(char* out, const char* name, int minutes_west, int flags) noexcept {
    if (out == nullptr) return out;
    if (flags & YMDS_FLG_UTC) {
        std::memcpy(out, "UTC", 4);
        return out;
    }
    std::size_t n = 0;
    // The name is taken up to the first blank or non-printing character and at most seven
    // characters long, so out needs 8 bytes.
    if (name != nullptr) {
        while (n < 7 && name[n] > 0x20 && name[n] < 0x7F) ++n;
        std::memcpy(out, name, n);
    }
    out[n] = '\0';
    if (n > 0) return out;
    // Without a usable name the offset serves as one, with its sign turned to east: 300 gives
    // "-05". The division truncates, so -330 gives "+05".
    const int hours_east = -(minutes_west / 60);
    if (hours_east >= -17 && hours_east <= 17)
        std::snprintf(out, 8, "%+03d", hours_east);
    else
        std::memcpy(out, "???", 4);
    return out;
}
