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

TEST(SynopParser, FullReport) {
    FixedClock clock("20261212T090000");
    SynopParser p(tokens_of("AAXX 12061 10384 41580 72907 10108 20078 30123 40234 52010 69901"));
    EXPECT_EQ(p.tree.get<std::string>("type"), "SYNOP");
    EXPECT_EQ(p.tree.get<std::string>("yyyymmddhhmm"), "202612120600");
    EXPECT_EQ(p.source_id(), "10384");
    EXPECT_EQ(p.source_id_name(), "wmo_code");
    EXPECT_EQ(flat(p.tree),
              "cloud_base_under=1000 visibility_km=30 cloud_cover_okt=7 wind_direction=290 wind_speed=7 "
              "temperature=10.8 dewpoint=7.8 station_pressure_mb=1012.3 sea_level_pressure_mb=1023.4 "
              "pressure_tendency=2 pressure_3h_change_mb=1 precipitation_mm=0 precipitation_time_h=6");
    EXPECT_EQ(p.tree.get<std::string>("wind_speed"), "7");
}

struct SynopCase {
    const char* report;
    const char* expected; // flat() of the tree
};

void PrintTo(const SynopCase& c, std::ostream* os) {
    *os << '"' << c.report << '"';
}

class SynopGroups : public ::testing::TestWithParam<SynopCase> {
protected:
    FixedClock clock_{"20261212T090000"};
};

TEST_P(SynopGroups, Decode) {
    SynopParser p(tokens_of(GetParam().report));
    EXPECT_EQ(flat(p.tree), GetParam().expected);
}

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

TEST(SynopParser, MissingStationNumberShiftsTheGroups) {
    FixedClock clock("20261212T090000");
    SynopParser p(tokens_of("AAXX 12061 41/80 72907 10108"));
    // 41/80 is no station number: the first all-digit group is taken as one.
    EXPECT_EQ(flat(p.tree), "visibility_km=30 cloud_cover_okt=1 wind_direction=010 wind_speed=8");
}

TEST(SynopParser, ShortReports) {
    FixedClock clock("20261212T090000");
    EXPECT_EQ(SynopParser(tokens_of("AAXX")).tree.size(), 2u);
    SynopParser two(tokens_of("AAXX 12061"));
    EXPECT_EQ(two.tree.size(), 3u);
    EXPECT_EQ(two.tree.get<std::string>("yyyymmddhhmm"), "202612120600");
    EXPECT_EQ(boost::gregorian::to_iso_string(two.date), "20261212");
}

TEST(SynopParser, BadDayHourGroupRefusesTheReport) {
    FixedClock clock("20261212T090000");
    EXPECT_THROW(SynopParser(tokens_of("AAXX 1206/ 10384")), BadConversion); // wind indicator
    EXPECT_THROW(SynopParser(tokens_of("AAXX 1206 10384")), BadConversion);
    for (const char* group : {"1", "12", "120"}) {
        SCOPED_TRACE(group);
        EXPECT_THROW(SynopParser({"AAXX", group}), std::out_of_range);
    }
    EXPECT_THROW(SynopParser(tokens_of("AAXX 40061 10384")), boost::gregorian::bad_day_of_month);
    EXPECT_THROW(SynopParser(tokens_of("BBXX ZDLP 19004")), BadConversion);
}
