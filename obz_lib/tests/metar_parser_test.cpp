// METAR groups into observation trees.
#include <stdexcept>

#include <gtest/gtest.h>

#include "obz/conversion.hpp"
#include "obz/metar_parser.hpp"
#include "report_test_helpers.hpp"

using namespace tzk::zarn;
using obz_test::FixedClock;
using obz_test::flat;
using obz_test::tokens_of;

namespace {

// Puts every report ten minutes before the fixed time: the groups are prefixed with 101250Z and
// the clock stands at 13:00 on the 10th, so the day resolves to 20261210 whenever the tests run.
class MetarParserTest : public ::testing::Test {
protected:
    // A fixture member is built before the test body, so the clock is already fixed when the first
    // parser is constructed.
    FixedClock clock_{"20261210T130000"};

    static MetarParser parse(const std::string& groups) {
        return MetarParser(tokens_of("METAR ABCD 101250Z " + groups));
    }
};

} // namespace

// A property tree keeps its children in insertion order, so the key list also pins the order in
// which the parser writes. The values are read as text, which makes a change in number formatting
// fail here as well.
TEST_F(MetarParserTest, FullReportWritesKeysInGroupOrder) {
    MetarParser p(tokens_of("METAR ABCD 101250Z 24010KT 9999 FEW020 12/08 Q1013"));
    std::vector<std::string> keys;
    for (const auto& child : p.tree) keys.push_back(child.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"message", "type", "yyyymmddhhmm", "wind_direction",
                                              "wind_speed", "visibility_more_km", "clouds", "temperature",
                                              "dewpoint", "sea_level_pressure_mb"}));
    EXPECT_EQ(p.tree.get<std::string>("type"), "METAR");
    EXPECT_EQ(p.tree.get<std::string>("yyyymmddhhmm"), "202612101250");
    EXPECT_EQ(p.tree.get<std::string>("wind_direction"), "240");
    // 10 knots times 0.514444 is 5.14444; the trailing 3 is the nearest double showing through.
    // The tables below expect the shorter 5.14444 because flat() gives fewer digits.
    EXPECT_EQ(p.tree.get<std::string>("wind_speed"), "5.1444400000000003"); // 17 significant digits
    EXPECT_EQ(p.tree.get<std::string>("visibility_more_km"), "10");
    EXPECT_EQ(p.tree.get<std::string>("temperature"), "12");
    EXPECT_EQ(p.tree.get<std::string>("dewpoint"), "8");
    EXPECT_EQ(p.tree.get<std::string>("sea_level_pressure_mb"), "1013");
    // Cloud heights are coded in hundreds of feet: 020 is 2000 ft, times 0.3048 is 609.6 m.
    EXPECT_EQ(flat(p.tree.get_child("clouds")), "coverage=FEW coverage_okt=1 height_m=609.6");
}

// One row of the tables below. The message, type and time keys do not appear in the expected text,
// so an empty string means that the groups added nothing to the tree.
struct GroupCase {
    const char* groups;
    const char* expected; // flat() of the tree
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GroupCase. Without it a failing case would be shown as the raw bytes of two pointers instead of
// its groups.
void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << '"' << c.groups << '"';
}

// Does not derive from MetarParserTest, so it fixes the same clock itself; the 101250Z prefix in
// Decode relies on it.
class MetarGroups : public ::testing::TestWithParam<GroupCase> {
protected:
    FixedClock clock_{"20261210T130000"};
};

TEST_P(MetarGroups, Decode) {
    MetarParser p(tokens_of(std::string("METAR ABCD 101250Z ") + GetParam().groups));
    EXPECT_EQ(flat(p.tree), GetParam().expected);
}

// The direction survives a bad speed: 2401KT yields 240 and is also listed as undecoded, whereas
// 5KT has no direction to keep. Slashes are a missing wind, not an error, and leave no mark.
// Speeds are stored in m/s, so 105 knots becomes 54.0166 and 5 MPS stays 5.
INSTANTIATE_TEST_SUITE_P(
    Wind, MetarGroups,
    ::testing::Values(GroupCase{"24010G20KT", "wind_direction=240 wind_speed=5.14444"}, // gusts are not read
                      GroupCase{"VRB03KT", "wind_speed=1.54333"}, GroupCase{"/////KT", ""},
                      GroupCase{"24005MPS", "wind_direction=240 wind_speed=5"},
                      GroupCase{"24010KT 18005KT",
                                "wind_direction=240 wind_speed=5.14444"}, // first group only
                      // A three-digit speed is kept whole.
                      GroupCase{"240100KT", "wind_direction=240 wind_speed=51.4444"},
                      GroupCase{"240105G130KT", "wind_direction=240 wind_speed=54.0166"},
                      // A unit with too few digits keeps the report and marks the group.
                      GroupCase{"5KT 9999", "undecoded=5KT visibility_more_km=10"},
                      GroupCase{"KT 12/08", "undecoded=KT temperature=12 dewpoint=8"},
                      GroupCase{"MPS", "undecoded=MPS"},
                      GroupCase{"2401KT", "wind_direction=240 undecoded=2401KT"},
                      GroupCase{"240KT", "wind_direction=240 undecoded=240KT"},
                      GroupCase{"24012345KT", "wind_direction=240 undecoded=24012345KT"}));

// The flag is tried alone, last and first, since in front it must not use up the place of the wind
// group. OK has two characters and is dropped without an undecoded mark too.
INSTANTIATE_TEST_SUITE_P(
    ShortGroups, MetarGroups,
    ::testing::Values(
        // One-character groups (the "$" maintenance flag) are ignored wherever they stand.
        GroupCase{"$", ""},
        GroupCase{"24010KT 9999 12/08 Q1013 $", "wind_direction=240 wind_speed=5.14444 visibility_more_km=10 "
                                                "temperature=12 dewpoint=8 sea_level_pressure_mb=1013"},
        GroupCase{"$ 24010KT", "wind_direction=240 wind_speed=5.14444"}, GroupCase{"A 1 OK", ""}));

// Four figures are metres, so 0800 is 0.8 km, and a second such group is ignored; visibility in
// statute miles is not read. CAVOK depends on its place: after a weather group it adds nothing,
// but when it comes first it suppresses the later FEW020 and -RA. Its own keys then follow the
// pressure, so they are written only after the other groups.
INSTANTIATE_TEST_SUITE_P(
    VisibilityAndCavok, MetarGroups,
    ::testing::Values(GroupCase{"0800", "visibility_km=0.8"}, GroupCase{"0800 1200", "visibility_km=0.8"},
                      GroupCase{"10SM", ""}, GroupCase{"3/4SM", ""},
                      GroupCase{"CAVOK", "visibility_more_km=10 clouds{coverage=clear sky coverage_okt=0}"},
                      GroupCase{"-RA CAVOK", "weather{intensity=- precipitation=RA}"},
                      GroupCase{"CAVOK FEW020 -RA 12/08 Q1013",
                                "temperature=12 dewpoint=8 sea_level_pressure_mb=1013 visibility_more_km=10 "
                                "clouds{coverage=clear sky coverage_okt=0}"}));

// Weather and cloud groups may repeat, each adding a child of its own, unlike wind or temperature,
// where the first group wins. Only one precipitation type is kept per group, so SHRASN gives RA.
// VV counts as 9 oktas, and FEW/// drops just the height. BKN015CB is 1500 ft, or 457.2 m.
INSTANTIATE_TEST_SUITE_P(
    WeatherAndClouds, MetarGroups,
    ::testing::Values(GroupCase{"VCSH", ""}, GroupCase{"TS", "weather{descriptor=TS}"},
                      GroupCase{"+TSRA", "weather{intensity=+ descriptor=TS precipitation=RA}"},
                      GroupCase{"-SHRASN", "weather{intensity=- descriptor=SH precipitation=RA}"},
                      GroupCase{"VCFG BR", "weather{intensity=VC obscuration=FG} weather{obscuration=BR}"},
                      GroupCase{"FC", "weather{phenomena=FC}"}, GroupCase{"PROB30", ""},
                      GroupCase{"NSC", "clouds{coverage=NSC coverage_okt=0}"},
                      GroupCase{"BKN015CB", "clouds{coverage=BKN coverage_okt=6 height_m=457.2 type=CB}"},
                      GroupCase{"VV001", "clouds{coverage=VV coverage_okt=9 height_m=30.48}"},
                      GroupCase{"FEW///", "clouds{coverage=FEW coverage_okt=1}"},
                      GroupCase{"SCT080 OVC100TCU",
                                "clouds{coverage=SCT coverage_okt=3 height_m=2438.4} clouds{coverage=OVC "
                                "coverage_okt=8 height_m=3048 type=TCU}"}));

// M00 keeps its sign and is written as -0. The first valid group closes the matter: after 12///
// the later 14/09 does not even supply the missing dew point, and A2992 wins over Q1020. Groups of
// the wrong length, such as M5/01, Q101 or A29920, are passed over without an undecoded mark.
INSTANTIATE_TEST_SUITE_P(TemperatureAndPressure, MetarGroups,
                         ::testing::Values(GroupCase{"M05/M12", "temperature=-5 dewpoint=-12"},
                                           GroupCase{"05/M02", "temperature=5 dewpoint=-2"},
                                           GroupCase{"M03/04", "temperature=-3 dewpoint=4"},
                                           GroupCase{"M00/M01", "temperature=-0 dewpoint=-1"},
                                           // A missing dew point keeps the temperature.
                                           GroupCase{"M58/", "temperature=-58"},
                                           GroupCase{"12/", "temperature=12"},
                                           GroupCase{"12/// 14/09", "temperature=12"},
                                           GroupCase{"12/M 1/08 ///// M5/01 12/0", ""},
                                           GroupCase{"12/08 14/09", "temperature=12 dewpoint=8"},
                                           GroupCase{"Q1013 Q1020", "sea_level_pressure_mb=1013"},
                                           // An altimeter setting in inches is the same QNH as a Q group.
                                           GroupCase{"A2992", "sea_level_pressure_mb=1013.21"},
                                           GroupCase{"A2992 Q1020", "sea_level_pressure_mb=1013.21"},
                                           GroupCase{"Q101 A29920 Q////", ""}));

// Remarks and trends describe no observed condition: nothing after them counts.
INSTANTIATE_TEST_SUITE_P(
    RemarksAndTrends, MetarGroups,
    ::testing::Values(GroupCase{"24010KT RMK COR 0246 -RA 12/08", "wind_direction=240 wind_speed=5.14444"},
                      GroupCase{"9999 FEW020 TEMPO -SHRASN BKN010",
                                "visibility_more_km=10 clouds{coverage=FEW coverage_okt=1 height_m=609.6}"},
                      GroupCase{"BECMG 24015KT 5000", ""},
                      GroupCase{"12/08 NOSIG Q1013", "temperature=12 dewpoint=8"},
                      GroupCase{"CAVOK RMK FEW020",
                                "visibility_more_km=10 clouds{coverage=clear sky coverage_okt=0}"},
                      // Only the whole words end the report.
                      GroupCase{"RMKX 0800", "visibility_km=0.8"}));

// 2992 stands for 29.92 inches of mercury, at about 33.864 hPa to the inch. The full text pins the
// conversion factor, which the rounded 1013.21 in the table would not. The value is a sea-level
// pressure and must not turn up as station pressure.
TEST_F(MetarParserTest, AltimeterSettingIsConvertedToHectopascal) {
    EXPECT_EQ(parse("A2992").tree.get<std::string>("sea_level_pressure_mb"), "1013.2069082289198");
    EXPECT_EQ(parse("A2992").tree.count("station_pressure_mb"), 0u);
}

// A report that ends after the station is accepted, not refused: it holds just the message and
// type, and the time key is absent rather than empty. Code that reads the time has to allow for
// that.
TEST_F(MetarParserTest, ShortReports) {
    MetarParser three(tokens_of("METAR ABCD 101250Z"));
    EXPECT_EQ(three.tree.size(), 3u);
    EXPECT_EQ(three.tree.get<std::string>("yyyymmddhhmm"), "202612101250");
    MetarParser two(tokens_of("METAR ABCD"));
    EXPECT_EQ(two.tree.size(), 2u);
    EXPECT_EQ(two.tree.count("yyyymmddhhmm"), 0u);
    EXPECT_EQ(two.source_id(), "ABCD");
}

// COR moves the station and the day group one place on, so both have to be looked up after the
// skip. Day 09 seen from the 10th is the day before, hence 20261209.
TEST_F(MetarParserTest, CorrectionBeforeTheStationIsSkipped) {
    MetarParser p(tokens_of("METAR COR SMJP 092200Z 14002KT 9999 FEW018 32/23 Q1010"));
    EXPECT_EQ(p.source_id(), "SMJP");
    EXPECT_EQ(p.tree.get<std::string>("yyyymmddhhmm"), "202612092200");
    EXPECT_EQ(flat(p.tree), "wind_direction=140 wind_speed=1.02889 visibility_more_km=10 "
                            "clouds{coverage=FEW coverage_okt=1 height_m=548.64} temperature=32 dewpoint=23 "
                            "sea_level_pressure_mb=1010");
}

// One to three characters are refused for their length, even though 12 and 121 begin with a
// readable day. The empty group and the one starting with a slash raise the conversion error
// instead, so a caller has to expect both kinds.
TEST_F(MetarParserTest, BadDayTimeGroupRefusesTheReport) {
    for (const char* group : {"1", "12", "121"}) {
        SCOPED_TRACE(group);
        EXPECT_THROW(MetarParser({"METAR", "ABCD", group}), std::out_of_range);
    }
    EXPECT_THROW(MetarParser({"METAR", "ABCD", ""}), BadConversion);
    EXPECT_THROW(MetarParser({"METAR", "ABCD", "/01250Z"}), BadConversion);
    // Four characters give an unchecked short time, which a Report ignores.
    EXPECT_EQ(MetarParser({"METAR", "ABCD", "1012"}).tree.get<std::string>("yyyymmddhhmm"), "2026121012");
}
