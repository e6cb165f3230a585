// Map regions: pinning from the combinations the suite's libraries use,
// the failures of the input check, the derivation and the projection
// limits, rescaling to a pixel aspect, pixels and back. Ground distances
// of pinned edges are checked against PROJ's inverse of the same map point
// and a haversine distance, independent of the library's own routines.
#include <cmath>
#include <memory>
#include <string>

#include <proj.h>

#include "../support/radmath_test_support.hpp"

namespace {

// The tests build a projection record and a partly filled region, let a pin or rescale call
// complete the region in place, then compare the derived fields with each other or with outside
// figures. Angles enter the helpers in degrees and reach the library in radians; lengths are
// kilometres. In a region, points 0 to 4 are the southwest corner, centre, northeast corner, east
// edge and north edge. The de and dn extents run from the centre to an edge, so they are half the
// width and height.
constexpr double kDeg = 3.14159265358979 / 180;

// Fields not set here stay zero. Lambert callers must pass both parallels, because a parallel left
// at 0 lies on the equator and makes the pin fail, as ProjectionLimits shows.
mpj_projection8 projection(int type, double lat, double lon, double par1 = 0, double par2 = 0) {
    mpj_projection8 p{};
    p.type = static_cast<std::uint8_t>(type);
    p.ref = {lat * kDeg, lon * kDeg, 0};
    p.std_par1 = par1 * kDeg;
    p.std_par2 = par2 * kDeg;
    return p;
}

// Leaves pixels_y, the map extents and the other points at zero for the pin call to derive. A
// caller that wants flags on the centre or its own pixels_y has to set them afterwards.
mpj_region8 centred(double lat, double lon, double de, double dn, double pixels = 480) {
    mpj_region8 r{};
    r.earth[1] = {lat * kDeg, lon * kDeg, 0};
    r.earth_de = de;
    r.earth_dn = dn;
    r.pixels_x = pixels;
    return r;
}

// Takes radians and returns kilometres on a sphere of radius 6371, so one degree along a meridian
// is about 111.2.
double haversine_km(double lat1, double lon1, double lat2, double lon2) {
    const double a = std::pow(std::sin((lat2 - lat1) / 2), 2) +
                     std::cos(lat1) * std::cos(lat2) * std::pow(std::sin((lon2 - lon1) / 2), 2);
    return 2 * 6371 * std::asin(std::sqrt(a));
}

constexpr unsigned kCentreGround = MPJ_FIX_CENTRE | MPJ_FIX_EARTH_DE | MPJ_FIX_EARTH_DN; // 0xC2

TEST(Regions, AedAboutItsReferencePoint) {
    const auto p = projection(MPJ_AED, 47, 8);
    auto r = centred(47, 8, 240, 240);
    ASSERT_EQ(mpj_pin_region_x(&p, &r, kCentreGround), MESSAGE_SUCCESS);
    // AED keeps distances from its reference point, which is also the region's centre here. 240 km
    // on the ground is therefore 240 km on the map, and the centre falls on the map origin.
    EXPECT_NEAR(r.map_de, 240, 1e-9);
    EXPECT_NEAR(r.map_dn, 240, 1e-9);
    EXPECT_NEAR(r.map[1][0], 0, 1e-12);
    EXPECT_NEAR(r.map[0][0], -240, 1e-9);
    EXPECT_NEAR(r.map[0][1], -240, 1e-9);
    EXPECT_NEAR(r.map[2][0], 240, 1e-9);
    EXPECT_NEAR(r.map[2][1], 240, 1e-9);
    EXPECT_NEAR(r.pixels_y, r.pixels_x, 1e-9);
    // The full width counts: 2 * 240 km over 480 pixels is 1 km per pixel.
    EXPECT_NEAR(mpj_get_map_scale(&r), 1.0, 1e-11);
    EXPECT_NEAR(mpj_get_earth_scale_e(&r), 1.0, 1e-11);
}

// Owns a PROJ context and one projection created in it. Copying is deleted because two owners
// would destroy the same handles twice.
class ProjInverse {
public:
    explicit ProjInverse(const std::string& text) : ctx_(proj_context_create()) {
        proj_log_level(ctx_, PJ_LOG_NONE);
        pj_ = proj_create(ctx_, text.c_str());
        // A constructor cannot use the ASSERT macros, which return from the function, so a bad
        // definition is recorded here and the test runs on.
        EXPECT_NE(pj_, nullptr);
    }
    ~ProjInverse() {
        // The projection belongs to the context, so it has to go first.
        proj_destroy(pj_);
        proj_context_destroy(ctx_);
    }
    ProjInverse(const ProjInverse&) = delete;
    ProjInverse& operator=(const ProjInverse&) = delete;
    // Map points are in kilometres and PROJ works in metres. The result holds longitude in lp.lam
    // and latitude in lp.phi, both in radians.
    PJ_COORD at(double x_km, double y_km) const {
        return proj_trans(pj_, PJ_INV, proj_coord(x_km * 1000, y_km * 1000, 0, 0));
    }

private:
    PJ_CONTEXT* ctx_;
    PJ* pj_;
};

TEST(Regions, PinnedEdgesLieAtTheGroundDistancesByProj) {
    struct Case {
        mpj_projection8 p;
        std::string proj;
        double lat, lon, de, dn;
    };
    // Each PROJ string must describe the same map plane as the record beside it, including the
    // origin: the transverse Mercator counts northings from latitude 60, not from the equator, and
    // carries the 0.9996 scale. Lambert and UTM are on the WGS84 ellipsoid, Mercator on the 6371
    // km sphere.
    const Case cases[] = {
        {projection(MPJ_LAMBERT, 50, 10, 45, 55),
         "+proj=lcc +lat_1=45 +lat_2=55 +lat_0=50 +lon_0=10 +ellps=WGS84", 52, 12, 250, 180},
        {projection(MPJ_UTM, 60, 25), "+proj=tmerc +lat_0=60 +lon_0=25 +k_0=0.9996 +ellps=WGS84", 61, 24, 300,
         300},
        {projection(MPJ_MERCATOR, 0, -60), "+proj=merc +lon_0=-60 +R=6371000", 5, -61, 400, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proj);
        auto r = centred(c.lat, c.lon, c.de, c.dn);
        ASSERT_EQ(mpj_pin_region_x(&c.p, &r, kCentreGround), MESSAGE_SUCCESS);
        ProjInverse inv(c.proj);
        const PJ_COORD centre = inv.at(r.map[1][0], r.map[1][1]);
        const PJ_COORD east = inv.at(r.map[3][0], r.map[3][1]);
        const PJ_COORD north = inv.at(r.map[4][0], r.map[4][1]);
        EXPECT_NEAR(centre.lp.phi, r.earth[1].lat, 1e-8);
        // The pinned distance is the great circle on the 6371 km sphere, even where the map itself
        // is ellipsoidal. The tolerance is one metre.
        EXPECT_NEAR(haversine_km(centre.lp.phi, centre.lp.lam, east.lp.phi, east.lp.lam), c.de, 1e-3);
        EXPECT_NEAR(haversine_km(centre.lp.phi, centre.lp.lam, north.lp.phi, north.lp.lam), c.dn, 1e-3);
        // The derived points are consistent: corners from the centre and the
        // edges, earth points the inverse of map points.
        EXPECT_DOUBLE_EQ(r.map[2][0], r.map[3][0]);
        EXPECT_DOUBLE_EQ(r.map[2][1], r.map[4][1]);
        // The centre is the midpoint of the map rectangle, so the southwest corner is the
        // northeast one mirrored through it.
        EXPECT_NEAR(r.map[0][0], 2 * r.map[1][0] - r.map[2][0], 1e-9);
        // Pixels are square on the map, so the height follows from the ratio of the map extents,
        // not of the ground extents.
        EXPECT_NEAR(r.pixels_y, r.pixels_x * r.map_dn / r.map_de, 1e-9);
        const PJ_COORD sw = inv.at(r.map[0][0], r.map[0][1]);
        // Within the transverse Mercator series' reach, 400 km off its meridian.
        EXPECT_NEAR(sw.lp.phi, r.earth[0].lat, 1e-7);
        EXPECT_NEAR(sw.lp.lam, r.earth[0].lon, 1e-7);
    }
}

// Describes one rectangle in three ways and expects the same region each time. The first pin, from
// two corners, supplies the inputs of the other two, so it has to succeed before they are filled
// in.
TEST(Regions, CornersOrCornerAndExtents) {
    const auto p = projection(MPJ_LAMBERT, 50, 10, 45, 55);
    mpj_region8 a{};
    a.earth[0] = {48 * kDeg, 8 * kDeg, 0};
    a.earth[2] = {52 * kDeg, 13 * kDeg, 0};
    a.pixels_x = 500;
    ASSERT_EQ(mpj_pin_region_x(&p, &a, MPJ_FIX_SW | MPJ_FIX_NE), MESSAGE_SUCCESS);
    // Starting from a zeroed record means that whatever matches later was derived from the copied
    // items alone.
    mpj_region8 b{};
    b.earth[0] = a.earth[0];
    b.map_de = a.map_de;
    b.map_dn = a.map_dn;
    b.pixels_x = 500;
    ASSERT_EQ(mpj_pin_region_x(&p, &b, MPJ_FIX_SW | MPJ_FIX_MAP_DE | MPJ_FIX_MAP_DN), MESSAGE_SUCCESS);
    mpj_region8 c{};
    c.earth[1] = a.earth[1];
    c.map_de = a.map_de;
    c.map_dn = a.map_dn;
    c.pixels_x = 500;
    ASSERT_EQ(mpj_pin_region_x(&p, &c, MPJ_FIX_CENTRE | MPJ_FIX_MAP_DE | MPJ_FIX_MAP_DN), MESSAGE_SUCCESS);
    for (const auto* r : {&b, &c}) {
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(r->map[i][0], a.map[i][0], 1e-6) << i;
            EXPECT_NEAR(r->map[i][1], a.map[i][1], 1e-6) << i;
        }
        EXPECT_NEAR(r->earth_de, a.earth_de, 1e-6);
        EXPECT_NEAR(r->pixels_y, a.pixels_y, 1e-6);
    }
    EXPECT_NEAR(a.earth[2].lat, 52 * kDeg, 1e-9);
}

// A pin needs enough items to fix both directions, and each item must be in range. The flags
// decide which fields count: the first three cases hold valid extents but do not select enough of
// them.
TEST(Regions, TooFewItemsOrBadOnes) {
    const auto p = projection(MPJ_AED, 47, 8);
    struct Case {
        unsigned flags;
        double de, dn;
        std::uint32_t flag_bits;
        std::uint32_t want;
    };
    for (const Case& c : {
             Case{0x08, 100, 100, 0, rmtest::kUnderspecified},
             Case{0x00, 100, 100, 0, rmtest::kUnderspecified},
             Case{MPJ_FIX_CENTRE | MPJ_FIX_EARTH_DE, 100, 100, 0, rmtest::kUnderspecified},
             Case{kCentreGround, 0, 100, 0, rmtest::kPinBadArgument},
             Case{kCentreGround, 100, -5, 0, rmtest::kPinBadArgument},
             Case{kCentreGround, 100, 20016, 0, rmtest::kPinBadArgument},
             Case{kCentreGround, 100, NAN, 0, rmtest::kPinBadArgument},
             Case{kCentreGround, 100, 100, LATLON8_INVALID, rmtest::kPinBadArgument},
         }) {
        auto r = centred(47, 8, c.de, c.dn);
        // Set after centred(), which clears the flags.
        r.earth[1].flags = c.flag_bits;
        EXPECT_EQ(mpj_pin_region_x(&p, &r, c.flags), c.want) << std::hex << c.flags;
    }
    auto r = centred(47, 8, 100, 100);
    // A full turn is about 6.283 radians.
    r.earth[1].lon = 7; // beyond a turn
    EXPECT_EQ(mpj_pin_region_x(&p, &r, kCentreGround), rmtest::kPinBadArgument);
    auto bad = p;
    bad.type = 12;
    r = centred(47, 8, 100, 100);
    EXPECT_EQ(mpj_pin_region_x(&bad, &r, kCentreGround), rmtest::kBadProjection);
    // Rescaling rejects an unknown projection type with the same code as pinning.
    EXPECT_EQ(mpj_rescale_region(&bad, &r, 0x22, 1), rmtest::kBadProjection);
}

TEST(Regions, ProjectionLimits) {
    // Mercator corners the wrong way round.
    const auto merc = projection(MPJ_MERCATOR, 0, 0);
    mpj_region8 r{};
    // The southwest corner is at longitude 20 and the northeast one at 10, so the width would be
    // negative although the latitudes are in order.
    r.earth[0] = {10 * kDeg, 20 * kDeg, 0};
    r.earth[2] = {20 * kDeg, 10 * kDeg, 0};
    r.pixels_x = 100;
    EXPECT_EQ(mpj_pin_region_x(&merc, &r, MPJ_FIX_SW | MPJ_FIX_NE), rmtest::kOffMap);
    // A failed pin can leave the record partly changed; pixels_y was zero before the call.
    EXPECT_NE(r.pixels_y, 0); // set before the checks failed

    // UTM 40 degrees from its meridian, 30 degrees still fine.
    const auto utm = projection(MPJ_UTM, 50, 0);
    r = centred(50, 40, 100, 100);
    EXPECT_EQ(mpj_pin_region_x(&utm, &r, kCentreGround), rmtest::kOffMap);
    r = centred(50, 30, 100, 100);
    EXPECT_EQ(mpj_pin_region_x(&utm, &r, kCentreGround), MESSAGE_SUCCESS);

    // Lambert parallels across the equator, or one on it.
    for (const auto& lam : {projection(MPJ_LAMBERT, 10, 0, -5, 20), projection(MPJ_LAMBERT, 10, 0, 0, 20),
                            projection(MPJ_LAMBERT, -30, 0, 20, 40)}) {
        // The region sits on the reference point itself, so the failure comes from the cone and
        // not from distance. In the third case both parallels are north while the reference
        // latitude is south. Dividing by kDeg undoes the conversion that centred() applies again.
        r = centred(lam.ref.lat / kDeg, 0, 100, 100);
        EXPECT_EQ(mpj_pin_region_x(&lam, &r, kCentreGround), rmtest::kOffMap);
    }

    // A gnomonic centre more than a quarter turn from the reference point.
    const auto gnom = projection(MPJ_GNOMONIC, 0, 0);
    mpj_region8 g{};
    // At 100 degrees from the reference point the cosine that the gnomonic formulas divide by is
    // negative, which would give a mirrored point instead of none.
    g.earth[1] = {0, 100 * kDeg, 0};
    g.map_de = g.map_dn = 100;
    g.pixels_x = 100;
    EXPECT_EQ(mpj_pin_region_x(&gnom, &g, MPJ_FIX_CENTRE | MPJ_FIX_MAP_DE | MPJ_FIX_MAP_DN), rmtest::kOffMap);
}

TEST(Regions, AnEdgeNoProbeReachesIsNotTakenFromTheRecord) {
    // The centre lies beyond the pole of the cylinder: the inverse of every
    // probe marks no earth point, so no probe comes within the distance.
    // Plausible leftovers in the record must not be taken for the edges.
    const auto edc = projection(MPJ_EDC, 0, 0);
    // Latitude 100 passes the input check, so the result is the off-map code and not the bad
    // argument one.
    auto r = centred(100, 0, 100, 100);
    // On this map the centre's northing is 6371 * 100 * kDeg, about 11119.5 km, past the pole at
    // about 10007.5. The leftovers lie 50 km east and north of it, within the 100 km asked for.
    r.map[3][0] = 50, r.map[3][1] = 6371 * 100 * kDeg;
    r.map[4][0] = 0, r.map[4][1] = 6371 * 100 * kDeg + 50;
    EXPECT_EQ(mpj_pin_region_x(&edc, &r, kCentreGround), rmtest::kOffMap);
}

TEST(Regions, PixelAspectKeptByRescaling) {
    const auto p = projection(MPJ_AED, 47, 8);
    auto r = centred(47, 8, 200, 200, 400);
    r.pixels_y = 300;
    // Unlike mpj_pin_region_x, this call takes pixels_y as input and fits the region to it. The
    // east extent is kept and the north one becomes 200 * 300 / 400 = 150, replacing the 200
    // passed in.
    ASSERT_EQ(mpj_pin_region_xy(&p, &r, kCentreGround), MESSAGE_SUCCESS);
    EXPECT_NEAR(r.pixels_y, 300, 1e-9);
    EXPECT_NEAR(r.map_de, 200, 1e-9);
    EXPECT_NEAR(r.map_dn, 150, 1e-9);
    EXPECT_NEAR(r.earth_dn, 150, 1e-6); // along the meridian AED keeps the distance

    // About a corner, keeping the north-south extent.
    auto s = centred(47, 8, 200, 200, 400);
    ASSERT_EQ(mpj_pin_region_x(&p, &s, kCentreGround), MESSAGE_SUCCESS);
    const double sw_x = s.map[0][0], sw_y = s.map[0][1];
    // The last argument is the pixel height over the width. Holding the north extent at 200 gives
    // an east extent of 200 / 0.5 = 400, and 400 pixels across give 200 up. With the corner held,
    // the centre has to move.
    ASSERT_EQ(mpj_rescale_region(&p, &s, MPJ_FIX_SW | MPJ_FIX_MAP_DN, 0.5), MESSAGE_SUCCESS);
    EXPECT_DOUBLE_EQ(s.map[0][0], sw_x);
    EXPECT_DOUBLE_EQ(s.map[0][1], sw_y);
    EXPECT_NEAR(s.map_dn, 200, 1e-9);
    EXPECT_NEAR(s.map_de, 400, 1e-9);
    EXPECT_NEAR(s.pixels_y, 200, 1e-9);

    // Rescaling needs a point to hold and an extent to keep; each one missing has its own code.
    EXPECT_EQ(mpj_rescale_region(&p, &s, MPJ_FIX_MAP_DE, 1), rmtest::kRescaleNoFixed);
    EXPECT_EQ(mpj_rescale_region(&p, &s, MPJ_FIX_CENTRE, 1), rmtest::kUnderspecified);
}

TEST(Regions, PixelsAndBack) {
    const auto p = projection(MPJ_LAMBERT, 50, 10, 45, 55);
    auto r = centred(51, 11, 300, 200, 600);
    ASSERT_EQ(mpj_pin_region_x(&p, &r, kCentreGround), MESSAGE_SUCCESS);
    XYPoint8 px{};
    unsigned char visible = 0;
    // Pixel coordinates start at the southwest corner and y grows northwards, so the northeast
    // corner is (pixels_x, pixels_y). A point on the corner itself counts as visible.
    ASSERT_EQ(mpj_earth_to_pixel(&p, &r, &r.earth[0], &px, &visible), MESSAGE_SUCCESS);
    EXPECT_NEAR(px.x, 0, 1e-6);
    EXPECT_NEAR(px.y, 0, 1e-6);
    EXPECT_EQ(visible, 1);
    ASSERT_EQ(mpj_earth_to_pixel(&p, &r, &r.earth[2], &px, &visible), MESSAGE_SUCCESS);
    EXPECT_NEAR(px.x, r.pixels_x, 1e-6);
    EXPECT_NEAR(px.y, r.pixels_y, 1e-6);
    // Fractional values show that pixel positions are not rounded to whole pixels on the way.
    const XYPoint8 mid{123.25, 77.5};
    latlon8 e{};
    ASSERT_EQ(mpj_pixel_to_earth(&p, &r, &mid, &e), MESSAGE_SUCCESS);
    ASSERT_EQ(mpj_earth_to_pixel(&p, &r, &e, &px, &visible), MESSAGE_SUCCESS);
    EXPECT_NEAR(px.x, mid.x, 1e-3);
    EXPECT_NEAR(px.y, mid.y, 1e-3);

    auto flat = r;
    flat.map[2][0] = flat.map[0][0];
    // Marker values: a failed conversion must leave the output as it was.
    px = {7, 7};
    EXPECT_EQ(mpj_earth_to_pixel(&p, &flat, &r.earth[1], &px, &visible), rmtest::kZeroMapWidth);
    EXPECT_EQ(px.x, 7);
    auto none = r;
    none.pixels_x = 0;
    e = {9, 9, 9};
    EXPECT_EQ(mpj_pixel_to_earth(&p, &none, &mid, &e), rmtest::kZeroPixelWidth);
    EXPECT_EQ(e.lat, 9);
}

TEST(Regions, RandomPinsEndAndAgreeWithThemselves) {
    // Every type, centres and extents anywhere (poles and far sides
    // included): each pin ends, and a pinned region is consistent.
    rmtest::Random rnd(77);
    for (int type = 0; type <= 8; ++type) {
        int pinned = 0;
        for (int i = 0; i < 100; ++i) {
            // The two parallels are drawn from separate northern ranges, so they never coincide or
            // straddle the equator. The reference latitude can still be southern, which Lambert
            // refuses.
            const auto p = projection(type, rnd.uniform(-89, 89), rnd.uniform(-180, 180), rnd.uniform(5, 40),
                                      rnd.uniform(41, 80));
            auto r = centred(rnd.uniform(-89.9, 89.9), rnd.uniform(-180, 180), rnd.uniform(0.5, 3000),
                             rnd.uniform(0.5, 3000), 256);
            const auto rc = mpj_pin_region_x(&p, &r, kCentreGround);
            // These codes are the accepted outcomes for a random pin; a bad argument or projection
            // code would mean that a valid input was rejected.
            ASSERT_TRUE(rc == MESSAGE_SUCCESS || rc == rmtest::kOffMap || rc == rmtest::kZeroMapWidth)
                << std::hex << rc;
            if (rc != MESSAGE_SUCCESS) continue;
            ++pinned;
            EXPECT_NEAR(r.map[0][0], 2 * r.map[1][0] - r.map[2][0], 1e-6);
            EXPECT_NEAR(r.map[0][1], 2 * r.map[1][1] - r.map[2][1], 1e-6);
            EXPECT_NEAR(r.map_de, r.map[3][0] - r.map[1][0], 1e-9);
            EXPECT_NEAR(r.pixels_y, 256 * (r.map[2][1] - r.map[0][1]) / (r.map[2][0] - r.map[0][0]), 1e-6);
            // The far pixel corner must lead back to the northeast earth point found by the pin.
            const XYPoint8 corner{r.pixels_x, r.pixels_y};
            latlon8 e{};
            ASSERT_EQ(mpj_pixel_to_earth(&p, &r, &corner, &e), MESSAGE_SUCCESS);
            EXPECT_NEAR(e.lat, r.earth[2].lat, 1e-9);
            EXPECT_NEAR(e.lon, r.earth[2].lon, 1e-9);
        }
        // Failed pins skip the checks above, so without this a type that never pins would pass.
        EXPECT_GT(pinned, 10) << "type " << type;
    }
}

TEST(Regions, AccessorsAndScales) {
    mpj_region8 r{};
    mpj_set_earth_de(&r, 10);
    mpj_set_earth_dn(&r, 20);
    mpj_set_map_de(&r, 30);
    mpj_set_map_dn(&r, 40);
    EXPECT_EQ(mpj_get_earth_de(&r), 10);
    EXPECT_EQ(mpj_get_earth_dn(&r), 20);
    EXPECT_EQ(mpj_get_map_de(&r), 30);
    EXPECT_EQ(mpj_get_map_dn(&r), 40);
    r.pixels_x = 0.5;
    r.pixels_y = 0.5;
    // A pixel count below one gives scale 0 instead of a quotient, which would be 2 * 10 / 0.5 =
    // 40 here.
    EXPECT_EQ(mpj_get_earth_scale_e(&r), 0);
    EXPECT_EQ(mpj_get_earth_scale_n(&r), 0);
    EXPECT_EQ(mpj_get_map_scale(&r), 0);
    r.pixels_x = 10;
    r.pixels_y = 8;
    EXPECT_EQ(mpj_get_earth_scale_e(&r), 2);
    EXPECT_EQ(mpj_get_earth_scale_n(&r), 5);
    // The map scale uses the east extent only: 2 * 30 / 10 = 6, while the north one would give 2 *
    // 40 / 8 = 10.
    EXPECT_EQ(mpj_get_map_scale(&r), 6);
}

} // namespace
