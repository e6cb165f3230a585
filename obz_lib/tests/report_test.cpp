// Report from observation trees, and the report dump.
#include <sstream>

#include <boost/property_tree/info_parser.hpp>
#include <gtest/gtest.h>

#include "obz/metar_parser.hpp"
#include "obz/report.hpp"
#include "obz/synop_parser.hpp"
#include "report_test_helpers.hpp"

using namespace tzk::zarn;
using namespace tzk::zarn::obz;
using boost::property_tree::ptree;
using obz_test::FixedClock;
using obz_test::info;
using obz_test::tokens_of;

namespace {

// The indent travels in the stream's own iword slot at indent_idx, which the output operator
// reads, so it has to be set before the report is written.
std::string dump(const Report& r, long indent = 0) {
    std::ostringstream out;
    out.iword(indent_idx) = indent;
    out << r;
    return out.str();
}

class ReportTest : public ::testing::Test {
protected:
    // Built before each test body and undone after it, so a report without a time gets this
    // instant. The quarter second is there for the test of fractions in the time line.
    FixedClock clock_{"20261210T130000.250000"};
};

} // namespace

TEST_F(ReportTest, OnlyTypeGivesDefaults) {
    Report r(info("type METAR"));
    EXPECT_EQ(r.type, ReportType::metar);
    // Equality holds only because the clock stands still; with a running one the two calls could
    // differ.
    EXPECT_EQ(r.time, utc_now());
    EXPECT_TRUE(r.message.empty());
    // The values are optionals, so one that is set by mistake makes the whole expression true.
    EXPECT_FALSE(r.wind_direction || r.wind_speed || r.temperature || r.dewpoint || r.station_pressure ||
                 r.sea_level_pressure || r.pressure_3h_change || r.pressure_tendency || r.precipitation ||
                 r.precipitation_time || r.visibility);
    EXPECT_TRUE(r.weather.empty());
    EXPECT_TRUE(r.clouds.empty());
    // SPECI is not a type that Report knows; it becomes unknown, and construction still succeeds.
    EXPECT_EQ(Report(info("type SPECI")).type, ReportType::unknown);
    EXPECT_EQ(Report(info("type SYNOP")).type, ReportType::synop);
}

TEST_F(ReportTest, TimeFromTwelveCharacters) {
    // The text is cut by position into 2026, 12, 10, 12 and 50, giving 10 December 2026, 12:50.
    EXPECT_EQ(Report(info("yyyymmddhhmm 202612101250")).time,
              boost::posix_time::ptime(boost::gregorian::date(2026, 12, 10),
                                       boost::posix_time::hours(12) + boost::posix_time::minutes(50)));
    EXPECT_EQ(Report(info("yyyymmddhhmm 2026121012")).time, utc_now()); // 10 characters: ignored
    // Text of the right length is taken as a time, so a bad month, day or minute throws out of the
    // constructor. Only a wrong length falls back to the clock.
    EXPECT_THROW(Report(info("yyyymmddhhmm 202613101250")), boost::gregorian::bad_month);
    EXPECT_THROW(Report(info("yyyymmddhhmm 202612321250")), boost::gregorian::bad_day_of_month);
    EXPECT_THROW(Report(info("yyyymmddhhmm 2026121012AB")), std::exception);
}

TEST_F(ReportTest, TypedValuesConvertWholeOrCountAsAbsent) {
    // Unlike str2val, these conversions need the whole text to be a number: "12abc" leaves the
    // temperature absent, while the blanks around 3.5 do no harm. A negative precipitation time
    // also counts as absent.
    Report r(info("wind_direction 050\n wind_speed \" 3.5 \"\n temperature 12abc\n dewpoint -0\n"
                  "pressure_tendency 7\n precipitation_time_h -3\n station_pressure_mb 1e3\n"
                  "visibility_more_km 10\n visibility_km 0.8\n"));
    EXPECT_EQ(r.wind_direction, 50.0);
    EXPECT_EQ(r.wind_speed, 3.5);
    EXPECT_FALSE(r.temperature);
    // Comparing with 0.0 would accept either zero, so the sign bit is checked to show that the
    // minus survives.
    EXPECT_TRUE(r.dewpoint && std::signbit(*r.dewpoint));
    EXPECT_EQ(r.pressure_tendency, static_cast<pressure_change>(7));
    EXPECT_FALSE(r.precipitation_time);
    EXPECT_EQ(r.station_pressure, 1000.0);
    ASSERT_TRUE(r.visibility);
    // Both visibility keys are in the tree, and the exact one wins although it comes after
    // visibility_more_km.
    EXPECT_EQ(r.visibility->kind, Visibility::exact);
    EXPECT_EQ(r.visibility->km, 0.8);
}

TEST_F(ReportTest, WeatherAndCloudChildrenInTreeOrder) {
    // Weather and cloud children are mixed, with an unrelated "other" child between them. Each
    // kind is collected in its own list in tree order, and "other" adds no layer even though it
    // has a coverage key.
    Report r(info("weather { intensity VCX\n descriptor TS\n precipitation RAIN\n }\n"
                  "other { coverage FEW }\n clouds { coverage BKN015\n height_m 457.2\n type TCU }\n"
                  "weather { obscuration FG }\n clouds { coverage_okt x\n type CBX }\n"));
    ASSERT_EQ(r.weather.size(), 2u);
    EXPECT_EQ(r.weather[0].intensity, WIntensity::in_vicinity); // prefix lookup
    EXPECT_EQ(r.weather[0].descriptor, WDescriptor::thunderstorm);
    EXPECT_FALSE(r.weather[0].precipitation); // exact codes only
    EXPECT_EQ(r.weather[1].intensity, WIntensity::moderate);
    EXPECT_EQ(r.weather[1].obscuration, WObscuration::fog);
    ASSERT_EQ(r.clouds.size(), 2u);
    // 10 stands for no usable okta count. The count is not derived from the coverage text, so
    // BKN015 does not yield 6 here; below, the unconvertible "x" gives the same 10.
    EXPECT_EQ(r.clouds[0].coverage_okt, 10);
    EXPECT_EQ(r.clouds[0].coverage, "BKN015");
    EXPECT_EQ(r.clouds[0].height_m, 457.2);
    EXPECT_EQ(r.clouds[0].type, CloudType::towering_cumulus);
    EXPECT_EQ(r.clouds[1].coverage_okt, 10);
    // The cloud type is looked up exactly, so CBX is no type, whereas the intensity VCX above
    // passes as VC.
    EXPECT_FALSE(r.clouds[1].type);
}

TEST_F(ReportTest, DumpOfAParsedMetar) {
    MetarParser p(tokens_of("METAR ABCD 101250Z 24010KT 9999 VCTS FEW020CB 12/08 Q1013"));
    // The figures follow from the groups: 10 knots times 0.514444 is 5.14444 m/s, FEW020 is 20
    // times 30.48 or 609.6 meters, and 9999 becomes more than 10000 meters.
    EXPECT_EQ(dump(Report(p.tree)),
              "Type: METAR\n"
              "Time: 2026-Dec-10 12:50:00\n"
              "Message: METAR ABCD 101250Z 24010KT 9999 VCTS FEW020CB 12/08 Q1013\n"
              "Wind direction:  240 deg\n"
              "Wind speed:  5.14444 m/s\n"
              "Temperature:  12 C\n"
              "Dewpoint  8 C\n"
              "Sea Level Pressure  1013 mbar\n"
              "Visibility more than 10000 meters\n"
              "Weather: in vicinity,  thunderstorm\n"
              "Clouds: cover: 1 okt (few clouds) at  609.6 meters , type: cumulonumbus\n");
}

TEST_F(ReportTest, DumpOfAParsedSynopIsIndented) {
    SynopParser p(tokens_of("AAXX 10061 10384 41500 72907 10108 30123 52010 69901"));
    // Every line is shifted by the two blanks asked for. 72907 gives 290 deg and 7 m/s, 10108
    // gives 10.8 C, 30123 gives 1012.3 mbar, and 52010 gives tendency 2 with a change of 1 mbar.
    // There is no dewpoint line because the report has no such group.
    EXPECT_EQ(dump(Report(p.tree), 2), "  Type: SYNOP\n"
                                       "  Time: 2026-Dec-10 06:00:00\n"
                                       "  Message: AAXX 10061 10384 41500 72907 10108 30123 52010 69901\n"
                                       "  Wind direction:  290 deg\n"
                                       "  Wind speed:  7 m/s\n"
                                       "  Temperature:  10.8 C\n"
                                       "  Station Pressure  1012.3 mbar\n"
                                       "  Pressure 3h change 1 mbar\n"
                                       "  Pressure change tendency 2\n"
                                       "  Precipitation  0 mm in  6 hours\n"
                                       "  Visibility less than 100 meters\n");
}

TEST_F(ReportTest, CloudLineForms) {
    struct Case {
        const char* layer;
        const char* line;
    };
    // Okta counts 0 and 3 are printed, while 9 and 12 are not. The description in brackets appears
    // only when the coverage text is a known code, so "clear sky" has none. Height and type are
    // added independently of the cover.
    const Case cases[] = {
        {"coverage \"clear sky\"\n coverage_okt 0", "Clouds: cover: 0 okt"},
        {"coverage NSC", "Clouds: (no significant clouds)"},
        {"coverage VV\n coverage_okt 9\n height_m 30.48", "Clouds: (sky is obscured) at  30.48 meters"},
        {"coverage_okt 12\n height_m 300", "Clouds: at  300 meters"},
        {"coverage_okt 3\n type CI", "Clouds: cover: 3 okt , type: cirrus"},
        {"type CB", "Clouds: , type: cumulonumbus"},
        {"", "Clouds: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        ptree tree;
        // An empty child still counts as a cloud layer, so the last case prints the bare label.
        tree.add_child("clouds", info(c.layer));
        Report r(tree);
        const std::string text = dump(r);
        const std::size_t at = text.find("Clouds: ");
        ASSERT_NE(at, std::string::npos);
        // The comparison runs to the end of the dump, so it also proves that the cloud line comes
        // last and ends with one newline.
        EXPECT_EQ(text.substr(at), std::string(c.line) + "\n");
    }
}

TEST_F(ReportTest, TimeDumpShowsFractionsOnlyWhenSet) {
    // With no time key the report takes the fixture's clock, 13:00:00.25, and the fraction is
    // written with six digits.
    EXPECT_NE(dump(Report(info("type X"))).find("Time: 2026-Dec-10 13:00:00.250000\n"), std::string::npos);
    EXPECT_NE(dump(Report(info("type X"))).find("Type: UNKNOWN\n"), std::string::npos);
}
