// Test support of the drawing library; see draw_test_env.hpp.
#include "draw_test_env.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "message_codes.h"

namespace dstest {

namespace {

// Owned here: SetUp creates it and TearDown deletes it, so it is null outside the test run.
zarn::test::Sandbox* g_box = nullptr;
// Ends in a slash, so a file name can be appended directly. It is empty until SetUp has run, and
// it keeps the old path after TearDown.
std::string g_sandbox;

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        g_box = new zarn::test::Sandbox;
        g_sandbox = g_box->dir() + "/";
        const std::string fonts = g_sandbox + "fonts/";
        std::filesystem::create_directories(fonts);
        ::setenv("ZARN_INIT", fonts.c_str(), 1); // put back with the sandbox's variables
        // The converted font must land in the directory that ZARN_INIT names, so that directory is
        // created first.
        const auto conv =
            zarn::test::run_program({DRAWSUBS_PCF2BDF, "-o", fonts + "font0.bdf",
                                     std::string(DRAWSUBS_XFONTS_DIR) + "/6x13-ISO8859-1.pcf.gz"});
        ASSERT_EQ(conv.status, 0) << "pcf2bdf: " << conv.err;
        user_lib_nls_init();
        vscreen_lib_nls_init();
        drawsubs_lib_nls_init();
        // Declared after the three init calls, so the check below covers the trial image only.
        zarn::test::Messages messages;
        int unit = 0;
        ASSERT_EQ(vscreen_create_image(0, nullptr, 1, 1, &unit), MESSAGE_SUCCESS);
        ASSERT_EQ(vscreen_destroy_image(unit), MESSAGE_SUCCESS);
        ASSERT_TRUE(messages.codes().empty());
    }

    void TearDown() override {
        delete g_box;
        g_box = nullptr;
    }
};

// The variable exists only so that the registration runs during static initialisation, before
// main. GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

const std::string& sandbox_dir() {
    return g_sandbox;
}

Screen::Screen(int width, int height) : width_(width), height_(height) {
    // A constructor cannot use ASSERT, which returns, so a failure here is recorded and the object
    // still comes to life. The destructor therefore tests unit_ for 0.
    EXPECT_EQ(vscreen_create_image(0, nullptr, width, height, &unit_), MESSAGE_SUCCESS);
}

Screen::~Screen() {
    if (unit_ != 0) vscreen_destroy_image(unit_);
}

std::vector<std::pair<int, int>> Screen::pixels_of(std::uint32_t value) const {
    std::vector<std::pair<int, int>> found;
    const std::uint32_t* p = VscreenGetDataPointer(unit_, 0, 0);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            if (p[y * width_ + x] == value) found.emplace_back(x, y);
        }
    }
    return found;
}

// Sizes are compared first because std::equal reads width times height pixels from both images.
bool Screen::same_pixels(const Screen& other) const {
    if (width_ != other.width_ || height_ != other.height_) return false;
    const std::uint32_t* a = VscreenGetDataPointer(unit_, 0, 0);
    const std::uint32_t* b = VscreenGetDataPointer(other.unit_, 0, 0);
    return std::equal(a, a + static_cast<std::ptrdiff_t>(width_) * height_, b);
}

Map aed_map(double lat, double lon, double de, double dn, double pixels_x) {
    Map m;
    m.projection.type = MPJ_AED;
    m.projection.ref = {lat * kDeg, lon * kDeg, 0};
    m.region.earth[1] = {lat * kDeg, lon * kDeg, 0};
    m.region.earth_de = de;
    m.region.earth_dn = dn;
    m.region.pixels_x = pixels_x;
    // The centre and both earth extents are held fixed, together with pixels_x set above.
    EXPECT_EQ(
        mpj_pin_region_x(&m.projection, &m.region, MPJ_FIX_CENTRE | MPJ_FIX_EARTH_DE | MPJ_FIX_EARTH_DN),
        MESSAGE_SUCCESS);
    return m;
}

// Runs geod to turn each azimuth and distance into a position, then proj to turn that into metres
// from the centre. Both use the same sphere of radius 6371000 m. With centre 100 and 2 km per
// pixel, x = 50000 m gives 100 + 50 / 2 = 125.
std::vector<XYPoint8> proj_pixels(double lat, double lon, double km_per_pixel, double centre,
                                  const std::vector<std::pair<double, double>>& azimuth_km) {
    std::ostringstream in;
    in.precision(17);
    for (const auto& [a, km] : azimuth_km) in << lat << " " << lon << " " << a << " " << km * 1000 << "\n";
    const std::string input = g_sandbox + "proj.in";
    zarn::test::write_file(input, in.str());
    zarn::test::RunOptions opts;
    opts.stdin_path = input;
    const auto g = zarn::test::run_program({DRAWSUBS_GEOD, "+a=6371000", "+b=6371000", "-f", "%.12f"}, opts);
    EXPECT_EQ(g.status, 0) << g.err;
    std::istringstream lines(g.out);
    std::ostringstream lonlat;
    lonlat.precision(17);
    double plat, plon, back;
    while (lines >> plat >> plon >> back) lonlat << plon << " " << plat << "\n";
    // Overwrites the first input, which geod has finished reading; opts still points at this path.
    // The order is now longitude first, as proj expects.
    zarn::test::write_file(input, lonlat.str());
    std::ostringstream lat0, lon0;
    lat0.precision(17);
    lon0.precision(17);
    lat0 << "+lat_0=" << lat;
    lon0 << "+lon_0=" << lon;
    const auto p = zarn::test::run_program(
        {DRAWSUBS_PROJ, "+proj=aeqd", "+R=6371000", lat0.str(), lon0.str(), "-f", "%.6f"}, opts);
    EXPECT_EQ(p.status, 0) << p.err;
    std::istringstream xy(p.out);
    std::vector<XYPoint8> out;
    double x, y;
    while (xy >> x >> y) out.push_back({centre + x / 1000 / km_per_pixel, centre + y / 1000 / km_per_pixel});
    // A value that does not parse as a number ends the loop early, and this count exposes it.
    EXPECT_EQ(out.size(), azimuth_km.size());
    return out;
}

} // namespace dstest
