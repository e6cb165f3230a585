// Radar geometry against the exact 4/3-earth relations (Doviak and Zrnic,
// Doppler Radar and Weather Observations, eq. 2.28), PRF and Nyquist
// intervals, projection and earth-model names, and great-circle points.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "radar_geometry.h"

namespace {

// Compares the radar formulas, in kilometres and radians, with independent calculations made here:
// exact_beam() for the beam over the enlarged earth and haversine() for points on the real sphere.
// Approximate forms get tolerances sized to what they leave out, and exact forms get
// rounding-sized ones. Related functions are also chained, so that a PRF, a projection name or an
// earth point has to come back from its inverse. Held limits, fallbacks and degenerate triangles
// are checked separately, as the general formulas would not reach them.
constexpr double kR = 8495.0; // 4/3 earth
// Slightly below M_PI. DegenerateTriangles compares results with this value exactly, so the two
// are not interchangeable.
constexpr double kPi = 3.14159265358979;

// The beam at slant range r and elevation theta over the 4/3 earth, with
// the radar at height 0: height h and earth range e.
struct Beam {
    // theta is in radians here, while exact_beam() and BeamCase take degrees.
    double r, theta, h, e;
};

Beam exact_beam(double r, double theta_deg) {
    const double th = theta_deg * M_PI / 180;
    // Law of cosines in the triangle of earth centre, radar and target, whose angle at the radar
    // is 90 degrees plus theta. For 100 km at 0.5 degrees the height is about 1.46 km.
    const double h = std::sqrt(r * r + kR * kR + 2 * r * kR * std::sin(th)) - kR;
    // The angle at the earth's centre times the radius, so e is measured along the ground.
    const double e = kR * std::atan2(r * std::cos(th), kR + r * std::sin(th));
    return {r, th, h, e};
}

struct BeamCase {
    double r, theta_deg;
};

constexpr BeamCase kBeams[] = {{10, 0.5}, {50, 1.5}, {100, 0.5}, {100, 10}, {150, 2.4},
                               {200, 1},  {200, 5},  {250, 0.5}, {80, 20},  {30, 45}};

TEST(RadarGeometry, ShortFormsStayWithinTheirSeriesError) {
    for (const BeamCase& c : kBeams) {
        SCOPED_TRACE(testing::Message() << c.r << " km at " << c.theta_deg << " deg");
        const Beam b = exact_beam(c.r, c.theta_deg);
        // The series run in powers of this ratio; at 100 km it is about 0.0118, so each further
        // power matters far less.
        const double u = b.r / kR;
        const double s = std::sin(b.theta);
        const double co = std::cos(b.theta);
        // h = r sin + r^2/2R drops the terms R(u^2 s^2/2 + u^3 s/2 - ...).
        const double h_err = fhgt_from_slr_elv(b.r, b.theta, 0.0) - b.h;
        // Leaving out the next terms can only make the short form too high for these upward beams,
        // so the error has a sign as well as a bound.
        EXPECT_GE(h_err, -1e-9);
        // The allowance is the first omitted terms plus 5 percent for the rest of the series, and
        // 1e-9 for rounding.
        EXPECT_LE(h_err,
                  1.05 * kR * (u * u * s * s / 2 + u * u * u * std::fabs(s) / 2 + u * u * u * u / 8) + 1e-9);
        EXPECT_NEAR(fhgt_from_slr_elv(b.r, b.theta, 0.25), fhgt_from_slr_elv(b.r, b.theta, 0) + 0.25, 1e-12);
        // e = r cos(u + theta) drops R(u^2 s (1 - cos) + u^3 cos (1/2 + s^2 - cos^2/3)).
        const double e_bound =
            1.05 * kR * (u * u * s * (1 - co) + u * u * u * std::fabs(co * (0.5 + s * s - co * co / 3))) +
            kR * u * u * u * u;
        EXPECT_NEAR(fear_from_slr_elv(b.r, b.theta), b.e, e_bound);
        // The drop of the earth below a level line: 100 km gives 10000 / 16990, about 0.59 km.
        EXPECT_NEAR(fearthcurve(b.r), b.r * b.r / (2 * kR), 1e-12);

        // The slant range of a height and the elevation of a slant range and
        // height solve the law of cosines exactly.
        EXPECT_NEAR(fslr_from_hgt_elv(b.h, b.theta, 0.0), b.r, 1e-8);
        EXPECT_NEAR(felv_from_slr_hgt(b.r, b.h, 0.0), b.theta, 1e-10);
        EXPECT_NEAR(felv_from_slr_hgt(b.r, b.h + 0.3, 0.3), b.theta, 1e-6) << "a radar above the ground";

        // The forms from earth range, within what they neglect.
        EXPECT_NEAR(fslr_from_ear_hgt(b.e, b.h, 0.0), b.r, 2e-4 * b.r);
        EXPECT_NEAR(fslr_from_ear_elv(b.e, b.theta), b.r, 2e-4 * b.r);
        EXPECT_NEAR(felv_from_ear_hgt(b.e, b.h, 0.0), b.theta, 2e-3);
        EXPECT_NEAR(fhgt_from_ear_elv(b.e, b.theta, 0.0), b.h, 5e-3 * b.h);
        // At low elevations slant and earth range are nearly equal, and the height rests on their
        // small difference, so whatever is neglected in either grows too large to test.
        if (c.theta_deg >= 5) {
            EXPECT_NEAR(fhgt_from_slr_ear(b.r, b.e, 0.0), b.h, 1e-2 * b.h);
        }
    }
}

TEST(RadarGeometry, EdgesOfTheForms) {
    // With no distance along the ground the target counts as straight overhead, and a negative
    // earth range is treated alike.
    EXPECT_DOUBLE_EQ(felv_from_ear_hgt(0, 5, 0), 1.570796326794895);
    EXPECT_DOUBLE_EQ(felv_from_ear_hgt(-3, 5, 0), 1.570796326794895);
    EXPECT_DOUBLE_EQ(fslr_from_ear_elv(-100, 0.1), fslr_from_ear_elv(100, 0.1)) << "earth range taken as |e|";
    EXPECT_DOUBLE_EQ(fslr_from_ear_elv(100, kPi - 0.1), fslr_from_ear_elv(100, 0.1)) << "past the zenith";
    // cos(1.5707) is about 0.0001, so the lower limit applies and the range stays finite at 100000
    // km.
    EXPECT_DOUBLE_EQ(fslr_from_ear_elv(100, 1.5707), 100 / 0.001) << "cosine held at 0.001";
    // The tangent is held just under 5000 near the vertical. The second term is the earth's
    // curvature, e / 2R with 2R = 16990, and it stays positive for the downward beam in the next
    // check.
    EXPECT_DOUBLE_EQ(fhgt_from_ear_elv(10, 1.570796326794895, 0), (4999.999933293495 + 10 / 16990.0) * 10);
    EXPECT_DOUBLE_EQ(fhgt_from_ear_elv(10, -1.5707, 0), (-4999.999933293495 + 10 / 16990.0) * 10);
    EXPECT_DOUBLE_EQ(fslr_from_hgt_elv(-1, 0.2, 0), 0.0) << "a height below the radar";
    // An earth range longer than the slant range has no solution here, and the result is NaN
    // rather than 0.
    EXPECT_TRUE(std::isnan(fhgt_from_slr_ear(10, 11, 0)));
    EXPECT_EQ(felv_from_slr_hgt(0, 5, 0), 0.0);
    // The sine would exceed 1, so the angle is held at the vertical instead of becoming NaN.
    EXPECT_DOUBLE_EQ(felv_from_slr_hgt(1, 100, 0), 1.570796326794895) << "out of reach above";
    EXPECT_DOUBLE_EQ(felv_from_slr_hgt(1, -100, 0), -1.570796326794895);
}

TEST(RadarGeometry, RangeAndNyquist) {
    // Half the speed of light over the PRF: 299792.5 km/s / 2000 = 149.89625 km.
    EXPECT_DOUBLE_EQ(fambiguous_range(1000), 149.89625);
    EXPECT_EQ(fambiguous_range(0), 0.0);
    EXPECT_EQ(fambiguous_range(-5), 0.0);
    // The wavelength is given in hundredths of a centimetre: 531 is 0.0531 m, and 1000 * 0.0531 /
    // 4 = 13.275 m/s.
    EXPECT_DOUBLE_EQ(fNyquistVelocity(1000, 0, 531, 0), 13.275);
    // Dual-PRF cases 1, 2 and 3 widen the interval 2, 3 and 4 times, and mode 2 halves it.
    EXPECT_DOUBLE_EQ(fNyquistVelocity(1000, 1, 531, 0), 26.55);
    EXPECT_DOUBLE_EQ(fNyquistVelocity(1000, 2, 531, 0), 3 * 13.275);
    EXPECT_DOUBLE_EQ(fNyquistVelocity(1000, 3, 531, 2), 4 * 13.275 / 2);
    EXPECT_DOUBLE_EQ(fNyquistVelocity(1000, 0, 531, 2), 6.6375);
    EXPECT_DOUBLE_EQ(fNyquistVelocity(1000, 4, 531, 1), 13.275) << "other cases and modes change nothing";
    EXPECT_DOUBLE_EQ(fNyquistWidth(1000, 531, 0), 13.275);
    EXPECT_DOUBLE_EQ(fNyquistWidth(1000, 531, 2), 6.6375);

    for (int dual = 0; dual <= 3; ++dual) {
        for (int mode : {0, 2}) {
            const double v = fNyquistVelocity(1200, static_cast<std::uint16_t>(dual), 530,
                                              static_cast<std::uint16_t>(mode));
            // The inverse has to undo both the dual-PRF factor and the halving to get back to
            // 1200.
            EXPECT_NEAR(fPrfFromNyquistVelocity(dual, 530, mode, v), 1200, 1e-9) << dual << " " << mode;
        }
    }
    // Cases 1, 2 and 3 stand for low to high ratios of 2/3, 3/4 and 4/5; any other case leaves the
    // PRF unchanged.
    EXPECT_DOUBLE_EQ(fPrfLowFromHighCase(1200, 1), 800);
    EXPECT_DOUBLE_EQ(fPrfLowFromHighCase(1200, 2), 900);
    EXPECT_DOUBLE_EQ(fPrfLowFromHighCase(1000, 3), 800);
    EXPECT_DOUBLE_EQ(fPrfLowFromHighCase(1000, 0), 1000);
    EXPECT_EQ(iPrfCaseFromHighLow(1200, 800), 1);
    EXPECT_EQ(iPrfCaseFromHighLow(1200, 900), 2);
    EXPECT_EQ(iPrfCaseFromHighLow(1000, 800), 3);
    // A ratio of 0.95 matches none of the three and gives case 0, as do a zero or negative PRF
    // below.
    EXPECT_EQ(iPrfCaseFromHighLow(1000, 950), 0);
    EXPECT_EQ(iPrfCaseFromHighLow(0, 800), 0);
    EXPECT_EQ(iPrfCaseFromHighLow(1000, -1), 0);
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(iPrfCaseFromHighLow(1000, fPrfLowFromHighCase(1000, static_cast<std::uint16_t>(c))), c);
    }
}

TEST(ProjectionNames, TablesAndLookups) {
    const char* names16[] = {"AED", "MERCATOR", "POLSTEREO", "UTM",    "PERSPECTIVE",
                             "EDC", "GNOMONIC", "GAUSS",     "LAMBERT"};
    const char* proj4[] = {"aeqd", "merc", "stere", "tmerc", "nsper", "eqc", "gnom", "tmerc", "lcc"};
    for (int t = 0; t < 9; ++t) {
        EXPECT_STREQ(sProjectionName16(t), names16[t]);
        EXPECT_STREQ(sProj4Name(t), proj4[t]);
        EXPECT_EQ(iProjectionFromName16(names16[t]), t);
        // Only index 3, UTM, has no reference latitude, and only index 8, LAMBERT, has standard
        // parallels.
        EXPECT_EQ(lProjectionHasRefLat(t), t == 3 ? 0 : 1);
        EXPECT_EQ(lProjectionHasStdPar(t), t == 8 ? 1 : 0);
        EXPECT_STREQ(sProjectionName16(t + 256), names16[t]) << "only the low byte counts";
    }
    EXPECT_STREQ(sProjectionName3(2), "PSG");
    EXPECT_STREQ(sProjectionName32(0), "Azimuthal Eqdist");
    EXPECT_STREQ(sProjectionName32(7), "Gauss Conformal");
    // Past the table each function has its own placeholder: question marks, XXX, INVALID or none.
    EXPECT_STREQ(sProjectionName16(9), "???");
    EXPECT_STREQ(sProjectionName3(255), "XXX");
    EXPECT_STREQ(sProjectionName32(200), "INVALID");
    EXPECT_STREQ(sProj4Name(9), "none");
    EXPECT_STREQ(sProjectionName16_nls(1), "MERCATOR") << "untranslated without a catalogue";
    // A second spelling that the lookup accepts for index 2, though the table never returns it.
    EXPECT_EQ(iProjectionFromName16("POLSTERIO"), 2);
    EXPECT_EQ(iProjectionFromName16("mercator"), -1);
    EXPECT_EQ(iProjectionFromName16(nullptr), -1);
    // Indexes 3 and 7 share this name and the lookup gives the first, so index 7 does not survive
    // a round trip through it.
    EXPECT_EQ(iProjectionFromProj4("tmerc"), 3);
    EXPECT_EQ(iProjectionFromProj4("none"), -1);
}

TEST(EarthModels, ByIndexAndName) {
    struct Model {
        const char* name;
        double radius, inv_f;
    };
    // An inverse flattening of 0 marks the sphere, where 1 / f has no finite value.
    const Model models[] = {{"sphere", 6371.0, 0},
                            {"bessel", 6377.397155, 299.1528128},
                            {"GRS80", 6378.137, 298.257222101},
                            {"intl", 6378.388, 297.0},
                            {"WGS84", 6378.137, 298.257223563}};
    for (int i = 0; i < 5; ++i) {
        // Filled to the end so that the string comparison also proves the terminating zero. Eight
        // bytes hold the longest names, which have six letters.
        char name[8] = "xxxxxxx";
        double f = -1;
        EXPECT_EQ(fGetEllipseByIndex(name, &f, i), models[i].radius);
        EXPECT_STREQ(name, models[i].name);
        EXPECT_EQ(f, models[i].inv_f);
        EXPECT_EQ(iGetEllipseByName(models[i].name), i);
    }
    char name[8];
    double f = -1;
    // An index outside 0 to 4 falls back to the sphere and still fills both outputs, which may
    // also be null.
    EXPECT_EQ(fGetEllipseByIndex(name, &f, 5), 6371.0);
    EXPECT_STREQ(name, "sphere");
    EXPECT_EQ(f, 0.0);
    EXPECT_EQ(fGetEllipseByIndex(nullptr, nullptr, -1), 6371.0);
    EXPECT_EQ(iGetEllipseByName("wgs84"), -1);
}

double rad(double deg) {
    return deg * kPi / 180;
}

// Great-circle distance and initial bearing by the haversine formulas.
void haversine(double lat1, double lon1, double lat2, double lon2, double* d, double* az) {
    const double dlat = lat2 - lat1;
    const double dlon = lon2 - lon1;
    // Built on squared sines of half angles, which keep their precision at short distances such as
    // the 1 km used below, where an arc cosine would not.
    const double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dlon / 2) * std::sin(dlon / 2);
    *d = 2 * 6371 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
    *az = std::atan2(std::sin(dlon) * std::cos(lat2),
                     std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dlon));
    if (*az < 0) *az += 2 * M_PI;
}

TEST(EarthPoints, AgreeWithHaversine) {
    // One site in each hemisphere and one on the equator at 179.5 degrees, from which eastward
    // points at 250 km pass the date line and must come back within plus or minus pi.
    const latlon8 sites[] = {{rad(60.2), rad(24.9), 0}, {rad(-33.9), rad(151.2), 0}, {rad(0), rad(179.5), 0}};
    for (const latlon8& site : sites) {
        for (double range : {1.0, 50.0, 250.0, 2000.0}) {
            for (double az_deg = 0; az_deg < 360; az_deg += 37.5) {
                SCOPED_TRACE(testing::Message() << site.lat << " " << range << " " << az_deg);
                latlon8 p{};
                // A nonzero start value shows that the function clears the flags.
                p.flags = 7;
                polar_to_earth(&site, &p, range, rad(az_deg));
                EXPECT_EQ(p.flags, 0u);
                EXPECT_LE(std::fabs(p.lon), kPi + 1e-12);
                double d = 0;
                double az = 0;
                haversine(site.lat, site.lon, p.lat, p.lon, &d, &az);
                EXPECT_NEAR(d, range, 1e-6 * range + 1e-9);
                // The remainder brings the difference to the nearest turn, so azimuths just under
                // 2 pi and just over 0 count as close.
                EXPECT_NEAR(std::remainder(az - rad(az_deg), 2 * M_PI), 0.0, 1e-7);

                polar8 back{};
                PolarFromEarth(&site, &p, &back);
                EXPECT_NEAR(back.range, range, 1e-6 * range + 1e-9);
                EXPECT_NEAR(std::remainder(back.azimuth - rad(az_deg), 2 * M_PI), 0.0, 1e-6);
                EXPECT_GE(back.azimuth, 0.0);
                EXPECT_LT(back.azimuth, 2 * kPi);
            }
        }
    }
}

TEST(EarthPoints, EdgeCases) {
    const latlon8 site{0.5, 0.25, 3};
    latlon8 out{};
    polar_to_earth(&site, &out, 0, 1.0);
    EXPECT_EQ(out.lat, site.lat);
    EXPECT_EQ(out.lon, site.lon);
    EXPECT_EQ(out.flags, 3u) << "range 0 copies the site, flags included";

    latlon8 forward{};
    latlon8 reverse{};
    const latlon8 valid{0.5, 0.25, 0};
    polar_to_earth(&valid, &forward, 120, 4.0);
    // Turning the azimuth by pi and negating the range cancel out, so both calls must reach the
    // same point.
    polar_to_earth(&valid, &reverse, -120, 4.0 - kPi);
    EXPECT_NEAR(forward.lat, reverse.lat, 1e-12);
    EXPECT_NEAR(forward.lon, reverse.lon, 1e-12) << "a negative range goes the opposite way";

    polar8 p{};
    const latlon8 origin{0, 0, 0};
    const latlon8 east{0, kPi / 180, 0};
    PolarFromEarth(&origin, &east, &p);
    // One degree along the equator: 6371 * pi / 180 = 111.195 km.
    EXPECT_NEAR(p.range, 111.19, 0.005);
    EXPECT_NEAR(p.azimuth, kPi / 2, 1e-12);

    double range = 0;
    double az = 0;
    double back = 0;
    earth_to_polar(&origin, &east, &range, &az, &back);
    EXPECT_NEAR(range, 6371 * kPi / 180, 1e-9);
    EXPECT_NEAR(az, kPi / 2, 1e-12);
    // The third output is the direction from the second point back to the first, here due west.
    EXPECT_NEAR(back, 3 * kPi / 2, 1e-12);

    latlon8 here = valid;
    // Input and output are the same object, so the site has to be read in full before the result
    // is stored.
    polar_to_earth(&here, &here, 100, 1.0);
    latlon8 separate{};
    polar_to_earth(&valid, &separate, 100, 1.0);
    EXPECT_EQ(here.lat, separate.lat) << "the output may be the site";
    EXPECT_EQ(here.lon, separate.lon);
}

TEST(EarthPoints, DegenerateTriangles) {
    struct Case {
        double c, a, b;
        double angle_a, angle_b;
    };
    // With angle c at 0 the sides lie on each other, so the angle opposite the shorter side is 0
    // and the other pi; equal sides give pi / 2 each. With c at pi the sides form one line: 2.0 +
    // 1.5 exceeds pi, so the short way is round the other side and both angles are pi, while 1.0 +
    // 1.0 leaves both at 0.
    const Case cases[] = {
        {0, 0.5, 0.7, 0, kPi},     {0, 0.5, 0.5, kPi / 2, kPi / 2}, {0, 0.7, 0.5, kPi, 0},
        {kPi, 2.0, 1.5, kPi, kPi}, {kPi, 1.0, 1.0, 0, 0},
    };
    for (const Case& k : cases) {
        sas_triangle t{};
        t.angle_c = k.c;
        t.side_a = k.a;
        t.side_b = k.b;
        solve_sas_triangle(&t);
        EXPECT_EQ(t.angle_a, k.angle_a) << k.c << " " << k.a << " " << k.b;
        EXPECT_EQ(t.angle_b, k.angle_b);
        // The arc cosine loses digits near 0 and pi, hence 1e-7 where the angles are compared
        // exactly.
        EXPECT_NEAR(t.side_c,
                    std::acos(std::cos(k.a) * std::cos(k.b) + std::sin(k.a) * std::sin(k.b) * std::cos(k.c)),
                    1e-7);
    }
    sas_triangle t{};
    t.angle_c = kPi;
    t.side_a = kPi / 2;
    t.side_b = kPi / 2;
    solve_sas_triangle(&t);
    // Two quarter circles in line end at the opposite point, to which every direction leads, so
    // the angle is a fixed choice of pi / 2.
    EXPECT_EQ(t.angle_a, kPi / 2);
    EXPECT_EQ(t.side_c, kPi) << "antipodes";
}

} // namespace
