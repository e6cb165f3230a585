// The geo reference keys of a header: earth models, projections checked
// against PROJ (cs2cs), the bounding box round trip and the heights.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/test/support.hpp"
#include "zarnproduct.hpp"

namespace {

using boost::property_tree::ptree;
using tzk::zarn::Header;

// A missing key throws ptree_bad_path and text without a leading number makes stod throw, so an
// absent value fails the test instead of counting as 0.
double num(const ptree& t, const std::string& key) {
    return std::stod(t.get<std::string>(key));
}

// Reads a header field at its byte offset. memcpy is used because the offset need not be aligned
// for T; the bytes are taken in the host's order.
template <class T>
T at(const Header& h, std::size_t offset) {
    T v;
    std::memcpy(&v, h.get() + offset, sizeof v);
    return v;
}

// Writes a field past the setters, which lets a test build headers with values that no name would
// produce.
template <class T>
void put(Header& h, std::size_t offset, T v) {
    std::memcpy(h.get() + offset, &v, sizeof v);
}

struct Model {
    const char* name;
    double a;
    double rf; // 0: sphere
};
// GRS80 and WGS84 share the radius and differ only in the last digit of the flattening, so that
// field has to be kept to a millionth for the names to come back right.
constexpr Model kModels[] = {{"Sphere", 6371000, 0},
                             {"Bessel", 6377397.16, 299.152813},
                             {"GRS80", 6378137, 298.257222},
                             {"International", 6378388, 297},
                             {"WGS84", 6378137, 298.257224}};

std::string earth(double a, double rf) {
    std::ostringstream s;
    // With the default of six digits 6378137 would be printed as 6.37814e+06, an error of about 3
    // m in the radius.
    s.precision(17);
    if (rf == 0) {
        s << "+R=" << a;
    } else {
        s << "+a=" << a << " +rf=" << rf;
    }
    return s.str();
}

// Splits at white space, so that each PROJ parameter becomes an argument of its own.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

class GeoReference : public zarn::test::SandboxTest {
protected:
    // PROJ's map points (m) of (longitude, latitude) points on the
    // ellipsoid `ellps` in the projection `proj` (ellipsoid appended).
    std::vector<std::pair<double, double>> proj_xy(const std::string& ellps, const std::string& proj,
                                                   const std::vector<std::pair<double, double>>& lonlat) {
        std::ostringstream in;
        in.precision(17);
        // Longitude goes first, the order that a plain +proj=longlat expects.
        for (const auto& [lon, lat] : lonlat) in << lon << ' ' << lat << '\n';
        const std::string input = box_.path("points.txt");
        zarn::test::write_file(input, in.str());
        // The same ellipsoid is given on both sides of +to, so the result holds the projection
        // alone and no shift between earth models.
        std::vector<std::string> argv = {PRODDATA_CS2CS, "-f", "%.6f", "+proj=longlat"};
        for (const auto& w : words(ellps)) argv.push_back(w);
        argv.push_back("+to");
        for (const auto& w : words(proj + " " + ellps)) argv.push_back(w);
        zarn::test::RunOptions options;
        options.stdin_path = input;
        const auto r = zarn::test::run_program(argv, options);
        // EXPECT and not ASSERT, since ASSERT needs a function returning void. The caller
        // therefore checks the number of points itself before it indexes them.
        EXPECT_EQ(r.status, 0) << r.err;
        std::istringstream out(r.out);
        std::vector<std::pair<double, double>> xy;
        // cs2cs prints a height after x and y. It has to be read although it is dropped, or the
        // next point would start with it.
        for (double x, y, z; out >> x >> y >> z;) xy.push_back({x, y});
        EXPECT_EQ(xy.size(), lonlat.size()) << r.out;
        return xy;
    }
};

// One projection as the header keys describe it and as PROJ does, so that both can be run on the
// same points.
struct Projection {
    const char* name;
    int code;
    std::vector<std::pair<const char*, double>> keys;
    const char* proj; // PROJ's string for the same projection
    bool ellipsoid;   // the earth model's ellipsoid, else the 6371 km sphere
};

// The entries stand in the order of their codes, and the tests pick them by index: 2 is the polar
// stereographic one, 7 the transverse Mercator without a scale factor, 8 the Lambert one. A new
// entry belongs at the end. Transverse_Mercator occurs twice because its scale factor decides
// between codes 3 and 7.
const std::vector<Projection>& projections() {
    static const std::vector<Projection> p = {
        {"Azimuthal_Equidistant",
         0,
         {{"latitude_of_center", 60}, {"longitude_of_center", 25}},
         "+proj=aeqd +lat_0=60 +lon_0=25",
         false},
        {"Mercator_1SP",
         1,
         {{"central_meridian", 25}, {"latitude_of_origin", 60}},
         "+proj=merc +lat_ts=60 +lon_0=25",
         false},
        {"Polar_Stereographic",
         2,
         {{"central_meridian", 25}, {"latitude_of_origin", 60}},
         "+proj=stere +lat_0=90 +lat_ts=60 +lon_0=25",
         false},
        {"Transverse_Mercator",
         3,
         {{"central_meridian", 25}, {"scale_factor", 0.9996}},
         "+proj=tmerc +lat_0=0 +lon_0=25 +k=0.9996",
         true},
        {"Geostationary_Satellite",
         4,
         {{"central_meridian", 25}},
         // the numerics' near-side perspective from 6.6167 earth radii
         "+proj=nsper +lat_0=0 +lon_0=25 +h=35784000.000000",
         false},
        {"Equidistant_Cylindrical",
         5,
         {{"central_meridian", 25}, {"latitude_of_origin", 60}},
         "+proj=eqc +lat_ts=60 +lon_0=25",
         false},
        {"Gnomonic",
         6,
         {{"central_meridian", 25}, {"latitude_of_origin", 60}},
         "+proj=gnom +lat_0=60 +lon_0=25",
         false},
        {"Transverse_Mercator", 7, {{"central_meridian", 25}}, "+proj=tmerc +lat_0=0 +lon_0=25 +k=1", true},
        {"Lambert_Conformal_Conic_2SP",
         8,
         {{"central_meridian", 25},
          {"latitude_of_origin", 60},
          {"standard_parallel1", 55},
          {"standard_parallel2", 65}},
         "+proj=lcc +lat_1=55 +lat_2=65 +lat_0=60 +lon_0=25",
         true},
    };
    return p;
}

// A PPI of x by y pixels of 1 km centred on 60.3 N 25.4 E.
ptree geo_tree(const char* model, const Projection& p, int x, int y) {
    ptree t;
    t.put("gcs.name", model);
    t.put("projection.name", p.name);
    for (const auto& [k, v] : p.keys) t.put(std::string("projection.") + k, v);
    t.put("data.x_size", x);
    t.put("data.y_size", y);
    t.put("bbox.resx", 1000.0);
    // For 200 x 100 pixels this gives 500. The product with 1000.0 is formed first, so the
    // integers are not divided by each other.
    t.put("bbox.resy", 1000.0 * y / x); // metres per y pixel times y over x
    t.put("bbox.centlat", 60.3);
    t.put("bbox.centlon", 25.4);
    // The radar stands at the centre of the box.
    t.put("radar.latitude", 60.3);
    t.put("radar.longitude", 25.4);
    return t;
}

// Sends the tree through the header bytes and back, so that what the fixed-width fields lose shows
// in the result. The dimensions are also set in the header itself, next to the sizes in the tree.
ptree reference_of(const ptree& tree, int x, int y) {
    Header h;
    h.setProductType("PPI");
    h.setDim(x, y, 1);
    h.setGeoReference(tree);
    ptree g;
    h.getGeoReference(g);
    return g;
}

TEST_F(GeoReference, BoundingBoxMatchesProjForEveryProjectionAndEarthModel) {
    for (const auto& p : projections()) {
        for (const auto& m : kModels) {
            SCOPED_TRACE(std::string(p.name) + " " + std::to_string(p.code) + " " + m.name);
            const ptree g = reference_of(geo_tree(m.name, p, 200, 200), 200, 200);
            ASSERT_EQ(g.get<std::string>("projection.name"), p.name);
            EXPECT_EQ(g.get<std::string>("gcs.name"), m.name);
            // The resolution read back times the pixel count gives the extent of the box in
            // metres, 200 km each way here.
            const double sx = num(g, "bbox.resx") * 200, sy = num(g, "bbox.resy") * 200;
            EXPECT_NEAR(sx, 200000, 2);
            // For the projections computed on the sphere PROJ gets the 6371 km radius whatever the
            // earth model, while gcs.name must still come back as given. The points are the lower
            // left corner, the centre and the upper right corner.
            const auto xy = proj_xy(p.ellipsoid ? earth(m.a, m.rf) : earth(6371000, 0), p.proj,
                                    {{num(g, "bbox.minlon"), num(g, "bbox.minlat")},
                                     {num(g, "bbox.centlon"), num(g, "bbox.centlat")},
                                     {num(g, "bbox.maxlon"), num(g, "bbox.maxlat")}});
            ASSERT_EQ(xy.size(), 3u);
            EXPECT_NEAR(num(g, "bbox.centlat"), 60.3, 1e-6);
            EXPECT_NEAR(num(g, "bbox.centlon"), 25.4, 1e-6);
            // The corners lie the box's extent apart and the centre halfway.
            EXPECT_NEAR(xy[2].first - xy[0].first, sx, 1.0);
            EXPECT_NEAR(xy[2].second - xy[0].second, sy, 1.0);
            // Half the extent, 100 km, has to lie between corner and centre; a box of the right
            // size but in the wrong place would fail here.
            EXPECT_NEAR(xy[1].first - xy[0].first, sx / 2, 1.0);
            EXPECT_NEAR(xy[1].second - xy[0].second, sy / 2, 1.0);
        }
    }
}

TEST_F(GeoReference, RoundTripKeepsTheTreeWithResyOverXPixels) {
    // The Lambert entry has the most parameters, so both standard parallels take part in the round
    // trip. The box is 200 x 100 because with equal counts a mix-up of x and y in resy would not
    // show.
    const auto& lambert = projections()[8];
    const ptree first = reference_of(geo_tree("WGS84", lambert, 200, 100), 200, 100);
    // 1000 m per y pixel, stored over the x count as other programs do.
    EXPECT_NEAR(num(first, "bbox.resy"), 500, 0.01);
    // Feeds the tree that was read back in again. resy has to be taken as stored over the x count,
    // or it would halve with each pass.
    const ptree second = reference_of(first, 200, 100);
    for (const char* key : {"bbox.resx", "bbox.resy", "bbox.minlat", "bbox.minlon", "bbox.maxlat",
                            "bbox.maxlon", "bbox.centlat", "bbox.centlon", "projection.standard_parallel1",
                            "projection.standard_parallel2", "projection.latitude_of_origin"}) {
        SCOPED_TRACE(key);
        EXPECT_NEAR(num(first, key), num(second, key), 1e-5);
    }
    EXPECT_FALSE(first.get_child_optional("bbox.maxxpix"));
}

TEST_F(GeoReference, TransverseMercatorScaleFactorCodes) {
    // The scale factor has no field that could keep 0.9998: what is not 0.9996 becomes code 7 and
    // reads back as 1. The same holds for a missing factor and for text that is not a number.
    for (const auto& [scale, code, back] : {std::tuple<const char*, int, double>{"0.9996", 3, 0.9996},
                                            {"0.9998", 7, 1.0},
                                            {nullptr, 7, 1.0},
                                            {"x", 7, 1.0}}) {
        SCOPED_TRACE(code);
        ptree t = geo_tree("WGS84", projections()[7], 200, 200);
        // Entry 7 has no scale factor of its own, so the null case really leaves the key out.
        if (scale) t.put("projection.scale_factor", scale);
        Header h;
        h.setProductType("PPI");
        h.setDim(200, 200, 1);
        h.setGeoReference(t);
        // Byte 158 of the header holds the projection code.
        EXPECT_EQ(h.get()[158], code);
        ptree g;
        h.getGeoReference(g);
        EXPECT_DOUBLE_EQ(num(g, "projection.scale_factor"), back);
        EXPECT_DOUBLE_EQ(num(g, "projection.latitude_of_origin"), 0);
    }
}

// Radii are in centimetres and flattenings in millionths, so 635000000 stands for 6350 km and
// 300000000 for 300. Radii of 6500 km and 6200 km are taken as unusable and read as WGS84. At 6350
// km the flattening decides: 300 gives a custom ellipsoid, 0 and 500 a sphere. A null in the table
// means that the key must be absent.
TEST(EarthModel, DetectedFromRadiusAndFlattening) {
    const struct {
        std::uint32_t radius_cm, invflat_e6;
        const char* name;
        const char* radius;
        const char* invflat;
    } cases[] = {{637100000, 0, "Sphere", "6371000", nullptr},
                 {637813700, 298257224, "WGS84", nullptr, nullptr},
                 {637813700, 298257222, "GRS80", nullptr, nullptr},
                 {637739716, 299152813, "Bessel", nullptr, nullptr},
                 {637838800, 297000000, "International", nullptr, nullptr},
                 {650000000, 0, "WGS84", nullptr, nullptr},
                 {620000000, 300000000, "WGS84", nullptr, nullptr},
                 {635000000, 300000000, "Custom", "6350000", "300"},
                 {635000000, 0, "Sphere", "6350000", nullptr},
                 {635000000, 500000000, "Sphere", "6350000", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius_cm);
        Header h;
        // The raw fields are set because setGeoReference would start from a name, and the point
        // here is to find the name from the numbers.
        put(h, 552, c.radius_cm);
        put(h, 556, c.invflat_e6);
        ptree g;
        h.getGeoReference(g);
        EXPECT_EQ(g.get<std::string>("gcs.name"), c.name);
        EXPECT_EQ(g.get_optional<std::string>("gcs.radius").value_or(""), c.radius ? c.radius : "");
        EXPECT_EQ(g.get_optional<std::string>("gcs.invflat").value_or(""), c.invflat ? c.invflat : "");
        // Not geo-referenced: nothing else.
        EXPECT_FALSE(g.get_child_optional("bbox"));
        EXPECT_FALSE(g.get_child_optional("data"));
    }
}

TEST(EarthModel, StoredFromTheName) {
    const struct {
        const char* name;
        std::uint32_t radius_cm, invflat_e6;
    } cases[] = {{nullptr, 637813700, 298257224},         {"WGS84", 637813700, 298257224},
                 {"Bessel", 637739716, 299152813},        {"GRS80", 637813700, 298257222},
                 {"International", 637838800, 297000000}, {"Sphere", 637100000, 0},
                 {"Custom", 637813700, 298257224},        {"Mars", 637813700, 298257224}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(none)");
        ptree t;
        if (c.name) t.put("gcs.name", c.name);
        Header h;
        h.setGeoReference(t);
        EXPECT_EQ(at<std::uint32_t>(h, 552), c.radius_cm);
        EXPECT_EQ(at<std::uint32_t>(h, 556), c.invflat_e6);
    }
    ptree t;
    t.put("gcs.name", "Custom");
    // 6350000.004 m is 635000000.4 cm, and the fraction is lost in the integer field. The
    // flattening 300.5 fits exactly as 300500000.
    t.put("gcs.radius", "6350000.004");
    t.put("gcs.invflat", "300.5");
    Header h;
    h.setGeoReference(t);
    EXPECT_EQ(at<std::uint32_t>(h, 552), 635000000u);
    EXPECT_EQ(at<std::uint32_t>(h, 556), 300500000u);
}

TEST(GeoLocation, HeightsAndTheirDefaultTower) {
    ptree t;
    t.put("radar.altitude", 150);
    Header h;
    h.setGeoReference(t);
    // The header keeps ground height and tower height separately. Without a tower height 10 m are
    // assumed, so an altitude of 150 becomes 140 + 10, and reading adds the two up again.
    EXPECT_EQ(at<std::int16_t>(h, 448), 140);
    EXPECT_EQ(at<std::int16_t>(h, 450), 10);
    ptree g;
    h.getGeoLocation(g);
    EXPECT_EQ(num(g, "radar.altitude"), 150);
    EXPECT_EQ(num(g, "radar.tower_height"), 10);
    t.put("radar.tower_height", 25.4);
    h.setGeoReference(t);
    // The ground is 150 - 25.4 = 124.6, rounded to 125, and the tower is rounded to 25. Together
    // they still make 150.
    EXPECT_EQ(at<std::int16_t>(h, 448), 125);
    EXPECT_EQ(at<std::int16_t>(h, 450), 25);
}

TEST(GeoReferenceEdges, UnderspecifiedBoxUnknownNameAndMissingSizes) {
    ptree t = geo_tree("WGS84", projections()[2], 100, 100);
    // Neither a centre nor corners are left, so the box has a size but no place.
    t.get_child("bbox").erase("centlat");
    t.put("radar.altitude", 60);
    Header h;
    h.setProductType("PPI");
    testing::internal::CaptureStderr();
    h.setGeoReference(t);
    // The radar position cannot be placed on a region never pinned: that is
    // reported after the message.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Bounding box not specified well enough!\n", 0),
              0u);
    EXPECT_EQ(h.get()[158], 2); // the projection is stored all the same

    Header other;
    other.setProductType("PPI");
    // Scales, sizes, radar pixel, projection code, radar position and both
    // reference points.
    const auto projection_bytes = [&] {
        // The ranges are bytes 100 to 447, 544 to 551 and 572 to 579. They leave out the heights
        // from 448 and the earth model from 552, because those two must change even when the
        // projection name is unknown.
        return std::string(reinterpret_cast<const char*>(other.get() + 100), 348) +
               std::string(reinterpret_cast<const char*>(other.get() + 544), 8) +
               std::string(reinterpret_cast<const char*>(other.get() + 572), 8);
    };
    const std::string before = projection_bytes();
    t.put("projection.name", "Robinson");
    t.put("gcs.name", "Bessel");
    other.setGeoReference(t);
    EXPECT_EQ(projection_bytes(), before);
    EXPECT_EQ(at<std::uint32_t>(other, 552), 637739716u);
    // The altitude of 60 less the default tower of 10 m.
    EXPECT_EQ(at<std::int16_t>(other, 448), 50);

    // With a projection that is known the pixel sizes are needed. A missing size and one that is
    // not a number are told apart by the type of the exception.
    t.put("projection.name", "Gnomonic");
    t.erase("data");
    EXPECT_THROW(other.setGeoReference(t), boost::property_tree::ptree_bad_path);
    t.put("data.x_size", "many");
    t.put("data.y_size", 10);
    EXPECT_THROW(other.setGeoReference(t), boost::property_tree::ptree_bad_data);
}

// An RHI has no map projection, so the sizes from setDim are handed over but neither a box nor a
// projection.
TEST(GeoReferenceEdges, NotGeoReferencedGetsSizesOnly) {
    Header h;
    h.setProductType("RHI");
    h.setDim(300, 40, 3);
    ptree g;
    h.getGeoReference(g);
    EXPECT_EQ(num(g, "data.x_size"), 300);
    EXPECT_EQ(num(g, "data.y_size"), 40);
    EXPECT_EQ(num(g, "data.z_size"), 3);
    EXPECT_FALSE(g.get_child_optional("bbox"));
    EXPECT_FALSE(g.get_child_optional("projection"));
    EXPECT_EQ(g.get<std::string>("gcs.name"), "WGS84"); // a zero radius
}

TEST(GeoReferenceEdges, UnknownProjectionCodeIsReported) {
    ptree t = geo_tree("WGS84", projections()[0], 100, 100);
    Header h;
    h.setProductType("PPI");
    h.setDim(100, 100, 1);
    // A complete, valid reference is stored first, so that the code changed below is the one thing
    // wrong with the projection.
    h.setGeoReference(t);
    h.get()[158] = 9;
    // An old version: the geometry is the radar's own, whatever 158 says.
    std::memcpy(h.get() + 348, "5.4\0", 4);
    ptree g;
    testing::internal::CaptureStderr();
    h.getGeoReference(g);
    const std::string err = testing::internal::GetCapturedStderr();
    // Searched for anywhere in the output, so other messages around it do not matter. The unknown
    // code must not throw, and the tree must get no projection.
    EXPECT_NE(err.find("Unknown projection code 9 !"), std::string::npos) << err;
    EXPECT_FALSE(g.get_child_optional("projection"));
}

} // namespace
