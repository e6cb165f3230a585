// Time records and their conversions, checked against Python's datetime
// and zoneinfo under UTC and zones with daylight saving, across changes.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/time.h>
#include <vector>

#include "../support/clock_seam.hpp"
#include "zarn/test/support.hpp"
#include "ymds_time.h"

namespace {

using usertest::ZoneScope;
using zarn::test::python_lines;

// Checks conversions between instants, broken-down times and time records, mostly against lines
// printed by Python's zoneinfo. The tests split each line into fields, switch the process to the
// zone named first, convert, and compare field by field. Opposite directions are covered by
// separate tests: instants to records, and records back to instants. The remaining tests use fixed
// values for zone names, the service form, packed times and the current time.
std::vector<std::string> fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string f; in >> f;) out.push_back(f);
    return out;
}

long num(const std::string& s) {
    return std::stol(s);
}

// Instants around the 2024 changes of Berlin and New York, and a few more.
const char* const kInstants = R"(
zones = ["UTC", "Europe/Berlin", "America/New_York"]
utc = dt.timezone.utc
stamps = ["1970-01-01 00:00:00", "2000-01-01 00:00:00", "2024-02-29 12:00:00", "2024-12-31 23:59:59",
          "2024-03-31 00:59:59", "2024-03-31 01:00:00", "2024-10-27 00:59:59", "2024-10-27 01:00:00",
          "2024-03-10 06:59:59", "2024-03-10 07:00:00", "2024-11-03 05:59:59", "2024-11-03 06:00:00",
          "2024-06-30 22:30:00", "2038-01-19 03:14:07"]
instants = [int(dt.datetime.fromisoformat(s).replace(tzinfo=utc).timestamp()) for s in stamps]
def rel(d): return (d - dt.date(1970, 1, 1)).days + 17
)";

TEST(TimeRecords, FullTimeSpecAgreesWithZoneinfo) {
    // The import line is put in front because the shared snippet already uses dt when it builds
    // the instants.
    const auto lines = python_lines(std::string("import datetime as dt, zoneinfo\n") + kInstants + R"(
for zone in zones:
    z = zoneinfo.ZoneInfo(zone)
    for t in instants:
        l = dt.datetime.fromtimestamp(t, z)
        u = dt.datetime.fromtimestamp(t, utc)
        std = l.utcoffset() - l.dst()
        west = int(-std.total_seconds() / 60)
        print(zone, t, 123456, l.year, l.month, l.day, l.hour * 3600 + l.minute * 60 + l.second,
              1 if l.dst() else 0, l.tzname(), west, l.timetuple().tm_yday - 1, rel(l.date()),
              u.year, u.month, u.day, u.hour * 3600 + u.minute * 60 + u.second, u.timetuple().tm_yday - 1, rel(u.date()))
)");
    // Three zones times 14 instants.
    ASSERT_EQ(lines.size(), 42u);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const auto f = fields(line);
        // The zone, the instant and its microseconds come first, then nine values of the local
        // form and six of the UTC form.
        ASSERT_EQ(f.size(), 18u);
        // Must come before the conversions, since they take the local zone from TZ; it is set anew
        // for each line.
        ZoneScope zone(f[0].c_str());
        const struct timeval tv { num(f[1]), num(f[2]) };
        const bool dst = f[7] == "1";
        full_time_spec local;
        TimeFullFromTimeval(&local, &tv, 0);
        EXPECT_EQ(local.Ymds.iyear, num(f[3]));
        EXPECT_EQ(local.Ymds.imon, num(f[4]));
        EXPECT_EQ(local.Ymds.iday, num(f[5]));
        EXPECT_EQ(local.Ymds.isec, static_cast<std::uint32_t>(num(f[6])));
        // 123456 microseconds are cut to 123 ms, which share the field with the daylight flags.
        EXPECT_EQ(local.Ymds.imills, (dst ? 0x1400 : 0) | 123);
        EXPECT_STREQ(local.sLocalTZName, f[8].c_str());
        EXPECT_STREQ(local.sRecordTZName, f[8].c_str());
        // The standard offset, which does not move with daylight saving: Berlin gives -60 in July
        // as well as in January.
        EXPECT_EQ(local.iLocalWest, num(f[9]));
        EXPECT_EQ(local.iMinutesWest, num(f[9]));
        EXPECT_EQ(local.iJulianDay, num(f[10]));
        // Counts days from 1970-01-01, which itself has the number 17.
        EXPECT_EQ(local.iRelDay, num(f[11]));
        EXPECT_EQ(local.tv_sec, num(f[1]));
        EXPECT_EQ(local.tv_usec, 123456);

        full_time_spec u;
        TimeFullFromTimeval(&u, &tv, 1);
        EXPECT_EQ(u.Ymds.iyear, num(f[12]));
        EXPECT_EQ(u.Ymds.imon, num(f[13]));
        EXPECT_EQ(u.Ymds.iday, num(f[14]));
        EXPECT_EQ(u.Ymds.isec, static_cast<std::uint32_t>(num(f[15])));
        // A UTC record still notes that the local zone has daylight saving at that instant,
        // through 0x1000, but it does not carry 0x400.
        EXPECT_EQ(u.Ymds.imills, (dst ? 0x1800 : 0x800) | 123);
        EXPECT_STREQ(u.sRecordTZName, "UTC");
        EXPECT_STREQ(u.sLocalTZName, f[8].c_str());
        // The record's own offset is 0 here, while iLocalWest below still describes the local
        // zone.
        EXPECT_EQ(u.iMinutesWest, 0);
        EXPECT_EQ(u.iLocalWest, num(f[9]));
        EXPECT_EQ(u.iJulianDay, num(f[16]));
        EXPECT_EQ(u.iRelDay, num(f[17]));

        ymds_time y;
        // 7 is passed as the milliseconds and must come back in the low bits. The last argument
        // chooses local form with 0 and UTC with 1.
        YmdsFromTime_t(&y, num(f[1]), 7, 0);
        EXPECT_EQ(y.isec, local.Ymds.isec);
        EXPECT_EQ(y.imills, (dst ? 0x1400 : 0) | 7);
        YmdsFromTime_t(&y, num(f[1]), 7, 1);
        EXPECT_EQ(y.iday, u.Ymds.iday);
        EXPECT_EQ(y.imills, 0x807) << "never 0x1000 on a UTC record from a broken-down time";
    }
}

// Records as Python sees them: local wall times (fold 0 with 0x400 when
// daylight saving is in effect, fold 1 for the repeated hour's second
// pass) and UTC records, each with the instant it denotes.
TEST(TimeRecords, RecordsConvertToTheInstantTheyDenote) {
    const auto lines = python_lines(R"(
import datetime as dt, zoneinfo
utc = dt.timezone.utc
walls = ["2024-01-15 08:00:00", "2024-07-01 12:00:00", "2024-03-31 03:30:00", "2024-03-30 23:59:59",
         "2024-10-27 02:30:00", "2024-10-27 03:30:00", "2024-11-03 01:30:00", "2024-12-31 23:00:00"]
for zone in ["UTC", "Europe/Berlin", "America/New_York"]:
    z = zoneinfo.ZoneInfo(zone)
    for w in walls:
        n = dt.datetime.fromisoformat(w)
        secs = n.hour * 3600 + n.minute * 60 + n.second
        for fold in (0, 1):
            a = n.replace(tzinfo=z, fold=fold)
            if a.astimezone(utc).astimezone(z).replace(tzinfo=None) != n:
                continue  # a wall time the day does not have
            if fold == 1 and a.utcoffset() == n.replace(tzinfo=z, fold=0).utcoffset():
                continue  # not a repeated hour
            flags = 0x1400 if a.dst() else 0
            print(zone, n.year, n.month, n.day, secs, flags, int(a.timestamp()))
        u = n.replace(tzinfo=utc)
        print(zone, n.year, n.month, n.day, secs, 0x800, int(u.timestamp()))
)");
    // The script gives 50 lines: each of the 8 wall times as a local and as a UTC record in three
    // zones, and one more for each of the two repeated hours.
    ASSERT_GT(lines.size(), 40u);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const auto f = fields(line);
        ASSERT_EQ(f.size(), 7u);
        ZoneScope zone(f[0].c_str());
        // The fields are put in the structure's order, seconds and flags before the date, not in
        // the order the script prints them.
        const ymds_time rec{static_cast<std::uint32_t>(num(f[4])), static_cast<std::uint16_t>(num(f[5])),
                            static_cast<std::uint16_t>(num(f[1])), static_cast<std::uint16_t>(num(f[2])),
                            static_cast<std::uint16_t>(num(f[3]))};
        const time_t expected = num(f[6]);
        struct tm b {};
        // In Berlin 02:30 on 27 October occurs twice. With 0x1400 it means 00:30 UTC, with no
        // flags 01:30 UTC, so the flags decide the instant.
        EXPECT_EQ(TmFromYmds(&rec, &b), expected);
        // Starts at 0 so that the 1 expected below must have been stored by the call.
        int status = 0;
        EXPECT_EQ(time_tFromYmds(&rec, &status), expected);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(time_tAndTmFromYmds(&rec, &b, -7200), expected) << "the offset is never applied to UTC";
        EXPECT_EQ(b.tm_mday, rec.iday);
        EXPECT_EQ(b.tm_hour, static_cast<int>(rec.isec / 3600));
        if (rec.imills & YMDS_FLG_UTC) {
            // The local-daylight flag does not change a UTC record's instant.
            ymds_time with_ldst = rec;
            with_ldst.imills |= YMDS_FLG_LDST;
            EXPECT_EQ(time_tFromYmds(&with_ldst, &status), expected);
        } else if (std::string(f[0]) != "UTC" && rec.iday != 27 && rec.iday != 3) {
            // Outside the repeated hour a wrong daylight-saving flag is corrected.
            ymds_time wrong = rec;
            // 27 October and 3 November are left out because in their repeated hour the flag is
            // the only thing that tells the two instants apart, so a wrong one cannot be noticed.
            wrong.imills ^= YMDS_FLG_DST;
            EXPECT_EQ(TmFromYmds(&wrong, &b), expected);
        }
    }
}

TEST(TimeRecords, MonthAndDayOfTheYearsDays) {
    const auto lines = python_lines(R"(
import datetime as dt
for y in (1900, 2000, 2023, 2024):
    n = 366 if (y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)) else 365
    d0 = dt.date(y, 1, 1)
    print(y, " ".join("%d,%d" % ((d0 + dt.timedelta(k)).month - 1, (d0 + dt.timedelta(k)).day) for k in range(n)))
)");
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) {
        const auto f = fields(line);
        const int year = static_cast<int>(num(f[0]));
        SCOPED_TRACE(year);
        // The first field is the year, so field k belongs to day k - 1, counted from 0.
        for (std::size_t k = 1; k < f.size(); ++k) {
            int month = -1;
            int day = -1;
            MonthDayFromJulian(year, static_cast<int>(k - 1), &month, &day);
            // Months count from 0 and days from 1, so day 0 gives "0,1". ASSERT ends the test at
            // the first mismatch instead of reporting one for every later day.
            ASSERT_EQ(std::to_string(month) + "," + std::to_string(day), f[k]) << "day of the year " << k - 1;
        }
    }
    int month = -1;
    int day = -1;
    MonthDayFromJulian(2023, 365, &month, &day);
    // Day 365 does not exist in 2023, so the result stays at month 11, day 31, which is 31
    // December.
    EXPECT_EQ(month * 100 + day, 1131) << "past the year's end: its last day";
    MonthDayFromJulian(2024, -3, &month, &day);
    // A negative day stays at the start of the year: month 0, day 1.
    EXPECT_EQ(month * 100 + day, 1);
}

TEST(TimeRecords, ZoneNames) {
    struct Case {
        const char* name;
        int west;
        int flags;
        const char* expected;
    };
    const Case cases[] = {
        {"CEST", -60, 0x1400, "CEST"},
        {"", -120, 0, "+02"},
        {"", 300, 0, "-05"},
        {"", 0, 0, "+00"},
        {"", -1080, 0, "???"},
        {"CET", -60, 0x800, "UTC"},
        {"ABCDEFGHIJ", 0, 0, "ABCDEFG"},
        {"E T", 300, 0, "E"},
        {" X", 59, 0, "+00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // One byte more than the 8 a name may take with its terminator; the check on out[8] guards
        // it.
        char out[9];
        std::memset(out, '#', sizeof out);
        TZNameBuild(out, c.name, c.west, c.flags);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(out[8], '#');
    }
    char out[8];
    // A null name is treated like an empty one, and the call returns the text it built.
    EXPECT_STREQ(TZNameBuild(out, nullptr, -60, 0), "+01");
}

TEST(TimeRecords, ServiceFormAndPackedTimes) {
    // 45296 is 12:34:56 in seconds; iPackTime below gives the same number.
    const ymds_time t{45296, static_cast<std::uint16_t>(0x1400 | 789), 2024, 7, 1};
    serv_ymds_time s;
    ServFromYmds(&s, &t);
    EXPECT_EQ(s.iyear, 2024u);
    EXPECT_EQ(s.isec, 45296u);
    // 789 ms become 789000 microseconds. The flags move up by 10 bits because microseconds need 20
    // bits where milliseconds need 10.
    EXPECT_EQ(s.iusec, 789000u | (0x1400u << 10));
    ymds_time back{};
    YmdsFromServ(&back, &s);
    // Comparing raw bytes works because the fields fill the 12 bytes without padding.
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
    s.iusec = 999999u | (0x800u << 10);
    YmdsFromServ(&back, &s);
    // 999999 microseconds are cut to 999 ms; rounding would give 1000 and require a carry into the
    // seconds.
    EXPECT_EQ(back.imills, 0x800 | 999);

    EXPECT_EQ(iPackTime(12, 34, 56), 45296);
    // One hour back plus 30 s: -3600 + 30.
    EXPECT_EQ(iPackTime(-1, 0, 30), -3570);
    // Only the low 16 bits of the hour remain, which is 1.
    EXPECT_EQ(iPackTime(0x10001, 0, 0), 3600) << "taken as 16-bit";
    std::int16_t days = 0;
    std::uint16_t h = 0, m = 0, sec = 0;
    unpacktime(2 * 86400 + 3 * 3600 + 4 * 60 + 5, &days, &h, &m, &sec);
    EXPECT_EQ(days, 2);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(m, 4);
    EXPECT_EQ(sec, 5);
    // Fixes the sizes at compile time, so a changed field type or added padding stops the build.
    static_assert(sizeof(ymds_time) == 12);
    static_assert(sizeof(serv_ymds_time) == 20);
}

TEST(TimeRecords, ClockReadsTheCurrentTime) {
    ZoneScope zone("UTC");
    usertest::fake_clock::set(1719793800, 250000); // 2024-07-01 00:30:00.250 UTC
    full_time_spec full;
    GetTimeFull(&full, 0);
    ymds_time y;
    GetTimeYmds(&y, 1);
    // Both readings are taken by now. This test has no fixture to restore the clock, so it does so
    // itself before the checks.
    usertest::fake_clock::clear();
    // 00:30 is 1800 s into the day.
    EXPECT_EQ(full.Ymds.isec, 1800u);
    EXPECT_EQ(full.Ymds.imills, 250);
    EXPECT_STREQ(full.sLocalTZName, "UTC");
    EXPECT_EQ(y.imills, 0x800 | 250);
    EXPECT_EQ(y.iday, 1);
}

} // namespace
