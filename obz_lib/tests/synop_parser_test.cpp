// SYNOP section-1 groups into observation trees.
#include <stdexcept>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <gtest/gtest.h>

#include "obz/conversion.hpp"
#include "obz/synop_parser.hpp"
#include "report_test_helpers.hpp"

using namespace tzk::zarn;
using obz_test::FixedClock;
using obz_test::flat;
using obz_test::tokens_of;

// Feeds whole reports, split into tokens, to the parser's constructor and compares the resulting
// tree, mostly as the one-line text that flat() makes of it. The table cases share the fixture
// SynopGroups, while tests that look at single members, exceptions or their texts stand alone.
// Land reports come first, then ship and mobile ones, whose position groups are required once a
// day-hour group is there. A FixedClock has to exist before a parser is built, because the
// day-hour group carries neither year nor month. The expected texts fix order and number format
// too, not just the values.
TEST(SynopParser, FullReport) {
    // The report says only day 12, hour 06; the 202612 in the expected time has to come from this
    // clock.
    FixedClock clock("20261212T090000");
    // In 30123 and 40234 the leading 0 stands for a dropped thousand: 0123 becomes 1012.3 and 0234
    // becomes 1023.4. In 69901 the amount 990 is a trace, hence 0 mm, and the last digit 1 means 6
    // hours.
    SynopParser p(tokens_of("AAXX 12061 10384 41580 72907 10108 20078 30123 40234 52010 69901"));
    EXPECT_EQ(p.tree.get<std::string>("type"), "SYNOP");
    EXPECT_EQ(p.tree.get<std::string>("yyyymmddhhmm"), "202612120600");
    EXPECT_EQ(p.source_id(), "10384");
    EXPECT_EQ(p.source_id_name(), "wmo_code");
    // The type and the time are in the tree as well, yet do not show in the flat() text, so they
    // are checked on their own above.
    EXPECT_EQ(flat(p.tree),
              "cloud_base_under=1000 visibility_km=30 cloud_cover_okt=7 wind_direction=290 wind_speed=7 "
              "temperature=10.8 dewpoint=7.8 station_pressure_mb=1012.3 sea_level_pressure_mb=1023.4 "
              "pressure_tendency=2 pressure_3h_change_mb=1 precipitation_mm=0 precipitation_time_h=6");
    // Reads the stored text without flat(): a whole speed must be stored as 7, not as 07 or 7.0.
    EXPECT_EQ(p.tree.get<std::string>("wind_speed"), "7");
}

// One row of the tables below; an empty expected text means that no observation may be decoded.
struct SynopCase {
    const char* report;
    const char* expected; // flat() of the tree
};

// GoogleTest finds this by argument type and uses it to name the failing row by its report;
// without it the row would be printed as raw bytes.
void PrintTo(const SynopCase& c, std::ostream* os) {
    *os << '"' << c.report << '"';
}

class SynopGroups : public ::testing::TestWithParam<SynopCase> {
protected:
    // Being a member, the clock is set before the test body builds its parser and lasts until the
    // body is done.
    FixedClock clock_{"20261212T090000"};
};

// One string comparison covers a row completely, so a value too many fails just as a missing one
// does.
TEST_P(SynopGroups, Decode) {
    SynopParser p(tokens_of(GetParam().report));
    EXPECT_EQ(flat(p.tree), GetParam().expected);
}

// The last digit of the day-hour group sets the wind unit: with 4 the speed is in knots, so 10
// becomes 5.14444 m/s, with 1 it is taken as it stands. Cloud base and visibility codes at the
// ends of their scales are open-ended and go under other keys, such as visibility_less_km for 00
// and 90 or visibility_more_km for 89 and 99. Direction keeps three digits (05 gives 050), and a
// following 00113 replaces the speed 07 by 113.
INSTANTIATE_TEST_SUITE_P(
    CloudBaseVisibilityWind, SynopGroups,
    ::testing::Values(
        SynopCase{
            "AAXX 12064 10384 41580 72910",
            "cloud_base_under=1000 visibility_km=30 cloud_cover_okt=7 wind_direction=290 wind_speed=5.14444"},
        SynopCase{"AAXX 12061 10384 41500", "cloud_base_under=1000 visibility_less_km=0.1"},
        SynopCase{"AAXX 12061 10384 41089", "cloud_base_under=50 visibility_more_km=70"},
        SynopCase{"AAXX 12061 10384 41999", "cloud_base_over=2500 visibility_more_km=50"},
        SynopCase{"AAXX 12061 10384 41/84", "visibility_km=50"},
        SynopCase{"AAXX 12061 10384 41890", "cloud_base_under=2500 visibility_less_km=0.05"},
        SynopCase{"AAXX 12061 10384 41/// /////", ""},
        SynopCase{"AAXX 12061 10384 41580 80500",
                  "cloud_base_under=1000 visibility_km=30 cloud_cover_okt=8 wind_direction=050 wind_speed=0"},
        SynopCase{
            "AAXX 12061 10384 41580 72907 00113",
            "cloud_base_under=1000 visibility_km=30 cloud_cover_okt=7 wind_direction=290 wind_speed=113"},
        // dd 99 is a variable wind, no direction of 990 degrees.
        SynopCase{"AAXX 12061 10384 41580 79910",
                  "cloud_base_under=1000 visibility_km=30 cloud_cover_okt=7 wind_speed=10"},
        // The latitude group of a moving station is taken only in front of iRiXhVV,
        // with its longitude group; a later 99 group is the Nddff group.
        SynopCase{"AAXX 12061 10384 99170 71577 41580 72907",
                  "cloud_base_under=1000 visibility_km=30 cloud_cover_okt=7 wind_direction=290 wind_speed=7"},
        SynopCase{"AAXX 12061 10384 41/00 99901 10012",
                  "visibility_less_km=0.1 cloud_cover_okt=9 wind_speed=1 temperature=1.2"}));

// The ///// keeps the place of the wind group, so that the numbered groups start where they
// should. A sign digit of 1 makes 11025 read -2.5. Precipitation 998 means 0.8 mm and 990 none
// that can be measured. Its last digit is a code for the hours: 7 gives 3, 8 gives 9, 9 gives 15
// and a slash 24. An unreadable 6///1 still uses up its group, so the 60101 after it is not taken.
INSTANTIATE_TEST_SUITE_P(
    NumberedGroups, SynopGroups,
    ::testing::Values(
        SynopCase{"AAXX 12061 10384 41/// ///// 11025 20000", "temperature=-2.5 dewpoint=0"},
        SynopCase{"AAXX 12061 10384 41/// ///// 1//// 10108", ""}, // taken once, even when unreadable
        // 29UUU is the relative humidity, no dew point.
        SynopCase{"AAXX 12061 10384 41/// ///// 10108 29079", "temperature=10.8"},
        SynopCase{"AAXX 12061 10384 41/// ///// 39876 49998",
                  "station_pressure_mb=987.6 sea_level_pressure_mb=999.8"},
        SynopCase{"AAXX 12061 10384 41/// ///// 3987/ 4////", "station_pressure_mb=987"},
        SynopCase{"AAXX 12061 10384 41/// ///// 3////", ""},
        // 4a3hhh of a mountain station is a geopotential height, no sea-level pressure.
        SynopCase{"AAXX 12061 10384 41/// ///// 37334 47872", "station_pressure_mb=733.4"},
        SynopCase{"AAXX 12061 10384 41/// ///// 58007", "pressure_tendency=8 pressure_3h_change_mb=0.7"},
        SynopCase{"AAXX 12061 10384 41/// ///// 61230", "precipitation_mm=123 precipitation_time_h=0"},
        SynopCase{"AAXX 12061 10384 41/// ///// 6123/", "precipitation_mm=123 precipitation_time_h=24"},
        SynopCase{"AAXX 12061 10384 41/// ///// 69987", "precipitation_mm=0.8 precipitation_time_h=3"},
        SynopCase{"AAXX 12061 10384 41/// ///// 69908", "precipitation_mm=0 precipitation_time_h=9"},
        SynopCase{"AAXX 12061 10384 41/// ///// 00129 61119",
                  "wind_speed=129 precipitation_mm=111 precipitation_time_h=15"},
        SynopCase{"AAXX 12061 10384 41/// ///// 6///1 60101", ""},
        SynopCase{"AAXX 12061 10384 41/// ///// 70102 8255/ 333 10178",
                  "temperature=17.8"},                                      // section-3 twin taken
        SynopCase{"AAXX 12061 10384 41/// ///// 1010 101080 10108=", ""})); // 5 characters only

// With 72907 used up as the station number, 10108 moves into the wind place: cover 1, direction 01
// as 010, speed 08. No temperature may come out of it, although it looks like one.
TEST(SynopParser, MissingStationNumberShiftsTheGroups) {
    FixedClock clock("20261212T090000");
    SynopParser p(tokens_of("AAXX 12061 41/80 72907 10108"));
    // 41/80 is no station number: the first all-digit group is taken as one.
    EXPECT_EQ(flat(p.tree), "visibility_km=30 cloud_cover_okt=1 wind_direction=010 wind_speed=8");
}

// A report may end after any of its first groups without an error. The tree has one entry more
// once the day-hour group is there.
TEST(SynopParser, ShortReports) {
    FixedClock clock("20261212T090000");
    EXPECT_EQ(SynopParser(tokens_of("AAXX")).tree.size(), 2u);
    SynopParser two(tokens_of("AAXX 12061"));
    EXPECT_EQ(two.tree.size(), 3u);
    EXPECT_EQ(two.tree.get<std::string>("yyyymmddhhmm"), "202612120600");
    EXPECT_EQ(boost::gregorian::to_iso_string(two.date), "20261212");
}

// The exception type depends on where the group breaks. Four characters, or a slash in fifth
// place, leave no readable wind indicator and give BadConversion; one to three characters give
// std::out_of_range. Day 40 is refused by Boost's own date check.
TEST(SynopParser, BadDayHourGroupRefusesTheReport) {
    FixedClock clock("20261212T090000");
    EXPECT_THROW(SynopParser(tokens_of("AAXX 1206/ 10384")), BadConversion); // wind indicator
    EXPECT_THROW(SynopParser(tokens_of("AAXX 1206 10384")), BadConversion);
    for (const char* group : {"1", "12", "120"}) {
        SCOPED_TRACE(group);
        EXPECT_THROW(SynopParser({"AAXX", group}), std::out_of_range);
    }
    EXPECT_THROW(SynopParser(tokens_of("AAXX 40061 10384")), boost::gregorian::bad_day_of_month);
}

// The first digit of the longitude group holds the signs of both coordinates: 1 is north and east,
// 5 south and west, 7 north and west. So 99607 50455 gives -60.7 and -45.5. Under digit 5 a zero
// must still read 0 and not -0. Exactly 90 and 180 degrees are accepted. A report that ends before
// its day-hour group has no position to miss and gives an empty result.
INSTANTIATE_TEST_SUITE_P(
    ShipsAndMobileStations, SynopGroups,
    ::testing::Values(
        // The call sign stands before the day-hour group; the position follows it.
        SynopCase{"BBXX ZDLP 19004 99607 50455 41298 81307 10001",
                  "latitude=-60.7 longitude=-45.5 cloud_base_under=200 visibility_km=20 cloud_cover_okt=8 "
                  "wind_direction=130 wind_speed=3.60111 temperature=0.1"},
        SynopCase{"BBXX SHIP 19001 99170 11577 46/// /0709", "latitude=17 longitude=157.7 wind_direction=070 "
                                                             "wind_speed=9"},
        SynopCase{"BBXX SHIP 19001 99000 50000", "latitude=0 longitude=0"},
        SynopCase{"BBXX SHIP 19001 99900 71800", "latitude=90 longitude=-180"},
        // Section 2 (222Dsvs and the sea groups) is no section-1 twin; section 3 is.
        SynopCase{
            "BBXX SHIP 19001 99170 71577 46/// /0709 10267 22251 00268 20604 61234 333 20232",
            "latitude=17 longitude=-157.7 wind_direction=070 wind_speed=9 temperature=26.7 dewpoint=23.2"},
        // A mobile land station adds its Marsden square and elevation, skipped.
        SynopCase{"OOXX BHO 05194 99210 10799 10119 02524 26/// /3001",
                  "latitude=21 longitude=79.9 wind_direction=300 wind_speed=0.514444"},
        SynopCase{"BBXX SHIP", ""}));

// Each row breaks one group: it is absent, has the wrong lead digits or a slash, or lies out of
// range, as 99901 (90.1 degrees) and 51801 (180.1 degrees) do. The message must tell an absent
// group from a wrong one, which it quotes.
TEST(SynopParser, ShipReportWithoutPositionIsRefusedNamingTheGroup) {
    FixedClock clock("20261212T090000");
    const std::pair<const char*, const char*> cases[] = {
        {"BBXX ZDLP 19004", "SYNOP BBXX report of ZDLP: latitude group 99LaLaLa missing"},
        {"BBXX ZDLP 19004 46/// /0709",
         "SYNOP BBXX report of ZDLP: latitude group 99LaLaLa, found \"46///\""},
        {"BBXX ZDLP 19004 99901 10012",
         "SYNOP BBXX report of ZDLP: latitude group 99LaLaLa, found \"99901\""},
        {"OOXX ZDLP 19004 99607", "SYNOP OOXX report of ZDLP: longitude group QcLoLoLoLo missing"},
        {"BBXX ZDLP 19004 99607 20455",
         "SYNOP BBXX report of ZDLP: longitude group QcLoLoLoLo, found \"20455\""},
        {"BBXX ZDLP 19004 99607 51801",
         "SYNOP BBXX report of ZDLP: longitude group QcLoLoLoLo, found \"51801\""},
        {"BBXX ZDLP 19004 99607 5045/",
         "SYNOP BBXX report of ZDLP: longitude group QcLoLoLoLo, found \"5045/\""},
    };
    // Only std::out_of_range is caught, as its text is compared in full; an exception of another
    // type leaves the test body and fails the test.
    for (const auto& [report, text] : cases) {
        SCOPED_TRACE(report);
        try {
            SynopParser p(tokens_of(report));
            ADD_FAILURE() << "parsed";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), text);
        }
    }
    // Counterpart to the rows above: with both position groups good the report is accepted, and
    // its source is the call sign instead of a station number.
    EXPECT_EQ(SynopParser(tokens_of("BBXX ZDLP 19004 99607 50455")).source_id(), "ZDLP");
}
