// Site map matching: key order, last match wins, typed reads, positions in
// single precision.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "site_map.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using boost::property_tree::ptree;

// Checks which section of a site map is chosen for a set of product keys. load builds the map from
// INI text, query builds the keys, and matched turns the section returned by match into its name,
// so the tables can compare plain strings. Small maps then isolate single rules, such as the
// position limit and the precedence of later sections.
tzk::SiteMap load(const std::string& text) {
    std::istringstream in(text);
    tzk::SiteMap map;
    boost::property_tree::ini_parser::read_ini(in, map);
    return map;
}

// push_back adds each key as a direct child in the given order, without splitting it at dots as
// put would.
ptree query(std::initializer_list<std::pair<const char*, const char*>> keys) {
    ptree q;
    for (const auto& [k, v] : keys) q.push_back({k, ptree(v)});
    return q;
}

// The name of the matching section, or "" for none.
std::string matched(const tzk::SiteMap& map, const ptree& q) {
    const auto section = map.match(q);
    if (!section) return "";
    for (const auto& [name, child] : map) {
        // Compares addresses, not contents: match has to return a reference into the map itself. A
        // copy would end in "?" below.
        if (&child == &*section) return name;
    }
    return "?";
}

// The order of the sections matters because the last match wins. Seen from latitude 60.20, the
// first three lie 0.005, 0.015 and 0.01 away; nopos has a longitude but no latitude.
const char* const kSites = "[vantaa]\nzarn_name=VAN\nzarn_code=fivan\ncountry_id=FI01\nwmo_code=1234\n"
                           "icao_station=EFHK\nlatitude=60.205\nlongitude=24.955\nm_above_sea=50\n"
                           "[north]\nlatitude=60.215\nlongitude=24.96\n"
                           "[close]\nlatitude=60.21\nlongitude=24.96\n"
                           "[nopos]\nzarn_name=NOPOS\nlongitude=24.96\n"
                           "[lower]\nicao_station=abcd\n";

// WMO codes are compared as numbers, so a leading zero or blanks do no harm, while text that is no
// number matches nothing yet does not stop the position from matching. In that last case north is
// the nearest section, but close also lies within the limit and comes later.
TEST(SiteMap, MatchTable) {
    const tzk::SiteMap map = load(kSites);
    struct Case {
        const char* what;
        ptree q;
        const char* section;
    } cases[] = {
        {"name", query({{"zarn_name", "VAN"}}), "vantaa"},
        {"code", query({{"zarn_code", "fivan"}}), "vantaa"},
        {"country", query({{"country_id", "FI01"}}), "vantaa"},
        {"wmo with leading zero", query({{"wmo_code", "01234"}}), "vantaa"},
        {"wmo with blanks", query({{"wmo_code", " 1234 "}}), "vantaa"},
        {"wmo not a number", query({{"wmo_code", "12x"}}), ""},
        {"icao is case-sensitive", query({{"icao_station", "ABCD"}}), ""},
        {"icao", query({{"icao_station", "abcd"}}), "lower"},
        // 60.205/24.955 and 60.21/24.96 both lie within 0.01 in single
        // precision (60.21 - 60.20 comes out just below 0.01): the later wins.
        {"position, last wins", query({{"latitude", "60.20"}, {"longitude", "24.96"}}), "close"},
        {"position far", query({{"latitude", "61"}, {"longitude", "25"}}), ""},
        {"latitude only", query({{"latitude", "60.20"}}), ""},
        {"bad wmo, position matches",
         query({{"wmo_code", "n/a"}, {"latitude", "60.215"}, {"longitude", "24.961"}}), "close"},
        {"no keys", query({{"description", "x"}}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(matched(map, c.q), c.section);
    }
}

TEST(SiteMap, SingleSectionPositions) {
    // Each pair on its own, so that "last wins" does not hide a miss.
    struct Case {
        const char* lat;
        const char* lon;
        bool match;
    } cases[] = {
        {"60.205", "24.955", true},
        {"60.215", "24.96", false},
        {"60.21", "24.96", true},
        {"60.20", "24.97", false},
    };
    // A nominal difference of 0.01 matches in latitude (60.21) but not in longitude (24.97),
    // because rounding to single precision puts them on different sides of the limit.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lat) + " " + c.lon);
        const tzk::SiteMap map = load(std::string("[s]\nlatitude=") + c.lat + "\nlongitude=" + c.lon + "\n");
        EXPECT_EQ(!matched(map, query({{"latitude", "60.20"}, {"longitude", "24.96"}})).empty(), c.match);
    }
}

// One matching key is enough: the differing name of b does not rule it out.
TEST(SiteMap, LaterSectionMatchingByPositionBeatsEarlierName) {
    const tzk::SiteMap map = load("[a]\nzarn_name=X\n[b]\nzarn_name=Y\nlatitude=10\nlongitude=20\n");
    EXPECT_EQ(matched(map, query({{"zarn_name", "X"}, {"latitude", "10.001"}, {"longitude", "20"}})), "b");
}

TEST(SiteMap, EmptyMapAndSectionWithoutLatitude) {
    EXPECT_EQ(matched(tzk::SiteMap(), query({{"zarn_name", "VAN"}})), "");
    const tzk::SiteMap map = load("[nopos]\nlongitude=24.96\n");
    // A missing latitude must not be read as 0, which would match this query.
    EXPECT_EQ(matched(map, query({{"latitude", "0"}, {"longitude", "24.96"}})), "");
}

TEST(SiteMap, ReturnedSectionGivesOtherKeys) {
    const tzk::SiteMap map = load(kSites);
    const auto section = map.match(query({{"zarn_name", "VAN"}}));
    // Stops the test before an empty result is dereferenced.
    ASSERT_TRUE(section);
    EXPECT_EQ(section->get<std::string>("m_above_sea"), "50");
}

} // namespace
