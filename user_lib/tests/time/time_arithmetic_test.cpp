// Adding to, subtracting and comparing time records, and the UTC form of a
// local record, checked against Python under zones with daylight saving.
#include <sstream>
#include <string>
#include <vector>

#include "../support/clock_seam.hpp"
#include "zarn/test/support.hpp"
#include "ymds_time.h"

namespace {

using usertest::ZoneScope;
using zarn::test::python_lines;

// Checks arithmetic on time records against results worked out by Python. A script prints one line
// per case, numbers splits it into the zone name and integers, and the test builds records from
// fixed positions in that list. Each case runs inside a ZoneScope, because the library's results
// depend on the process time zone. Records are compared as text through show, so a mismatch prints
// readable dates and flags.
std::vector<long> numbers(const std::string& line, std::string* zone) {
    std::istringstream in(line);
    in >> *zone;
    std::vector<long> out;
    for (long v; in >> v;) out.push_back(v);
    return out;
}

// Takes the date first, although the structure starts with the seconds. The last argument fills
// imills, which holds milliseconds in its low 10 bits and flags above them: 0x800 marks UTC, and
// 0x1400 is used for local daylight time.
ymds_time record(long y, long m, long d, long secs, long flags) {
    return ymds_time{static_cast<std::uint32_t>(secs), static_cast<std::uint16_t>(flags),
                     static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m),
                     static_cast<std::uint16_t>(d)};
}

// Puts every field into the text, so equal strings mean equal records; the flags and milliseconds
// appear together in hex.
std::string show(const ymds_time& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %05u %04x", t.iyear, t.imon, t.iday, t.isec, t.imills);
    return buf;
}

// A local record keeps its wall clock over a daylight-saving change; a UTC
// record moves in UTC whatever the local zone does.
TEST(TimeArithmetic, AddSecondsAgreesWithPython) {
    const auto lines = python_lines(R"(
import datetime as dt
cases = [  # zone, record, flags, seconds
  ("Europe/Berlin", "2024-02-28 12:00:00", 0, 86400),
  ("Europe/Berlin", "2024-01-01 00:00:00", 0, -1),
  ("Europe/Berlin", "2024-03-30 12:00:00", 0, 86400),          # across spring forward
  ("Europe/Berlin", "2024-03-30 12:00:00", 0, 2 * 86400 + 3600),
  ("Europe/Berlin", "2024-10-26 12:00:00", 0x1400, 86400),     # across fall back
  ("Europe/Berlin", "2024-10-28 06:00:00", 0, -3 * 86400),
  ("Europe/Berlin", "2024-03-31 01:30:00", 0, 3600),           # within the day
  ("Europe/Berlin", "2024-07-15 00:00:10", 0x1400, -40 * 86400),
  ("America/New_York", "2024-03-09 22:00:00", 0, 43200),
  ("America/New_York", "2024-11-02 23:59:59", 0x1400, 1),
  ("Europe/Berlin", "2024-03-30 23:30:00", 0x800, 9000),       # UTC across Berlin's change
  ("Europe/Berlin", "2024-10-26 23:30:00", 0x1800, 7200),
  ("America/New_York", "2024-03-10 05:00:00", 0x800, 86400 + 7200),
  ("UTC", "2023-12-31 23:59:59", 0x800, 1),
  ("UTC", "2024-12-31 12:00:00", 0, 366 * 86400),
]
for zone, w, flags, s in cases:
    a = dt.datetime.fromisoformat(w)
    b = a + dt.timedelta(seconds=s)
    secs = lambda t: t.hour * 3600 + t.minute * 60 + t.second
    print(zone, a.year, a.month, a.day, secs(a), flags, s, b.year, b.month, b.day, secs(b))
)");
    // Stops the test if the script printed too little, since an empty list would otherwise pass
    // without checking anything.
    ASSERT_EQ(lines.size(), 15u);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::string zone;
        const auto v = numbers(line, &zone);
        ASSERT_EQ(v.size(), 10u);
        ZoneScope scope(zone.c_str());
        // Positions 0 to 4 are the start record, 5 the seconds to add, and 6 to 9 the expected
        // date and time.
        ymds_time t = record(v[0], v[1], v[2], v[3], v[4]);
        ymds_add_seconds(static_cast<int>(v[5]), &t);
        // Noon on 30 March in Berlin plus 86400 s must give noon on 31 March, although only 23
        // hours pass between them. The expected record reuses the input flags, so no daylight flag
        // is added for the new date.
        EXPECT_EQ(show(t), show(record(v[6], v[7], v[8], v[9], v[4]))) << "flags are kept";
    }
}

TEST(TimeArithmetic, AddMillisecondsCarries) {
    struct Case {
        ymds_time in;
        int ms;
        ymds_time out;
    };
    const Case cases[] = {
        {record(2024, 1, 1, 10, 0x800), -1, record(2024, 1, 1, 9, 0x800 | 999)},
        {record(2024, 1, 1, 0, 0), -1, record(2023, 12, 31, 86399, 999)},
        {record(2024, 1, 1, 86399, 0x800 | 999), 1, record(2024, 1, 2, 0, 0x800)},
        {record(2024, 1, 1, 10, 500), 2700, record(2024, 1, 1, 13, 200)},
        {record(2024, 1, 1, 10, 500), -2700, record(2024, 1, 1, 7, 800)},
    };
    ZoneScope zone("UTC");
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.in));
        ymds_time t = c.in;
        // 500 ms plus 2700 is 3200, so 3 s are carried and 200 ms stay. 500 minus 2700 is -2200,
        // so 3 s are borrowed and 800 ms stay. The flag bits must not take part in this.
        YmdsAddMs(c.ms, &t);
        EXPECT_EQ(show(t), show(c.out));
    }
}

TEST(TimeArithmetic, UtcFormAgreesWithZoneinfo) {
    const auto lines = python_lines(R"(
import datetime as dt, zoneinfo
utc = dt.timezone.utc
cases = [("Europe/Berlin", "2024-07-01 15:00:00"), ("Europe/Berlin", "2024-07-01 01:30:00"),
         ("Europe/Berlin", "2024-01-01 00:30:00"), ("Europe/Berlin", "2024-03-31 03:00:00"),
         ("Europe/Berlin", "2024-10-27 01:59:59"), ("America/New_York", "2024-12-31 20:00:00"),
         ("America/New_York", "2024-07-04 22:15:00"), ("UTC", "2024-02-29 23:00:00")]
for zone, w in cases:
    z = zoneinfo.ZoneInfo(zone)
    a = dt.datetime.fromisoformat(w).replace(tzinfo=z)
    std = a.utcoffset() - a.dst()
    u = a.astimezone(utc)
    secs = lambda t: t.hour * 3600 + t.minute * 60 + t.second
    print(zone, a.year, a.month, a.day, secs(a), 0x1400 if a.dst() else 0, int(-std.total_seconds() / 60),
          u.year, u.month, u.day, secs(u))
)");
    ASSERT_EQ(lines.size(), 8u);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::string zone;
        const auto v = numbers(line, &zone);
        ASSERT_EQ(v.size(), 10u);
        ZoneScope scope(zone.c_str());
        // Adds 321 ms to the flags to show that the milliseconds pass through the conversion.
        const ymds_time local = record(v[0], v[1], v[2], v[3], v[4] | 321);
        ymds_time u{};
        // The last argument is the standard offset in minutes west, without daylight saving. For
        // 15:00 in Berlin in July it is -60, and the record's daylight flag accounts for the
        // second hour, which gives 13:00 UTC.
        UtcFromYmds(&u, &local, static_cast<int>(v[5]));
        // The result gains 0x800, loses 0x400 and keeps 0x1000, so 0x1400 turns into 0x1800.
        const long flags = ((v[4] & 0x1000) | 0x800) | 321;
        EXPECT_EQ(show(u), show(record(v[6], v[7], v[8], v[9], flags)));
        ymds_time again{};
        // The offset of 999 minutes would shift the time visibly if it were applied to a record
        // that is already UTC.
        UtcFromYmds(&again, &u, 999);
        EXPECT_EQ(show(again), show(u)) << "a UTC record stays as it is";
    }
}

TEST(TimeArithmetic, SubtractHonoursEachRecordsUtcFlag) {
    const auto lines = python_lines(R"(
import datetime as dt, zoneinfo
z = zoneinfo.ZoneInfo("Europe/Berlin")
utc = dt.timezone.utc
def rec(w, is_utc):
    n = dt.datetime.fromisoformat(w)
    a = n.replace(tzinfo=utc if is_utc else z)
    flags = 0x800 if is_utc else (0x1400 if a.dst() else 0)
    return a, [n.year, n.month, n.day, n.hour * 3600 + n.minute * 60 + n.second, flags]
pairs = [("2024-07-01 12:00:00", True, "2024-07-01 12:00:00", False),
         ("2024-07-01 12:00:00", False, "2024-07-01 12:00:00", True),
         ("2024-03-31 12:00:00", False, "2024-03-30 12:00:00", False),
         ("2024-10-27 12:00:00", False, "2024-10-26 12:00:00", False),
         ("2024-03-01 00:00:00", False, "2024-02-28 00:00:00", False),
         ("2024-01-01 00:30:00", True, "2023-12-31 23:30:00", False),
         ("2025-06-01 00:00:00", True, "2024-01-01 00:00:00", True),
         ("2024-06-01 00:00:00", False, "2028-06-01 00:00:00", False)]
for wa, ua, wb, ub in pairs:
    a, ra = rec(wa, ua)
    b, rb = rec(wb, ub)
    d = int((a.astimezone(utc) - b.astimezone(utc)).total_seconds())  # elapsed, not wall-clock
    d = max(-31622400, min(31622400, d))
    print("Europe/Berlin", *ra, *rb, d)
)");
    ASSERT_EQ(lines.size(), 8u);
    // One scope serves the whole loop because every case uses Berlin time.
    ZoneScope scope("Europe/Berlin");
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::string zone;
        const auto v = numbers(line, &zone);
        ASSERT_EQ(v.size(), 11u);
        // Each line holds two records of five numbers, followed by the expected difference in
        // seconds.
        const ymds_time a = record(v[0], v[1], v[2], v[3], v[4]);
        const ymds_time b = record(v[5], v[6], v[7], v[8], v[9]);
        // Noon on 31 March minus noon on 30 March is 82800 s, because the clocks went forward in
        // between. Noon UTC minus noon Berlin time on 1 July is 7200 s.
        EXPECT_EQ(iymds_subtract(&a, &b), v[10]);
        // Swapping the records must only change the sign, at the limits too.
        EXPECT_EQ(iymds_subtract(&b, &a), -v[10]);
    }
    const ymds_time a = record(2024, 1, 1, 0, 0);
    const ymds_time b = record(2020, 1, 1, 0, 0);
    // Differences are limited to 366 days, which is 31622400 s, in either direction.
    EXPECT_EQ(iymds_subtract(&a, &b), 31622400) << "more than two years apart";
    EXPECT_EQ(iymds_subtract(&b, &a), -31622400);
}

TEST(TimeArithmetic, SubtractMilliseconds) {
    ZoneScope zone("UTC");
    const ymds_time a = record(2024, 5, 1, 36000, 100);
    const ymds_time b = record(2024, 5, 1, 35999, 900);
    // 36000.100 s minus 35999.900 s: the milliseconds alone would give -800, and the whole second
    // brings that to 200.
    EXPECT_EQ(iYmdsSubtractMs(&a, &b), 200);
    EXPECT_EQ(iYmdsSubtractMs(&b, &a), -200);
    const ymds_time c = record(2024, 5, 21, 36000, 0);
    // 20 days are 1728000000 ms, less the 100 ms that only the earlier record has.
    EXPECT_EQ(iYmdsSubtractMs(&c, &a), 1727999900);
    const ymds_time far = record(2024, 5, 22, 36000, 100);
    // 21 days in milliseconds still fit a 32-bit int, which ends a little short of 25 days.
    EXPECT_EQ(iYmdsSubtractMs(&far, &a), 1814400000) << "21 days";
    EXPECT_EQ(iYmdsSubtractMs(&a, &far), -1814400000);
    const ymds_time same = record(2024, 5, 1, 36000, 100);
    EXPECT_EQ(iymds_subtract(&a, &same), 0);
}

TEST(TimeArithmetic, Comparisons) {
    // The results are signs seen from this record: 1 when it is the later one, -1 when it is the
    // earlier one.
    const ymds_time base = record(2024, 5, 1, 100, 500);
    struct Case {
        ymds_time other;
        int plain;
        int with_ms;
    };
    // In the second case the other record has 499 ms and the UTC flag. Only the millisecond
    // comparison sees a difference, and it must mask the flag, or 0x800 | 499 would look larger
    // than 500.
    const Case cases[] = {
        {record(2024, 5, 1, 100, 500), 0, 0}, {record(2024, 5, 1, 100, 0x800 | 499), 0, 1},
        {record(2024, 5, 1, 101, 0), -1, -1}, {record(2024, 4, 30, 86399, 999), 1, 1},
        {record(2023, 12, 31, 0, 0), 1, 1},   {record(2024, 6, 1, 0, 0), -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.other));
        EXPECT_EQ(iymds_compare(&base, &c.other), c.plain);
        EXPECT_EQ(iYmdsCompareMs(&base, &c.other), c.with_ms);
    }
    // In this form the microseconds take the low 20 bits and the flags start at bit 20. Compared
    // as a plain number, the flag would make s1 the larger one.
    serv_ymds_time s1{2024, 5, 1, 100, 500000u | (0x800u << 10)};
    serv_ymds_time s2{2024, 5, 1, 100, 500001u};
    EXPECT_EQ(iymds_compare_serv(&s1, &s2), -1) << "flag bits do not count";
    EXPECT_EQ(iymds_compare_serv(&s2, &s1), 1);
    s2.iusec = 500000;
    EXPECT_EQ(iymds_compare_serv(&s1, &s2), 0);
}

} // namespace
