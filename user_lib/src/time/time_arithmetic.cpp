// Adding to, comparing and subtracting time records.
//
// A UTC record is moved and compared in UTC; a local record through the
// local calendar with its own daylight-saving flag.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <ctime>
#include <initializer_list>

#include "time/time_detail.hpp"
#include "ymds_time.h"

namespace {

using zarn::user::detail::tm_from_fields;

constexpr std::int64_t kDay = 86400;
constexpr int kSubtractLimit = 31622400;         // 366 days
constexpr int kSubtractMsLimitSeconds = 1814400; // 21 days

bool is_utc(const ymds_time& t) {
    return (t.imills & YMDS_FLG_UTC) != 0;
}

// Days since 1970-01-01 of a Gregorian date (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Moves the record's date and time of day by seconds on a calendar without
// zone changes: UTC, or a wall clock shifted by an offset.
void add_seconds_plain(ymds_time& t, std::int64_t seconds) {
    const std::int64_t total = days_from_civil(t.iyear, t.imon, t.iday) * kDay + t.isec + seconds;
    std::int64_t days = total / kDay;
    std::int64_t rest = total % kDay;
    if (rest < 0) {
        rest += kDay;
        --days;
    }
    std::int64_t y;
    unsigned m;
    unsigned d;
    civil_from_days(days, y, m, d);
    t.iyear = static_cast<std::uint16_t>(y);
    t.imon = static_cast<std::uint16_t>(m);
    t.iday = static_cast<std::uint16_t>(d);
    t.isec = static_cast<std::uint32_t>(rest);
}

// The local calendar: through the zone data, keeping the wall-clock time of
// day when the move crosses a daylight-saving change.
bool add_seconds_local(ymds_time& t, int seconds) {
    const int indicator = (t.imills & YMDS_FLG_DST) ? 1 : 0;
    struct tm moved {};
    for (int used : {indicator, 1 - indicator}) {
        struct tm b {};
        tm_from_fields(t, b);
        b.tm_isdst = used;
        time_t base = ::mktime(&b);
        if (base == -1) return false;
        const time_t when = base + seconds;
        if (::localtime_r(&when, &moved) == nullptr) return false;
        if ((moved.tm_isdst > 0 ? 1 : 0) == used) break;
    }
    t.iyear = static_cast<std::uint16_t>(moved.tm_year + 1900);
    t.imon = static_cast<std::uint16_t>(moved.tm_mon + 1);
    t.iday = static_cast<std::uint16_t>(moved.tm_mday);
    t.isec = static_cast<std::uint32_t>(moved.tm_hour * 3600 + moved.tm_min * 60 + moved.tm_sec);
    return true;
}

// The calendar time of a record by its own UTC flag; a local record with
// its daylight-saving flag as the indicator.
std::int64_t instant_of(const ymds_time& t) {
    struct tm b {};
    tm_from_fields(t, b);
    if (is_utc(t)) return ::timegm(&b);
    b.tm_isdst = (t.imills & YMDS_FLG_DST) ? 1 : 0;
    return ::mktime(&b);
}

template <class T>
int sign_of(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool same_date(const ymds_time& a, const ymds_time& b) {
    return a.iyear == b.iyear && a.imon == b.imon && a.iday == b.iday;
}

} // namespace

extern "C" void ymds_add_seconds(int seconds, ymds_time* t) noexcept {
    if (t == nullptr) return;
    const std::int64_t within = static_cast<std::int64_t>(t->isec) + seconds;
    if (within >= 0 && within < kDay) {
        t->isec = static_cast<std::uint32_t>(within);
        return;
    }
    if (is_utc(*t) || !add_seconds_local(*t, seconds)) add_seconds_plain(*t, seconds);
}

extern "C" void YmdsAddMs(int millis, ymds_time* t) noexcept {
    if (t == nullptr) return;
    int q = millis / 1000;
    int r = millis % 1000 + (t->imills & YMDS_MILLS_MASK);
    if (r < 0) {
        r += 1000;
        --q;
    } else if (r >= 1000) {
        r -= 1000;
        ++q;
    }
    t->imills = static_cast<std::uint16_t>((t->imills & ~YMDS_MILLS_MASK) | r);
    ymds_add_seconds(q, t);
}

extern "C" int iymds_compare(const ymds_time* a, const ymds_time* b) noexcept {
    if (a->iyear != b->iyear) return sign_of(a->iyear, b->iyear);
    if (a->imon != b->imon) return sign_of(a->imon, b->imon);
    if (a->iday != b->iday) return sign_of(a->iday, b->iday);
    return sign_of(a->isec, b->isec);
}

extern "C" int iYmdsCompareMs(const ymds_time* a, const ymds_time* b) noexcept {
    const int c = iymds_compare(a, b);
    if (c != 0) return c;
    return sign_of(a->imills & YMDS_MILLS_MASK, b->imills & YMDS_MILLS_MASK);
}

extern "C" int iymds_compare_serv(const serv_ymds_time* a, const serv_ymds_time* b) noexcept {
    if (a->iyear != b->iyear) return sign_of(a->iyear, b->iyear);
    if (a->imon != b->imon) return sign_of(a->imon, b->imon);
    if (a->iday != b->iday) return sign_of(a->iday, b->iday);
    if (a->isec != b->isec) return sign_of(a->isec, b->isec);
    return sign_of(a->iusec & 0xFFFFFu, b->iusec & 0xFFFFFu);
}

extern "C" int iymds_subtract(const ymds_time* a, const ymds_time* b) noexcept {
    // The plain difference holds only when both records count in one zone.
    if (same_date(*a, *b) && is_utc(*a) == is_utc(*b)) {
        return static_cast<int>(static_cast<std::int64_t>(a->isec) - static_cast<std::int64_t>(b->isec));
    }
    const int years = a->iyear - b->iyear;
    if (years < -2) return -kSubtractLimit;
    if (years > 2) return kSubtractLimit;
    std::int64_t diff = instant_of(*a) - instant_of(*b);
    if (diff > kSubtractLimit) diff = kSubtractLimit;
    if (diff < -kSubtractLimit) diff = -kSubtractLimit;
    return static_cast<int>(diff);
}

extern "C" int iYmdsSubtractMs(const ymds_time* a, const ymds_time* b) noexcept {
    int s = iymds_subtract(a, b);
    int d = static_cast<int>(a->imills & YMDS_MILLS_MASK) - static_cast<int>(b->imills & YMDS_MILLS_MASK);
    if (s > 0 && d < 0) {
        d += 1000;
        --s;
    } else if (s < 0 && d > 0) {
        d -= 1000;
        ++s;
    }
    if (s > kSubtractMsLimitSeconds - 1) return kSubtractMsLimitSeconds * 1000;
    if (s < -(kSubtractMsLimitSeconds - 1)) return -kSubtractMsLimitSeconds * 1000;
    return s * 1000 + d;
}

extern "C" void UtcFromYmds(ymds_time* out, const ymds_time* in, int minutes_west) noexcept {
    if (out == nullptr || in == nullptr) return;
    *out = *in;
    if (is_utc(*out)) return;
    int minutes = minutes_west;
    if (out->imills & YMDS_FLG_DST) {
        out->imills = static_cast<std::uint16_t>(out->imills & ~YMDS_FLG_DST);
        minutes -= 60;
    }
    // An offset shift: plain arithmetic, the local zone plays no part.
    add_seconds_plain(*out, static_cast<std::int64_t>(minutes) * 60);
    out->imills = static_cast<std::uint16_t>(out->imills | YMDS_FLG_UTC);
}
