// Station and Bulletin from bulletin trees, merging and dumps.
#include <sstream>

#include <boost/property_tree/info_parser.hpp>
#include <gtest/gtest.h>

#include "obz/bulletin.hpp"
#include "obz/metar_parser.hpp"
#include "obz/station.hpp"
#include "report_test_helpers.hpp"

using namespace tzk::zarn;
using namespace tzk::zarn::obz;
using boost::property_tree::ptree;
using obz_test::FixedClock;
using obz_test::info;
using obz_test::tokens_of;

namespace {

// The observations are deliberately out of order, and two share the time 12:50, so this site
// exercises both the sorting by time and the handling of duplicates.
const char* const kHelsinki =
    "site { icao_station ABCD\n wmo_code 2974\n latitude 60.3167\n longitude 24.9667\n m_above_sea 51\n"
    " priority 1\n description \"an airport\"\n"
    " observation { type METAR\n yyyymmddhhmm 202612101250\n message first\n }\n"
    " observation { type METAR\n yyyymmddhhmm 202612101220\n message earlier\n }\n"
    " observation { type METAR\n yyyymmddhhmm 202612101250\n message second\n }\n"
    "}\n";

class StationTest : public ::testing::Test {
protected:
    FixedClock clock_{"20261210T130000"};
};

// Each call returns a time one second after the previous one. The static keeps its value between
// calls, so no two calls yield the same instant.
boost::posix_time::ptime stepping_clock() {
    static boost::posix_time::ptime t(boost::gregorian::date(2026, 1, 1));
    t += boost::posix_time::seconds(1);
    return t;
}

} // namespace

TEST_F(StationTest, IdentityKeys) {
    struct Case {
        const char* site;
        const char* id;
    };
    const Case cases[] = {
        {"icao_station ABCD\n wmo_code 2974\n latitude 60.3167\n longitude 24.9667",
         "ABCD29746031.672496.67"},
        {"wmo_code 10384\n latitude 52.45\n longitude 13.3", "____103840524501330"},
        {"", "_________0000000000"},
        {"icao_station EFHK\n latitude -5.5\n longitude 0.01", "EFHK_____0-55000001"},
        {"wmo_code abc\n latitude north", "_________0000000000"}, // unconvertible values are absent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        EXPECT_EQ(Station(info(c.site)).id, c.id);
    }
}

TEST_F(StationTest, ReadsSiteKeysAndKeepsTheFirstReportOfATime) {
    Station s(info(kHelsinki).get_child("site"));
    EXPECT_EQ(s.wmo_code, 2974);
    EXPECT_EQ(s.icao_station, "ABCD");
    EXPECT_EQ(s.m_above_sea, 51);
    EXPECT_EQ(s.priority, 1u);
    EXPECT_EQ(s.description, "an airport");
    // Reports are ordered and told apart by time alone. Of three observations two remain: "second"
    // is dropped because "first" already holds 12:50, and 12:20 moves to the front.
    ASSERT_EQ(s.reports.size(), 2u);
    EXPECT_EQ(s.reports.begin()->message, "earlier");
    EXPECT_EQ(s.reports.rbegin()->message, "first");
    EXPECT_EQ(Station(info("priority -1")).priority, 4294967295u);
}

// A report without a time takes the current one. Under the fixed clock both get the same instant
// and the second is dropped, although their types differ.
TEST_F(StationTest, ReportsWithoutTimeAreOneUnlessTheClockMoves) {
    const ptree site = info("observation { type METAR }\n observation { type SYNOP }\n");
    EXPECT_EQ(Station(site).reports.size(), 1u);
    const UtcClock previous = set_utc_clock(&stepping_clock);
    // The station has to be built while the stepping clock is installed, since the times are taken
    // during construction; the fixed clock is put back right after.
    const Station moving(site);
    set_utc_clock(previous);
    EXPECT_EQ(moving.reports.size(), 2u);
}

TEST_F(StationTest, MergeAddsReportsAtNewTimesOfTheSameStation) {
    Station s(info(kHelsinki).get_child("site"));
    const Station same(info("icao_station ABCD\n wmo_code 2974\n latitude 60.3167\n longitude 24.9667\n"
                            "observation { yyyymmddhhmm 202612101250\n message replaced? }\n"
                            "observation { yyyymmddhhmm 202612101320\n message later }\n"));
    const Station other(info("icao_station WXYZ\n observation { yyyymmddhhmm 202612101400 }\n"));
    // A station with another key is refused as a whole: merge returns false and the reports stay
    // as they were.
    EXPECT_FALSE(s.merge(other));
    EXPECT_EQ(s.reports.size(), 2u);
    EXPECT_TRUE(s.merge(same));
    // Only 13:20 is new. The 12:50 report of the other side does not replace the one already held,
    // so the message stays "first", and the source keeps both of its reports.
    ASSERT_EQ(s.reports.size(), 3u);
    std::vector<std::string> messages;
    for (const Report& r : s.reports) messages.push_back(r.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"earlier", "first", "later"}));
    EXPECT_EQ(same.reports.size(), 2u);
}

TEST_F(StationTest, BulletinKeepsTheFirstSiteOfAKeyInKeyOrder) {
    const std::string text =
        std::string(kHelsinki) + "site { icao_station AAAA\n }\n other { icao_station BBBB }\n" +
        "site { icao_station ABCD\n wmo_code 2974\n latitude 60.3167\n longitude 24.9667\n"
        " observation { yyyymmddhhmm 202612101400 }\n }\n";
    // Sites are kept in a set ordered by key. The second ABCD site has the same key as the first,
    // so it is dropped together with its 14:00 report, not merged; the "other" child is no site at
    // all.
    Bulletin b(info(text));
    ASSERT_EQ(b.stations.size(), 2u);
    EXPECT_EQ(b.stations.begin()->id, "AAAA_____0000000000");
    EXPECT_EQ(b.stations.rbegin()->reports.size(), 2u); // the first ABCD site's reports only
}

// This takes the whole path: report text to parser tree, tree to INFO text, and that text back
// into a Bulletin. It shows that the keys the parser writes are the ones Station and Report read.
TEST_F(StationTest, ParsedReportsTravelThroughABulletinTree) {
    MetarParser metar(tokens_of("METAR EFHK 101250Z 24010KT 0800 FG VV002 M01/M02 Q1013"));
    ptree bulletin;
    ptree& site = bulletin.add_child("site", ptree());
    // The parser names the key for its own identifier, so the caller need not know which kind of
    // report it holds; here it has to come out as icao_station.
    site.put(metar.source_id_name(), metar.source_id());
    site.add_child("observation", metar.tree);
    std::ostringstream text;
    boost::property_tree::write_info(text, bulletin);

    Bulletin b(info(text.str()));
    ASSERT_EQ(b.stations.size(), 1u);
    const Station& s = *b.stations.begin();
    EXPECT_EQ(s.icao_station, "EFHK");
    ASSERT_EQ(s.reports.size(), 1u);
    const Report& r = *s.reports.begin();
    EXPECT_EQ(r.wind_speed, 10 * 0.514444); // 17 digits read back exactly
    EXPECT_EQ(r.visibility->km, 0.8);
    EXPECT_EQ(r.temperature, -1.0);
    EXPECT_EQ(r.sea_level_pressure, 1013.0);
    ASSERT_EQ(r.clouds.size(), 1u);
    // VV002 arrives as a cloud layer with okta figure 9 and a height of 2 times 30.48, or 60.96
    // meters.
    EXPECT_EQ(r.clouds[0].coverage_okt, 9);
    EXPECT_EQ(r.clouds[0].height_m, 2 * 30.48);
    ASSERT_EQ(r.weather.size(), 1u);
    EXPECT_EQ(r.weather[0].obscuration, WObscuration::fog);
}

TEST_F(StationTest, StationAndBulletinDumps) {
    const std::string text =
        std::string(kHelsinki) + "site { wmo_code 10384\n latitude 52.45\n longitude 13.3\n}\n";
    Bulletin b(info(text));
    std::ostringstream out;
    // Station lines start at this indent, their fields two blanks further in, and the lines of a
    // report another two, so "Type" stands after five blanks.
    out.iword(indent_idx) = 1;
    out << b;
    // The nested output changes the indent on the way down and must restore it, or whatever is
    // written next to the same stream would be shifted.
    EXPECT_EQ(out.iword(indent_idx), 1);
    // ABCD comes first because letters sort before the underscores that replace a missing ICAO
    // code. The second station shows that a missing code drops its line, that height and priority
    // are printed as 0, and that a station without reports gets a notice.
    EXPECT_EQ(out.str(), " Station:\n"
                         "   WMO code: 2974\n"
                         "   ICAO station: ABCD\n"
                         "   Latitude: 60.3167;   Longitude: 24.9667\n"
                         "   Height: 51 meters ASL\n"
                         "   Priority: 1\n"
                         "   Report:\n"
                         "     Type: METAR\n"
                         "     Time: 2026-Dec-10 12:20:00\n"
                         "     Message: earlier\n"
                         "   Report:\n"
                         "     Type: METAR\n"
                         "     Time: 2026-Dec-10 12:50:00\n"
                         "     Message: first\n"
                         " Station:\n"
                         "   WMO code: 10384\n"
                         "   Latitude: 52.45;   Longitude: 13.3\n"
                         "   Height: 0 meters ASL\n"
                         "   Priority: 0\n"
                         "   !!! NOT REPORTING !!!\n");
}
