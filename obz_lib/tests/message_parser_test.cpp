// The parser base: the joined message and the report-day rule.
#include <stdexcept>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <gtest/gtest.h>

#include "obz/conversion.hpp"
#include "obz/metar_parser.hpp"
#include "obz/synop_parser.hpp"
#include "report_test_helpers.hpp"

using namespace tzk::zarn;
using obz_test::FixedClock;

// No clock is fixed here, so the day 10 is resolved against whatever clock is installed; the
// checks therefore stay off the date.
TEST(MessageParser, JoinsTheGroupsWithSingleBlanks) {
    MetarParser p({"METAR", "ABCD", "101250Z"});
    EXPECT_EQ(p.tree.get<std::string>("message"), "METAR ABCD 101250Z");
    EXPECT_EQ(p.tree.begin()->first, "message"); // the first key of every tree
    EXPECT_EQ(p.source_id(), "ABCD");
    EXPECT_EQ(p.source_id_name(), "icao_station");
}

// SynopParser's own constructor body throws no length_error, so the error has to come from the
// shared base.
TEST(MessageParser, EmptyReportIsALengthError) {
    EXPECT_THROW(MetarParser({}), std::length_error);
    EXPECT_THROW(SynopParser({}), std::length_error);
}

TEST(MessageParser, ReportDayStepsBackFromToday) {
    struct Case {
        const char* now;
        const char* day;
        const char* expected;
    };
    // Day 31 seen from 10 March 2026 skips February, which has no 31st, and lands on 31 January.
    // The third case is stamped 12:50 with the clock at 12:00 and still counts as today: days are
    // compared, not hours.
    const Case cases[] = {
        {"20260302T120000", "28", "20260228"}, // February of the same year
        {"20260310T120000", "31", "20260131"}, // the previous month with a 31st
        {"20261210T120000", "10", "20261210"}, // today
        {"20260101T000500", "31", "20251231"}, // over the year's end
        {"20240301T000000", "29", "20240229"}, // leap day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.now) + " day " + c.day);
        // Must stand before the parser, which settles the date while it is being constructed.
        FixedClock clock(c.now);
        MetarParser p({"METAR", "ABCD", std::string(c.day) + "1250Z"});
        EXPECT_EQ(boost::gregorian::to_iso_string(p.date), c.expected);
        EXPECT_EQ(p.tree.get<std::string>("yyyymmddhhmm"), std::string(c.expected) + "1250");
    }
}

// 00 and 32 are readable numbers but no days, so the calendar refuses them, while AB already fails
// as a number. bad_day_of_month derives from std::out_of_range, so a handler for that type takes
// it too.
TEST(MessageParser, BadReportDayRaisesThePartsErrors) {
    FixedClock clock("20261210T120000");
    EXPECT_THROW(MetarParser({"METAR", "ABCD", "001250Z"}), boost::gregorian::bad_day_of_month);
    EXPECT_THROW(MetarParser({"METAR", "ABCD", "321250Z"}), boost::gregorian::bad_day_of_month);
    EXPECT_THROW(MetarParser({"METAR", "ABCD", "AB1250Z"}), BadConversion);
    EXPECT_THROW(SynopParser({"AAXX", "00061"}), boost::gregorian::bad_day_of_month);
}
