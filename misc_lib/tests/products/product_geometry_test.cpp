// Product geometry: header integers against PROJ's view of the same
// projection, the extents by product type and the region helpers.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "binary_angles.h"
#include "detail/byte_fields.hpp"
#include "product_geometry.h"
#include "zarn/test/support.hpp"

namespace {

using zarn::misc::detail::put;

constexpr double kDeg = M_PI / 180.0;

std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Builds a header by byte offset from zeroed memory. Scales are in centimetres per pixel. The
// version is copied without its NUL and relies on the zero fill to end it, so it must be shorter
// than its field.
struct Header {
    product_hdr hdr{};
    Header(int type, const char* version, int x_size, int y_size, int scale_cm) {
        std::memset(&hdr, 0, sizeof hdr);
        put<std::int16_t>(&hdr, 24, static_cast<std::int16_t>(type));
        std::memcpy(reinterpret_cast<char*>(&hdr) + 348, version, std::strlen(version));
        put<std::int32_t>(&hdr, 100, scale_cm);
        put<std::int32_t>(&hdr, 104, scale_cm);
        put<std::int32_t>(&hdr, 112, x_size);
        put<std::int32_t>(&hdr, 116, y_size);
    }
    void radar(double lat, double lon) {
        put(&hdr, 440, iBin4FromFDeg(lat));
        put(&hdr, 444, iBin4FromFDeg(lon));
    }
    // The radius is in centimetres and the inverse flattening in millionths, so 297000000 means
    // 297; 0 stands for a sphere. Angles are given in degrees and stored as binary angles.
    void projection(int type, double lat, double lon, double par1, double par2, std::uint32_t radius_cm,
                    std::uint32_t inv_flat) {
        put<std::uint8_t>(&hdr, 158, static_cast<std::uint8_t>(type));
        put(&hdr, 572, iBin4FromFDeg(lat));
        put(&hdr, 576, iBin4FromFDeg(lon));
        put(&hdr, 544, iBin4FromFDeg(par1));
        put(&hdr, 548, iBin4FromFDeg(par2));
        put(&hdr, 552, radius_cm);
        put(&hdr, 556, inv_flat);
    }
    const product_configuration* pcf() const {
        return reinterpret_cast<const product_configuration*>(reinterpret_cast<const unsigned char*>(&hdr) +
                                                              12);
    }
};

// The angles in p are radians; the r after a number tells PROJ so. The text is later split at
// blanks, so no value in it may contain one.
std::string proj_text(const mpj_projection8& p, const std::string& earth) {
    const std::string lat0 = num(p.ref.lat), lon0 = num(p.ref.lon);
    const std::string rest = " " + earth + " +units=m +no_defs";
    switch (p.type) {
    case MPJ_AED:
        return "+proj=aeqd +lat_0=" + lat0 + "r +lon_0=" + lon0 + "r" + rest;
    case MPJ_MERCATOR:
        return "+proj=merc +lat_ts=" + num(std::fabs(p.ref.lat)) + "r +lon_0=" + lon0 + "r" + rest;
    case MPJ_POLSTEREO:
        return "+proj=stere +lat_0=90 +lat_ts=" + num(std::fabs(p.ref.lat)) + "r +lon_0=" + lon0 + "r" + rest;
    case MPJ_UTM:
        // UTM is written as a transverse Mercator with scale 0.9996, because PROJ's own utm works
        // by numbered zones and would not keep a free central meridian.
        return "+proj=tmerc +lat_0=" + lat0 + "r +lon_0=" + lon0 + "r +k_0=0.9996" + rest;
    case MPJ_PERSPECTIVE:
        // The height is a multiple of a fixed radius of 6371 km, so this line fits only that
        // sphere; the caller skips the ellipsoid for this type.
        return "+proj=nsper +h=" + num(5.616700674933291 * 6371000.0) + " +lat_0=" + lat0 +
               "r +lon_0=" + lon0 + "r" + rest;
    case MPJ_EDC:
        return "+proj=eqc +lat_ts=" + num(std::fabs(p.ref.lat)) + "r +lon_0=" + lon0 + "r" + rest;
    case MPJ_GNOMONIC:
        return "+proj=gnom +lat_0=" + lat0 + "r +lon_0=" + lon0 + "r" + rest;
    case MPJ_GAUSS:
        return "+proj=tmerc +lat_0=" + lat0 + "r +lon_0=" + lon0 + "r +k_0=1" + rest;
    default:
        return "+proj=lcc +lat_1=" + num(p.std_par1) + "r +lat_2=" + num(p.std_par2) + "r +lat_0=" + lat0 +
               "r +lon_0=" + lon0 + "r" + rest;
    }
}

class Geometry : public zarn::test::SandboxTest {
protected:
    // PROJ's inverse of the region's five map points must give its five
    // earth points: the header decoded into the projection PROJ describes.
    void expect_points_match_proj(const mpj_projection8& p, const mpj_region8& r, const std::string& earth,
                                  const std::string& what) {
        std::string input;
        // Map points are in kilometres and PROJ takes metres, one x and y pair per line.
        for (const auto& m : r.map) input += num(m[0] * 1000.0) + " " + num(m[1] * 1000.0) + "\n";
        const std::string file = box_.path("points.txt");
        zarn::test::write_file(file, input);
        // -I asks for the inverse, from map to earth, and -f gives decimal degrees in place of
        // degrees, minutes and seconds.
        std::vector<std::string> argv{"/usr/bin/proj", "-I", "-f", "%.12f"};
        std::istringstream words(proj_text(p, earth));
        for (std::string w; words >> w;) argv.push_back(w);
        argv.push_back(file);
        const auto result = zarn::test::run_program(argv);
        ASSERT_EQ(result.status, 0) << result.err;
        std::istringstream out(result.out);
        for (int k = 0; k < 5; ++k) {
            double lon = 0, lat = 0;
            ASSERT_TRUE(out >> lon >> lat) << what << ": " << result.out;
            // A metre is 1.6e-7 rad of latitude.
            EXPECT_NEAR(lat * kDeg, r.earth[k].lat, 1.5e-7) << what << " point " << k;
            // std::remainder brings the difference into -pi to pi, so 359.99 and -0.01 degrees
            // agree; the cosine scales longitude to the same ground distance as latitude, so one
            // tolerance serves both.
            EXPECT_NEAR(std::remainder(lon * kDeg - r.earth[k].lon, 2 * M_PI) * std::cos(r.earth[k].lat), 0,
                        1.5e-7)
                << what << " point " << k;
        }
    }
};

TEST_F(Geometry, PinnedRegionAgreesWithProjForEveryProjection) {
    struct Earth {
        std::uint32_t radius_cm, inv_flat;
        const char* proj;
    };
    const Earth sphere{637100000, 0, "+R=6371000"};
    const Earth intl{637838800, 297000000, "+a=6378388 +rf=297"};
    for (int type = 0; type <= 8; ++type) {
        for (const Earth& e : {sphere, intl}) {
            // The ellipsoid is tried with three projections only, so nine types on the sphere and
            // three on the ellipsoid make twelve runs.
            if (e.inv_flat != 0 && type != MPJ_UTM && type != MPJ_GAUSS && type != MPJ_LAMBERT) continue;
            Header h(1, "8.2", 400, 300, 100000); // 1 km pixels
            h.radar(47.25, 8.5);
            h.projection(type, 47.0, 8.0, 45.0, 49.0, e.radius_cm, e.inv_flat);
            mpj_projection8 p;
            mpj_region8 r;
            ASSERT_EQ(phdr_pin_region(&p, &r, &h.hdr, nullptr), 1u) << type;
            EXPECT_EQ(p.type, type);
            EXPECT_NEAR(r.earth[1].lat, 47.25 * kDeg, 1e-9);
            EXPECT_DOUBLE_EQ(r.pixels_x, 400);
            EXPECT_NEAR(r.pixels_y, 300, 1e-6);
            expect_points_match_proj(p, r, e.proj, "type " + std::to_string(type) + " " + e.proj);
        }
    }
}

TEST_F(Geometry, OldHeadersAreASphereAroundTheRadar) {
    for (const char* version : {"5.4", "", "x", "5.495"}) {
        Header h(1, version, 480, 480, 50000);
        h.radar(-33.5, 151.25);
        // Valid values for another projection and ellipsoid, which have to be ignored for these
        // versions. An empty or non-numeric version counts as old.
        h.projection(MPJ_LAMBERT, 10, 20, 30, 40, 637813700, 298257224);
        mpj_projection8 p;
        mpj_region8 r;
        ASSERT_EQ(phdr_pin_region(&p, &r, &h.hdr, nullptr), 1u) << version;
        EXPECT_EQ(p.type, MPJ_AED) << version;
        EXPECT_NEAR(p.ref.lat, -33.5 * kDeg, 1e-9);
        EXPECT_NEAR(p.ref.lon, 151.25 * kDeg, 1e-9);
        EXPECT_DOUBLE_EQ(p.earth_radius, 6371.0);
        // 480 pixels of 500 m are 240 km, and the extent is counted from the centre, hence 120.
        EXPECT_NEAR(mpj_get_earth_de(&r), 120.0, 1e-9);
        expect_points_match_proj(p, r, "+R=6371000", version);
    }
}

TEST_F(Geometry, ZeroReferenceLatitudeOfOlderVersions) {
    struct Case {
        const char* version;
        int type;
        double want_lat_deg;
    };
    // What a zero reference latitude means depends on version and type. In 8.0, type 2 gets the
    // pole and type 1 the radar's latitude, while type 0 keeps the zero; 8.115 for type 1 and 8.2
    // for type 2 take zero as it stands.
    const Case cases[] = {{"8.0", 2, 90}, {"8.2", 2, 0}, {"8.0", 1, 47.25}, {"8.115", 1, 0}, {"8.0", 0, 0}};
    for (const auto& c : cases) {
        Header h(1, c.version, 200, 200, 100000);
        h.radar(47.25, 8.5);
        h.projection(c.type, 0, 8, 0, 0, 637100000, 0);
        mpj_projection8 p;
        mpj_region8 r;
        phdr_pin_region(&p, &r, &h.hdr, nullptr);
        EXPECT_NEAR(p.ref.lat, c.want_lat_deg * kDeg, 1e-9) << c.version << " type " << c.type;
    }
}

TEST_F(Geometry, HeaderRoundTripAndRadarPosition) {
    Header h(1, "8.2", 300, 200, 100000);
    h.radar(50.0, 10.0);
    h.projection(MPJ_LAMBERT, 50, 10, 48, 52, 637813700, 298257224);
    mpj_projection8 p;
    mpj_region8 r;
    ASSERT_EQ(phdr_pin_region(&p, &r, &h.hdr, nullptr), 1u);
    // The scale starts at 0, so the match at offset 100 shows that phdr_from_proj_region derives
    // it from the region.
    Header back(1, "8.2", 300, 200, 0);
    phdr_from_proj_region(&back.hdr, &p, &r);
    for (std::size_t off : {440u, 444u, 544u, 548u, 552u, 556u, 572u, 576u, 100u}) {
        std::int32_t a, b;
        std::memcpy(&a, reinterpret_cast<char*>(&h.hdr) + off, 4);
        std::memcpy(&b, reinterpret_cast<char*>(&back.hdr) + off, 4);
        // Angles pass through floating-point radians and back, so two units of difference are
        // allowed; long long keeps the subtraction from overflowing.
        EXPECT_LE(std::abs(static_cast<long long>(a) - b), 2) << off;
    }
    // A radar inside the grid is stored in thousandths of a pixel and read
    // back; one outside the grid gets the grid centre.
    const double inside[2] = {50.1 * kDeg, 10.2 * kDeg};
    EXPECT_EQ(phdr_from_radpos(&h.hdr, 1, &p, &r, inside), 1u);
    double pos[2];
    EXPECT_EQ(RadPosFromPheader(&h.hdr, pos), 1u);
    // A thousandth of a 1 km pixel is 1 m, about 1.6e-7 rad of latitude, so rounding sets the
    // tolerance. At 50 degrees north 1 m spans a larger angle of longitude, hence the wider limit.
    EXPECT_NEAR(pos[0], inside[0], 2e-7);
    EXPECT_NEAR(pos[1], inside[1], 3e-7);
    const double outside[2] = {60.0 * kDeg, 10.0 * kDeg};
    phdr_from_radpos(&h.hdr, 1, &p, &r, outside);
    std::int32_t x, y;
    std::memcpy(&x, reinterpret_cast<char*>(&h.hdr) + 124, 4);
    std::memcpy(&y, reinterpret_cast<char*>(&h.hdr) + 128, 4);
    // 60 degrees north lies some 1100 km away, far outside the 300 by 200 grid, so the stored
    // position is the centre: 150 and 100 pixels in thousandths.
    EXPECT_EQ(x, 150000);
    EXPECT_EQ(y, 100000);
    // A type that is not geo-referenced keeps its position as angles.
    Header rhi(2, "8.2", 300, 200, 100000);
    EXPECT_EQ(phdr_from_radpos(&rhi.hdr, 2, &p, &r, inside), 1u);
    EXPECT_EQ(RadPosFromPheader(&rhi.hdr, pos), 1u);
    EXPECT_NEAR(pos[0], inside[0], 1e-8);

    // Pixel counts and scales beyond the 32-bit fields are held to them.
    mpj_region8 huge = r;
    huge.pixels_x = 1e12;
    huge.pixels_y = std::nan("");
    // A null position also means the centre. Half of 1e12 pixels in thousandths is 5e14 and is
    // held to INT32_MAX; NaN becomes 0.
    EXPECT_EQ(phdr_from_radpos(&h.hdr, 1, &p, &huge, nullptr), 1u);
    std::memcpy(&x, reinterpret_cast<char*>(&h.hdr) + 124, 4);
    std::memcpy(&y, reinterpret_cast<char*>(&h.hdr) + 128, 4);
    EXPECT_EQ(x, INT32_MAX);
    EXPECT_EQ(y, 0);
}

TEST(Extents, ByProductType) {
    struct Case {
        int type;
        std::int32_t x_size, x_scale, y_size, y_scale, w0, w4, w12;
        double east, north;
    };
    // Sizes times scales are centimetres and results kilometres. Type 1: 480 * 50000 cm = 240 km,
    // halved to 120; type 2 keeps the full 240. Type 16 first takes off the 100 pixels from offset
    // 188: (500 - 100) / 2 = 200. Type 14 uses its vertical axis for both results, 200 * 1 km.
    // Types 15 and 22 take the range from their own words instead, 25000000 cm being 250 km.
    const Case cases[] = {
        {1, 480, 50000, 480, 50000, 0, 0, 0, 120, 120},
        {2, 480, 50000, 480, 50000, 0, 0, 0, 240, 240},
        {1, 480, 50000, 480, 0, 0, 0, 0, 120, 120}, // no north scale: the east one
        {15, 0, 0, 0, 0, 0, 25000000, 0, 250, 250},
        {16, 500, 100000, 500, 100000, 0, 0, 100, 200, 200},
        {22, 0, 0, 0, 0, 0, 0, 7500000, 75, 75},
        {35, 0, 0, 0, 0, 1000000, 3000000, 0, 20, 30},
        {14, 100, 1000, 200, 100000, 0, 0, 0, 200, 200},
        {24, 100, 1000, 100, 1000, 0, 0, 0, 0, 0},
        {41, 100, 1000, 100, 1000, 0, 0, 0, 0, 0},
        // 64-bit products: 60000 x 60000 cm would wrap in 32 bits.
        {1, 60000, 60000, 60000, 60000, 0, 0, 0, 18000, 18000},
    };
    for (const auto& c : cases) {
        Header h(c.type, "8.2", c.x_size, c.y_size, 0);
        put(&h.hdr, 100, c.x_scale);
        put(&h.hdr, 104, c.y_scale);
        put(&h.hdr, 176, c.w0);
        put(&h.hdr, 180, c.w4);
        put(&h.hdr, 188, c.w12);
        EXPECT_DOUBLE_EQ(fMaxRangeFromPCF(h.pcf()), c.east) << c.type;
        EXPECT_DOUBLE_EQ(fMaxNorthFromPCF(h.pcf()), c.north) << c.type;
    }
    unsigned char opf[408] = {};
    put<std::int32_t>(opf, 4, 1);
    put<std::int32_t>(opf, 396, 50000);
    put<std::int16_t>(opf, 404, 480);
    EXPECT_DOUBLE_EQ(fMaxRangeFromOPF(opf), 120.0);
}

TEST(Regions, NewPixelSizeLimits) {
    mpj_projection8 p{};
    p.earth_radius = 6371;
    mpj_region8 old{};
    old.earth[1] = {47 * kDeg, 8 * kDeg, 0};
    mpj_set_earth_de(&old, 100);
    mpj_set_earth_dn(&old, 100);
    old.pixels_x = 200;
    old.pixels_y = 200;
    ASSERT_EQ(mpj_pin_region_xy(&p, &old, 0xC2), 1u);
    mpj_region8 fresh;
    // The region is 200 km wide. Pixels of 0.5 km give 400; size 0 would need infinitely many and
    // is held to 3100, size 1000 would give less than one and is held to 3. The extent itself
    // stays the same.
    ASSERT_EQ(pin_new_region(&p, &old, &fresh, 0.5), 1u);
    EXPECT_DOUBLE_EQ(fresh.pixels_x, 400);
    EXPECT_NEAR(fresh.earth[1].lat, old.earth[1].lat, 1e-12);
    EXPECT_NEAR(mpj_get_map_de(&fresh), mpj_get_map_de(&old), 1e-9);
    ASSERT_EQ(pin_new_region(&p, &old, &fresh, 0.0), 1u);
    EXPECT_DOUBLE_EQ(fresh.pixels_x, 3100);
    ASSERT_EQ(pin_new_region(&p, &old, &fresh, 1000.0), 1u);
    EXPECT_DOUBLE_EQ(fresh.pixels_x, 3);
}

} // namespace
