// Test support of the drawing library; see draw_test_env.hpp.
#include "draw_test_env.hpp"

#include <cstdlib>
#include <filesystem>

#include "message_codes.h"

namespace dstest {

namespace {

// Created in SetUp and deleted in TearDown, so it lives as long as the test run.
zarn::test::Sandbox* g_box = nullptr;
// Ends in a slash, so callers append file names directly. It is empty until SetUp has run.
std::string g_sandbox;
Messages* g_active = nullptr;

class Environment : public ::testing::Environment {
public:
    // The font directory, ZARN_INIT and font0.bdf are put in place before the first vscreen call.
    // The message tables are then initialised, and a 1 by 1 image is created and destroyed as a
    // trial that must report no message.
    void SetUp() override {
        g_box = new zarn::test::Sandbox;
        g_sandbox = g_box->dir() + "/";
        const std::string fonts = g_sandbox + "fonts/";
        std::filesystem::create_directories(fonts);
        ::setenv("ZARN_INIT", fonts.c_str(), 1); // put back with the sandbox's variables
        const auto conv =
            zarn::test::run_program({DRAWSUBS_PCF2BDF, "-o", fonts + "font0.bdf",
                                     std::string(DRAWSUBS_XFONTS_DIR) + "/6x13-ISO8859-1.pcf.gz"});
        ASSERT_EQ(conv.status, 0) << "pcf2bdf: " << conv.err;
        user_lib_nls_init();
        vscreen_lib_nls_init();
        drawsubs_lib_nls_init();
        // Captures from here to the end of SetUp; its destructor removes the handler even when an
        // assertion returns early.
        Messages messages;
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

// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it, so nothing here may.
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

const std::string& sandbox_dir() {
    return g_sandbox;
}

// One object captures at a time: a second would take over g_active, and its end would leave the
// first without messages.
Messages::Messages() {
    g_active = this;
    qor_establish_opt(&Messages::capture, "drawsubs_tests", 0);
}

Messages::~Messages() {
    g_active = nullptr;
    qor_establish_opt(nullptr, "drawsubs_tests", 0);
}

// The handler is a plain static function without an object, so it finds its target through
// g_active. It keeps the code and drops the arguments.
int Messages::capture(std::uint32_t code, std::uint32_t, va_list*) {
    if (g_active != nullptr) g_active->codes_.push_back(code);
    return 0;
}

Screen::Screen(int width, int height) : width_(width), height_(height) {
    EXPECT_EQ(vscreen_create_image(0, nullptr, width, height, &unit_), MESSAGE_SUCCESS);
}

Screen::~Screen() {
    // Unit 0 stands for no image, so there is nothing to destroy.
    if (unit_ != 0) vscreen_destroy_image(unit_);
}

// Returns the pixels row by row with x rising in each row. Tests that compare against a list
// depend on this order.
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

bool Screen::same_pixels(const Screen& other) const {
    // Checked first, since the comparison below reads as many pixels from the other image as from
    // this one.
    if (width_ != other.width_ || height_ != other.height_) return false;
    const std::uint32_t* a = VscreenGetDataPointer(unit_, 0, 0);
    const std::uint32_t* b = VscreenGetDataPointer(other.unit_, 0, 0);
    // All 32 bits of each pixel count, not just the colour. The cast comes before the
    // multiplication, so the product is not computed in int.
    return std::equal(a, a + static_cast<std::ptrdiff_t>(width_) * height_, b);
}

// The same point serves as the projection's reference and the region's centre. Given that centre,
// the two earth extents and the pixel width, mpj_pin_region_x completes the region; a failure is
// recorded but the map is still returned.
Map aed_map(double lat, double lon, double de, double dn, double pixels_x) {
    Map m;
    m.projection.type = MPJ_AED;
    m.projection.ref = {lat * kDeg, lon * kDeg, 0};
    m.region.earth[1] = {lat * kDeg, lon * kDeg, 0};
    m.region.earth_de = de;
    m.region.earth_dn = dn;
    m.region.pixels_x = pixels_x;
    EXPECT_EQ(
        mpj_pin_region_x(&m.projection, &m.region, MPJ_FIX_CENTRE | MPJ_FIX_EARTH_DE | MPJ_FIX_EARTH_DN),
        MESSAGE_SUCCESS);
    return m;
}

} // namespace dstest
