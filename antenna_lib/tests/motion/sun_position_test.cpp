// The sun's position against PyEphem (refraction off) at random times of
// 2000-2040 at sites around the globe, and the named examples.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ant_motion.h"
#include "zarn/test/support.hpp"

namespace {

// Degrees per radian: angles are divided by it to get radians and multiplied by it to get degrees.
constexpr double kDeg = 180.0 / 3.14159265358979323846;

// The day counts from 1 within the year, and seconds is the UTC second of that day. Longitude,
// positive to the east, and latitude are in degrees.
struct When {
    int year, day;
    double seconds, lon, lat;
};

// Great-circle distance in degrees between two (azimuth, elevation) in degrees.
double separation(double az1, double el1, double az2, double el2) {
    // The haversine form stays accurate for tiny separations and needs no special case where the
    // azimuth wraps: 359.99 and 0.01 at elevation 0 come out 0.02 degrees apart. It also weights
    // azimuth differences by the cosine of the elevation, so they count little near the zenith.
    const double p1 = el1 / kDeg, p2 = el2 / kDeg, dl = (az2 - az1) / kDeg;
    const double h =
        std::pow(std::sin((p2 - p1) / 2), 2) + std::cos(p1) * std::cos(p2) * std::pow(std::sin(dl / 2), 2);
    return 2 * std::asin(std::sqrt(h)) * kDeg;
}

std::vector<std::pair<double, double>> ephem_positions(const std::vector<When>& cases) {
    // All cases go into one script, so Python starts once, and each show call prints one line in
    // the order of the cases. The coordinates are passed as strings because ephem reads strings as
    // degrees and plain numbers as radians.
    std::ostringstream script;
    // 17 significant digits carry a double through text without loss, so both sides compute from
    // the same inputs.
    script.precision(17);
    script
        << "import ephem, datetime, math\n"
           "def show(y, d, s, lon, lat):\n"
           "    o = ephem.Observer(); o.lon = repr(lon); o.lat = repr(lat); o.pressure = 0; o.elevation = 0\n"
           "    o.date = ephem.Date(datetime.datetime(y, 1, 1) + datetime.timedelta(days=d - 1, seconds=s))\n"
           "    sun = ephem.Sun(o)\n"
           "    print(repr(math.degrees(sun.az)), repr(math.degrees(sun.alt)))\n";
    for (const When& w : cases) {
        script << "show(" << w.year << ", " << w.day << ", " << w.seconds << ", " << w.lon << ", " << w.lat
               << ")\n";
    }
    std::vector<std::pair<double, double>> out;
    for (const std::string& line : zarn::test::python_lines(script.str())) {
        std::istringstream in(line);
        double az = 0, el = 0;
        in >> az >> el;
        out.emplace_back(az, el);
    }
    return out;
}

std::pair<double, double> ours(const When& w) {
    // sun_position takes longitude first, then latitude. It reports both angles in radians and
    // also returns the elevation, which has to be identical to the stored one.
    const double site[2] = {w.lon, w.lat};
    double az = -1, el = -1;
    const double returned = sun_position(w.year, w.day, w.seconds, site, &az, &el);
    EXPECT_EQ(returned, el);
    return {az * kDeg, el * kDeg};
}

TEST(SunPosition, AgreesWithEphemAroundTheGlobe) {
    const double sites[8][2] = {{0, 0},         {24.9, 60.2},   {-74.0, 40.7}, {139.7, 35.7},
                                {-58.4, -34.6}, {151.2, -33.9}, {18.4, -77.8}, {179.0, 70.0}};
    std::mt19937 rng(2040);
    std::uniform_int_distribution<int> year(2000, 2040);
    std::uniform_int_distribution<int> day(1, 365);
    std::uniform_real_distribution<double> seconds(0, 86399);
    std::vector<When> cases;
    for (int n = 0; n < 200; ++n) {
        const auto& site = sites[n % 8];
        // The sites take turns, 25 cases each. Braced initialisers are evaluated from left to
        // right, so the order of the random draws is fixed.
        cases.push_back({year(rng), day(rng), std::floor(seconds(rng)), site[0], site[1]});
    }
    // The random days stop at 365, so day 366 needs its own case.
    cases.push_back({2024, 366, 3600, 10.0, 50.0});   // a leap year's last day
    cases.push_back({2021, 200, 86399, 179.0, 10.0}); // local sidereal hours wrap past 24
    const auto expected = ephem_positions(cases);
    // The loop below indexes both lists together, so a missing output line has to end the test
    // here.
    ASSERT_EQ(expected.size(), cases.size());
    double worst = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const When& w = cases[i];
        const auto [az, el] = ours(w);
        SCOPED_TRACE(testing::Message() << w.year << " day " << w.day << " " << w.seconds << " s at " << w.lon
                                        << ", " << w.lat << ": ephem " << expected[i].first << " "
                                        << expected[i].second << ", ours " << az << " " << el);
        EXPECT_GE(az, 0.0);
        EXPECT_LT(az, 360.0);
        const double d = separation(az, el, expected[i].first, expected[i].second);
        // The limit applies to the distance on the sky, not to azimuth and elevation separately.
        EXPECT_LT(d, 0.01);
        worst = std::max(worst, d);
    }
    RecordProperty("worst_degrees", std::to_string(worst));
}

TEST(SunPosition, NamedExamples) {
    struct Case {
        When when;
        double az, el;
    };
    // Near the June solstice at noon on the equator the sun stands north, at about 90 - 23.44 =
    // 66.56 degrees. The last two cases are 06:00 and 18:00 at latitude 45, with the sun in the
    // east and in the west.
    for (const Case& c :
         {Case{{2020, 172, 43200, 0, 0}, 0.97, 66.56}, Case{{2020, 80, 43200, 0, 45}, 177.4, 45.10},
          Case{{2020, 172, 21600, 0, 45}, 72.7, 16.06}, Case{{2020, 172, 64800, 0, 45}, 286.8, 16.63}}) {
        const auto [az, el] = ours(c.when);
        // Azimuth gets the wider tolerance because a small shift on the sky is a larger change in
        // azimuth when the sun is high: at 66.56 degrees the factor is about 2.5.
        EXPECT_NEAR(az, c.az, 0.05) << c.when.seconds;
        EXPECT_NEAR(el, c.el, 0.01) << c.when.seconds;
    }
}

} // namespace
