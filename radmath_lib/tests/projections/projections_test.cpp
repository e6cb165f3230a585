// The nine projections against PROJ's definition of the same projection
// and earth model: forward to the millimetre over a grid of points around
// polar, mid-latitude, equatorial and southern reference points, and the
// inverse of PROJ's map points back to the same earth point within a
// millimetre on the ground; the azimuthal equidistant over the whole sphere
// and within a metre of its centre. The transverse Mercator series are held
// to the accuracy of their terms instead, which PROJ's exact algorithm
// shows.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <proj.h>

#include "../support/radmath_test_support.hpp"

namespace {

constexpr double kDeg = 3.14159265358979 / 180;
constexpr double kPiLib = 3.14159265358979;
constexpr double kSphere = 6371000.0;
constexpr double kPerspectiveHeight = 5.616700674933291 * kSphere;

struct ProjDeleter {
    void operator()(PJ* p) const { proj_destroy(p); }
};
using ProjPtr = std::unique_ptr<PJ, ProjDeleter>;

std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

mpj_projection8 projection(int type, double lat_deg, double lon_deg, double par1 = 0, double par2 = 0) {
    mpj_projection8 p{};
    p.type = static_cast<std::uint8_t>(type);
    p.ref = {lat_deg * kDeg, lon_deg * kDeg, 0};
    p.std_par1 = par1 * kDeg;
    p.std_par2 = par2 * kDeg;
    return p;
}

// The PROJ text of the same projection (WGS84 for the ellipsoidal types
// unless `earth` says otherwise).
std::string proj_text(const mpj_projection8& p, const std::string& earth = "+ellps=WGS84") {
    const std::string lat0 = num(p.ref.lat), lon0 = num(p.ref.lon);
    const std::string sphere = " +R=" + num(kSphere);
    // Mercator and equidistant cylindrical hold their scale at cos = 0.1.
    const double ts = std::cos(p.ref.lat) < 0.1 ? std::acos(0.1) : std::fabs(p.ref.lat);
    const std::string rad = " +units=m +no_defs";
    switch (p.type) {
    case MPJ_AED:
        return "+proj=aeqd +lat_0=" + lat0 + "r +lon_0=" + lon0 + "r" + sphere + rad;
    case MPJ_MERCATOR:
        return "+proj=merc +lat_ts=" + num(ts) + "r +lon_0=" + lon0 + "r" + sphere + rad;
    case MPJ_POLSTEREO:
        return "+proj=stere +lat_0=90 +lat_ts=" + num(std::fabs(p.ref.lat)) + "r +lon_0=" + lon0 + "r" +
               sphere + rad;
    case MPJ_UTM:
        return "+proj=tmerc +lat_0=" + lat0 + "r +lon_0=" + lon0 + "r +k_0=0.9996 " + earth + rad;
    case MPJ_PERSPECTIVE:
        return "+proj=nsper +h=" + num(kPerspectiveHeight) + " +lat_0=" + lat0 + "r +lon_0=" + lon0 + "r" +
               sphere + rad;
    case MPJ_EDC:
        return "+proj=eqc +lat_ts=" + num(ts) + "r +lon_0=" + lon0 + "r" + sphere + rad;
    case MPJ_GNOMONIC:
        return "+proj=gnom +lat_0=" + lat0 + "r +lon_0=" + lon0 + "r" + sphere + rad;
    case MPJ_GAUSS:
        return "+proj=tmerc +lat_0=" + lat0 + "r +lon_0=" + lon0 + "r +k_0=1 " + earth + rad;
    default:
        return "+proj=lcc +lat_1=" + num(p.std_par1) + "r +lat_2=" + num(p.std_par2) + "r +lat_0=" + lat0 +
               "r +lon_0=" + lon0 + "r " + earth + rad;
    }
}

class ProjReference {
public:
    explicit ProjReference(const std::string& text) : ctx_(proj_context_create()) {
        proj_log_level(ctx_, PJ_LOG_NONE);
        pj_.reset(proj_create(ctx_, text.c_str()));
        EXPECT_NE(pj_, nullptr) << text;
    }
    ~ProjReference() {
        pj_.reset();
        proj_context_destroy(ctx_);
    }
    ProjReference(const ProjReference&) = delete;
    ProjReference& operator=(const ProjReference&) = delete;

    // km, or false where PROJ has no map point.
    bool forward(double lat, double lon, double& x, double& y) const {
        const PJ_COORD c = proj_trans(pj_.get(), PJ_FWD, proj_coord(lon, lat, 0, 0));
        if (!std::isfinite(c.xy.x) || c.xy.x == HUGE_VAL) return false;
        x = c.xy.x / 1000;
        y = c.xy.y / 1000;
        return true;
    }

private:
    PJ_CONTEXT* ctx_;
    ProjPtr pj_;
};

// Ground distance in metres between two nearby points.
double ground_m(double lat1, double lon1, double lat2, double lon2) {
    double dl = lon2 - lon1;
    if (dl > kPiLib) dl -= 2 * kPiLib;
    if (dl < -kPiLib) dl += 2 * kPiLib;
    return kSphere * std::hypot(lat2 - lat1, dl * std::cos(lat1));
}

struct Grid {
    double half_deg; // the grid spans the reference point +- this
    int steps;
};

// The Lambert inverse stops when its latitude iteration moves by no more
// than one arc second; the iteration contracts by about e^2 = 0.0067 a
// step, so what is left is below 0.0067 of an arc second: 0.2 m.
constexpr double kLambertInverseM = 0.25;

// Forward and inverse of a grid of points about the reference point; a
// tolerance in metres for the map, and one for the ground (the same unless
// given).
void compare_with_proj(const mpj_projection8& p, const std::string& text, const Grid& g, double tol_m,
                       double centre_lat_deg, double centre_lon_deg, double inv_tol_m = 0) {
    if (inv_tol_m == 0) inv_tol_m = tol_m;
    const double centre_lat = centre_lat_deg, centre_lon = centre_lon_deg;
    SCOPED_TRACE(text);
    ProjReference ref(text);
    int compared = 0;
    for (int i = -g.steps; i <= g.steps; ++i) {
        for (int j = -g.steps; j <= g.steps; ++j) {
            const double lat = (centre_lat + i * g.half_deg / g.steps) * kDeg;
            const double lon = (centre_lon + j * g.half_deg / g.steps) * kDeg;
            if (std::fabs(lat) > 89.999 * kDeg) continue;
            double px = 0, py = 0;
            if (!ref.forward(lat, lon, px, py)) continue;
            const latlon8 q{lat, lon, 0};
            double xy[2];
            unsigned char visible = 9;
            ASSERT_EQ(mpj_earth_to_map(&p, &q, xy, &visible), MESSAGE_SUCCESS);
            if (!visible) continue;
            EXPECT_NEAR(xy[0], px, tol_m / 1000) << "lat " << lat / kDeg << " lon " << lon / kDeg;
            EXPECT_NEAR(xy[1], py, tol_m / 1000) << "lat " << lat / kDeg << " lon " << lon / kDeg;
            const double m[2] = {px, py};
            latlon8 back{};
            ASSERT_EQ(mpj_map_to_earth(&p, m, &back), MESSAGE_SUCCESS);
            EXPECT_EQ(back.flags, 0u);
            EXPECT_LT(ground_m(lat, lon, back.lat, back.lon), inv_tol_m)
                << "inverse at lat " << lat / kDeg << " lon " << lon / kDeg;
            ++compared;
        }
    }
    EXPECT_GT(compared, g.steps * g.steps);
}

struct RefPoint {
    double lat, lon;
};

const std::vector<RefPoint> kRefs = {{89.0, 10.0}, {47.5, 8.25}, {0.0, -60.0}, {-35.0, 150.0}};

TEST(Projections, SphereTypesMatchProj) {
    for (int type : {MPJ_AED, MPJ_MERCATOR, MPJ_POLSTEREO, MPJ_PERSPECTIVE, MPJ_EDC, MPJ_GNOMONIC}) {
        for (const RefPoint& r : kRefs) {
            const auto p = projection(type, r.lat, r.lon);
            compare_with_proj(p, proj_text(p), Grid{8.0, 8}, 1e-3, r.lat, r.lon);
        }
    }
    // The polar stereographic's own pole, and a reference latitude where
    // Mercator and EDC hold their scale at cos 0.1.
    const auto pole = projection(MPJ_POLSTEREO, 60, -30);
    compare_with_proj(pole, proj_text(pole), Grid{10.0, 5}, 1e-3, 85, -30);
    for (int type : {MPJ_MERCATOR, MPJ_EDC}) {
        const auto high = projection(type, 85, 20);
        compare_with_proj(high, proj_text(high), Grid{4.0, 4}, 1e-3, 85, 20);
    }
}

TEST(Projections, AzimuthalEquidistantOverTheWholeSphere) {
    // Points up to 170 degrees away from references anywhere, poles
    // included: forward and PROJ's map point back to the millimetre. PROJ
    // puts everything within a metre of the centre on it, so the forward
    // is compared from 1 km on.
    rmtest::Random r(62);
    int compared = 0;
    for (int k = 0; k < 40; ++k) {
        const double lat0 = k < 4 ? (k % 2 == 0 ? 1 : -1) * (90 - r.uniform(0, 0.01)) : r.uniform(-89, 89);
        const auto p = projection(MPJ_AED, lat0, r.uniform(-180, 180));
        ProjReference ref(proj_text(p));
        for (int i = 0; i < 100; ++i) {
            const polar8 d{r.uniform(1, 6371 * 170 * kDeg), r.uniform(0, 2 * kPiLib)};
            latlon8 q{};
            EarthFromPolar(&p.ref, &d, &q);
            double px = 0, py = 0;
            ASSERT_TRUE(ref.forward(q.lat, q.lon, px, py));
            double xy[2];
            ASSERT_EQ(mpj_earth_to_map(&p, &q, xy, nullptr), MESSAGE_SUCCESS);
            EXPECT_NEAR(xy[0], px, 1e-6) << lat0 << " " << d.range << " " << d.azimuth;
            EXPECT_NEAR(xy[1], py, 1e-6) << lat0 << " " << d.range << " " << d.azimuth;
            const double m[2] = {px, py};
            latlon8 back{};
            ASSERT_EQ(mpj_map_to_earth(&p, m, &back), MESSAGE_SUCCESS);
            const double dl = std::remainder(back.lon - q.lon, 2 * kPiLib);
            EXPECT_LT(kSphere * std::hypot(back.lat - q.lat, dl * std::cos(q.lat)), 1e-3)
                << lat0 << " " << d.range << " " << d.azimuth;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 4000);
}

TEST(Projections, AzimuthalEquidistantNearItsCentre) {
    // Within a metre of the reference point the map point is the range and
    // azimuth themselves, to a hundredth of a millimetre.
    rmtest::Random r(63);
    for (double lat0 : {47.5, -12.0, 0.0, 80.0}) {
        const auto p = projection(MPJ_AED, lat0, 8.25);
        for (int i = 0; i < 200; ++i) {
            const polar8 d{r.uniform(0, 0.001), r.uniform(0, 2 * kPiLib)};
            latlon8 q{};
            EarthFromPolar(&p.ref, &d, &q);
            double xy[2];
            ASSERT_EQ(mpj_earth_to_map(&p, &q, xy, nullptr), MESSAGE_SUCCESS);
            EXPECT_NEAR(xy[0], d.range * std::sin(d.azimuth), 1e-8) << lat0 << " " << d.range;
            EXPECT_NEAR(xy[1], d.range * std::cos(d.azimuth), 1e-8) << lat0 << " " << d.range;
        }
    }
}

TEST(Projections, LambertMatchesProjOnTheEllipsoid) {
    struct Cone {
        double lat, lon, par1, par2;
    };
    for (const Cone& c : {Cone{47.5, 8.25, 45, 50}, Cone{60, 25, 55, 65}, Cone{-35, 150, -30, -40},
                          Cone{10, -60, 5, 15}, Cone{80, 10, 75, 85}}) {
        const auto p = projection(MPJ_LAMBERT, c.lat, c.lon, c.par1, c.par2);
        compare_with_proj(p, proj_text(p), Grid{6.0, 6}, 1e-3, c.lat, c.lon, kLambertInverseM);
    }
    // Parallels closer than 0.1 degree: the tangent cone at the first.
    auto tangent = projection(MPJ_LAMBERT, 50, 5, 48, 48.05);
    auto as_proj = tangent;
    as_proj.std_par2 = as_proj.std_par1;
    compare_with_proj(tangent, proj_text(as_proj), Grid{5.0, 5}, 1e-3, 50, 5, kLambertInverseM);
    // Another earth model: the international ellipsoid, and a sphere.
    auto intl = projection(MPJ_LAMBERT, 47.5, 8.25, 45, 50);
    intl.earth_radius = 6378.388;
    intl.inv_flattening = 297;
    compare_with_proj(intl, proj_text(intl, "+a=6378388 +rf=297"), Grid{5.0, 5}, 1e-3, 47.5, 8.25,
                      kLambertInverseM);
    auto sphere = intl;
    sphere.earth_radius = 6371;
    sphere.inv_flattening = 0;
    compare_with_proj(sphere, proj_text(sphere, "+R=6371000"), Grid{5.0, 5}, 1e-3, 47.5, 8.25);
}

TEST(Projections, TransverseMercatorSeriesAgainstProjsExactForm) {
    // Within the few hundred km of a radar's region the e^6 series agree
    // with the exact transverse Mercator to a millimetre; at 6 degrees from
    // the central meridian their truncation shows at the centimetre.
    for (int type : {MPJ_UTM, MPJ_GAUSS}) {
        for (const RefPoint& r : kRefs) {
            const auto p = projection(type, r.lat, r.lon);
            compare_with_proj(p, proj_text(p), Grid{3.0, 6}, 1e-3, r.lat, r.lon);
            compare_with_proj(p, proj_text(p), Grid{6.0, 3}, 0.05, r.lat, r.lon);
        }
    }
    auto intl = projection(MPJ_UTM, 47.5, 8.25);
    intl.earth_radius = 6378.388;
    intl.inv_flattening = 297;
    compare_with_proj(intl, proj_text(intl, "+a=6378388 +rf=297"), Grid{3.0, 3}, 1e-3, 47.5, 8.25);
}

TEST(Projections, UtmIsGaussScaledByTheUtmFactor) {
    rmtest::Random r(3);
    for (int i = 0; i < 50; ++i) {
        auto utm = projection(MPJ_UTM, r.uniform(-80, 80), r.uniform(-180, 180));
        auto gauss = utm;
        gauss.type = MPJ_GAUSS;
        const latlon8 q{utm.ref.lat + r.uniform(-0.05, 0.05), utm.ref.lon + r.uniform(-0.05, 0.05), 0};
        double a[2], b[2];
        ASSERT_EQ(mpj_earth_to_map(&utm, &q, a, nullptr), MESSAGE_SUCCESS);
        ASSERT_EQ(mpj_earth_to_map(&gauss, &q, b, nullptr), MESSAGE_SUCCESS);
        EXPECT_NEAR(a[0], b[0] * 0.9996, 1e-12 * std::fabs(a[0]) + 1e-15);
        EXPECT_NEAR(a[1], b[1] * 0.9996, 1e-12 * std::fabs(a[1]) + 1e-15);
        for (const auto* p : {&utm, &gauss}) {
            latlon8 back{};
            ASSERT_EQ(mpj_map_to_earth(p, p == &utm ? a : b, &back), MESSAGE_SUCCESS);
            EXPECT_LT(ground_m(q.lat, q.lon, back.lat, back.lon), 1e-3);
        }
    }
}

TEST(Projections, ScaleHeldNearThePoles) {
    // At 85 degrees both cylinders use cos 0.1: R' = 637.1 km.
    for (int type : {MPJ_MERCATOR, MPJ_EDC}) {
        const auto p = projection(type, 85, 0);
        const latlon8 q{0, 1, 0};
        double xy[2];
        ASSERT_EQ(mpj_earth_to_map(&p, &q, xy, nullptr), MESSAGE_SUCCESS);
        EXPECT_DOUBLE_EQ(xy[0], 637.1);
    }
    // The equator at the reference meridian is the origin of Mercator.
    for (double lat : {0.0, 40.0, -70.0, 88.0}) {
        const auto p = projection(MPJ_MERCATOR, lat, 33);
        const latlon8 q{0, 33 * kDeg, 0};
        double xy[2] = {9, 9};
        ASSERT_EQ(mpj_earth_to_map(&p, &q, xy, nullptr), MESSAGE_SUCCESS);
        EXPECT_NEAR(xy[0], 0, 1e-10); // the library's pi/4 puts ln tan a hair below 0
        EXPECT_NEAR(xy[1], 0, 1e-10);
    }
}

TEST(Projections, FarSideAndBeyondTheMap) {
    const auto persp = projection(MPJ_PERSPECTIVE, 0, 0);
    const latlon8 quarter{0, kPiLib / 2, 0};
    double xy[2] = {0, 0};
    unsigned char visible = 9;
    ASSERT_EQ(mpj_earth_to_map(&persp, &quarter, xy, &visible), MESSAGE_SUCCESS);
    EXPECT_EQ(visible, 0);
    EXPECT_GT(xy[0], 1000); // coordinates all the same
    const double outside[2] = {6371, 0};
    latlon8 e{1, 1, 0};
    ASSERT_EQ(mpj_map_to_earth(&persp, outside, &e), MESSAGE_SUCCESS);
    EXPECT_EQ(e.lat, 0);
    EXPECT_EQ(e.lon, 0);
    EXPECT_EQ(e.flags, LATLON8_INVALID);

    const auto gnom = projection(MPJ_GNOMONIC, 10, 20);
    for (double dlon : {90.0, 120.0, 180.0}) {
        const latlon8 q{-10 * kDeg, (20 + dlon) * kDeg, 0};
        double g[2] = {5, 5};
        visible = 9;
        ASSERT_EQ(mpj_earth_to_map(&gnom, &q, g, &visible), MESSAGE_SUCCESS);
        EXPECT_EQ(visible, 0) << dlon;
        EXPECT_EQ(g[0], 0);
        EXPECT_EQ(g[1], 0);
    }

    const auto edc = projection(MPJ_EDC, 0, 0);
    const double beyond_pole[2] = {100, 6371 * 1.6};
    ASSERT_EQ(mpj_map_to_earth(&edc, beyond_pole, &e), MESSAGE_SUCCESS);
    EXPECT_EQ(e.flags, LATLON8_INVALID);
    EXPECT_EQ(e.lat, 0);
    EXPECT_NEAR(e.lon, 100 / 6371.0, 1e-15);
}

TEST(Projections, CentresOfTheInverses) {
    const auto aed = projection(MPJ_AED, 47, 8);
    const double near[2] = {0.002, -0.001};
    latlon8 e{};
    ASSERT_EQ(mpj_map_to_earth(&aed, near, &e), MESSAGE_SUCCESS);
    EXPECT_EQ(e.lat, aed.ref.lat);
    EXPECT_EQ(e.lon, aed.ref.lon);
    const auto stereo = projection(MPJ_POLSTEREO, 60, 8);
    ASSERT_EQ(mpj_map_to_earth(&stereo, near, &e), MESSAGE_SUCCESS);
    EXPECT_NEAR(e.lat, 3.14159265358979 / 2, 1e-6);
    EXPECT_EQ(e.lon, stereo.ref.lon);
}

TEST(Projections, LongitudeWrappedOnceAtTheLibrarysPi) {
    const auto p = projection(MPJ_MERCATOR, 0, 0);
    const latlon8 at_pi{0, 3.14159265358979, 0};
    const latlon8 past_pi{0, 3.1415926535898, 0};
    double a[2], b[2];
    ASSERT_EQ(mpj_earth_to_map(&p, &at_pi, a, nullptr), MESSAGE_SUCCESS);
    ASSERT_EQ(mpj_earth_to_map(&p, &past_pi, b, nullptr), MESSAGE_SUCCESS);
    EXPECT_DOUBLE_EQ(a[0], 6371 * 3.14159265358979);
    EXPECT_LT(b[0], -20000);
}

TEST(Projections, SouthernLambertConeRoundTrips) {
    const auto p = projection(MPJ_LAMBERT, -40, 145, -30, -50);
    rmtest::Random r(9);
    for (int i = 0; i < 30; ++i) {
        const latlon8 q{(-40 + r.uniform(-8, 8)) * kDeg, (145 + r.uniform(-10, 10)) * kDeg, 0};
        double xy[2];
        latlon8 back{};
        ASSERT_EQ(mpj_earth_to_map(&p, &q, xy, nullptr), MESSAGE_SUCCESS);
        ASSERT_EQ(mpj_map_to_earth(&p, xy, &back), MESSAGE_SUCCESS);
        EXPECT_NEAR(back.lon, q.lon, 1e-12);
        EXPECT_LT(ground_m(q.lat, q.lon, back.lat, back.lon), kLambertInverseM);
    }
}

TEST(Projections, LambertInverseRefusesWhatHasNoLatitude) {
    // Not a number: no earth point, at once.
    const auto p = projection(MPJ_LAMBERT, 47, 8, 45, 50);
    latlon8 e{};
    for (double bad : {NAN, INFINITY, -INFINITY}) {
        const double xy[2] = {bad, 10};
        ASSERT_EQ(mpj_map_to_earth(&p, xy, &e), MESSAGE_SUCCESS);
        EXPECT_EQ(e.flags, LATLON8_INVALID);
        EXPECT_EQ(e.lat, 0);
    }
    // Parallels symmetric about the equator make the cone constant 0: the
    // latitude iteration sees NaN and stops at its limit.
    const auto flat = projection(MPJ_LAMBERT, 0, 8, 30, -30);
    const double xy[2] = {10, 10};
    ASSERT_EQ(mpj_map_to_earth(&flat, xy, &e), MESSAGE_SUCCESS);
    EXPECT_EQ(e.flags, LATLON8_INVALID);
}

TEST(Projections, InversesOfAnyMapPointEnd) {
    // Far outside any map and not numbers at all: every inverse ends; the
    // Lambert one gives a latitude or says there is none.
    rmtest::Random r(31);
    const double odd[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300, 0.0};
    for (int type = 0; type <= 8; ++type) {
        const auto p = projection(type, r.uniform(-80, 80), r.uniform(-180, 180), 20, 60);
        for (int i = 0; i < 200; ++i) {
            double xy[2] = {r.uniform(-50000, 50000), r.uniform(-50000, 50000)};
            if (i < 36) xy[0] = odd[i % 6], xy[1] = odd[i / 6];
            latlon8 e{};
            ASSERT_EQ(mpj_map_to_earth(&p, xy, &e), MESSAGE_SUCCESS);
            if (type == MPJ_LAMBERT && e.flags == 0) {
                EXPECT_TRUE(std::fabs(e.lat) <= kPiLib / 2 + 1e-12) << xy[0] << " " << xy[1];
            }
        }
    }
}

TEST(Projections, BadTypeAndNullArguments) {
    auto p = projection(9, 0, 0);
    EXPECT_EQ(mpj_validate_projection(&p), rmtest::kBadProjection);
    const latlon8 q{0.1, 0.1, 0};
    double xy[2] = {7, 7};
    unsigned char visible = 9;
    EXPECT_EQ(mpj_earth_to_map(&p, &q, xy, &visible), rmtest::kBadProjection);
    EXPECT_EQ(xy[0], 7);
    EXPECT_EQ(visible, 9);
    latlon8 e{5, 5, 5};
    EXPECT_EQ(mpj_map_to_earth(&p, xy, &e), rmtest::kBadProjection);
    EXPECT_EQ(e.lat, 0);
    EXPECT_EQ(e.lon, 0);
    EXPECT_EQ(e.flags, 0u);
    for (int t = 0; t <= 8; ++t) {
        p.type = static_cast<std::uint8_t>(t);
        EXPECT_EQ(mpj_validate_projection(&p), MESSAGE_SUCCESS);
    }
    EXPECT_EQ(mpj_earth_to_map(nullptr, &q, xy, nullptr), rmtest::kEinval);
    EXPECT_EQ(mpj_map_to_earth(&p, nullptr, &e), rmtest::kEinval);
}

TEST(Projections, EarthModels) {
    struct Case {
        double radius, rf;
        double a, b, e, rf_out;
    };
    const double wgs_f = 1 / 298.257223563;
    for (const Case& c : {
             Case{6371, 0, 6371000, 6371000, 0, 0},
             Case{0, 300, 6378137, 6378137 * (1 - wgs_f), std::sqrt(2 * wgs_f - wgs_f * wgs_f),
                  298.257223563},
             Case{6500, 250, 6378137, 6378137 * (1 - wgs_f), std::sqrt(2 * wgs_f - wgs_f * wgs_f),
                  298.257223563},
             Case{6378.388, 297, 6378388, 6378388 * (1 - 1 / 297.0),
                  std::sqrt(2 / 297.0 - 1 / (297.0 * 297.0)), 297},
             Case{6378.388, 200, 6378388, 6378388, 0, 200},
             Case{6378.388, 401, 6378388, 6378388, 0, 0},
         }) {
        mpj_projection8 p{};
        p.type = MPJ_UTM;
        p.earth_radius = c.radius;
        p.inv_flattening = c.rf;
        double a = 0, b = 0, e = 0, rf = -1;
        mpj_get_geode_info(&a, &b, &e, &rf, &p);
        SCOPED_TRACE(std::to_string(c.radius) + " " + std::to_string(c.rf));
        EXPECT_DOUBLE_EQ(a, c.a);
        EXPECT_NEAR(b, c.b, 1e-6);
        EXPECT_NEAR(e, c.e, 1e-15);
        EXPECT_DOUBLE_EQ(rf, c.rf_out);
    }
    EXPECT_NEAR(mpj_rf_from_a_b(6378137, 6378137 * (1 - 1 / 300.0)), 300, 1e-8);
    EXPECT_EQ(mpj_rf_from_a_b(6378137, 6378137), 0);
    EXPECT_EQ(mpj_rf_from_a_b(6378137, 6378137 * (1 - 1 / 100.0)), 0); // flattening beyond 0.005
    EXPECT_EQ(mpj_rf_from_a_b(7000000, 6990000), 0);
}

} // namespace
