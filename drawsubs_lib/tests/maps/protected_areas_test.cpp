// Protected regions drawn on an azimuthal map about the radar: outlines
// against corners from PROJ's geod and proj on the 6371 km sphere, masks,
// names, rotation and failures.
#include <cmath>
#include <cstring>
#include <sstream>

#include "../support/draw_test_env.hpp"

namespace {

constexpr std::uint32_t kColour = 0x06FF0000;
constexpr std::uint32_t kHighlight = 0x0600FF00;
constexpr double kRadarPixel[2] = {250, 250};

one_protected_region region(int xc, int yc, int xs, int ys, std::uint16_t angle, const char* name) {
    one_protected_region r{};
    r.ixcenter = xc;
    r.iycenter = yc;
    r.ixsize = xs;
    r.iysize = ys;
    r.iangle = angle;
    std::strncpy(r.sname, name, sizeof r.sname);
    return r;
}

std::vector<XYPoint8> proj_corners(const std::vector<std::pair<double, double>>& east_north) {
    std::vector<std::pair<double, double>> polar;
    for (const auto& [e, n] : east_north)
        polar.emplace_back(std::atan2(e, n) * 57.29577951308238, std::hypot(e, n));
    return dstest::proj_pixels(47, 8, 0.2, 250, polar);
}

double distance_to_segment(double px, double py, const XYPoint8& a, const XYPoint8& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 == 0 ? 0 : ((px - a.x) * dx + (py - a.y) * dy) / len2;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// Every pixel of the colour lies near one of the outlines, and the outlines
// are covered by pixels of the colour.
void expect_outline(const dstest::Screen& s, std::uint32_t colour,
                    const std::vector<std::vector<XYPoint8>>& shapes, double slack) {
    const auto pixels = s.pixels_of(colour);
    ASSERT_FALSE(pixels.empty());
    for (const auto& [x, y] : pixels) {
        double d = 1e9;
        for (const auto& c : shapes) {
            for (int k = 0; k < 4; ++k) d = std::min(d, distance_to_segment(x, y, c[k], c[(k + 1) % 4]));
        }
        EXPECT_LE(d, slack) << x << "," << y;
    }
    for (const auto& c : shapes) {
        for (int k = 0; k < 4; ++k) {
            for (int j = 0; j <= 20; ++j) {
                const double t = j / 20.0;
                const double x = c[k].x + t * (c[(k + 1) % 4].x - c[k].x);
                const double y = c[k].y + t * (c[(k + 1) % 4].y - c[k].y);
                double d = 1e9;
                for (const auto& [px, py] : pixels) d = std::min(d, std::hypot(px - x, py - y));
                EXPECT_LE(d, 1.0) << "edge " << k << " at " << t;
            }
        }
    }
}

class ProtectedAreas : public ::testing::Test {
protected:
    dstest::Map map = dstest::aed_map(47, 8, 50, 50, 500);
    protect_setup setup{};
    double origin[2] = {0, 0};
    double size[2] = {499, 499};

    void SetUp() override {
        for (auto& r : setup.protected_regions) r = region(0, 0, 100000, 100000, 0, "");
    }
};

TEST_F(ProtectedAreas, OutlinesAgreeWithProj) {
    setup.protected_regions[0] = region(1000000, 500000, 800000, 400000, 0, "plain");
    setup.protected_regions[1] = region(-1500000, -1000000, 1000000, 300000, 16384, "turned");
    setup.protected_regions[4] = region(-2000000, 2000000, 1000000, 300000, 49152, "back");
    dstest::Screen s(500, 500);
    draw_protected(s.unit(), &setup, origin, size, &map.projection, &map.region, kRadarPixel, kColour,
                   kHighlight, 0x13, 0x02);
    // 8 by 4 km about (10, 5) km; 10 by 3 km about (-15, -10) turned to run
    // north-south; about (-20, 20) turned the other way.
    const auto plain = proj_corners({{6, 7}, {14, 7}, {14, 3}, {6, 3}});
    const auto turned = proj_corners({{-13.5, -5}, {-13.5, -15}, {-16.5, -15}, {-16.5, -5}});
    const auto back = proj_corners({{-21.5, 15}, {-21.5, 25}, {-18.5, 25}, {-18.5, 15}});
    expect_outline(s, kColour, {plain, back}, 1.0);
    expect_outline(s, kHighlight, {turned}, 2.0);
    vscreen_test::save_png(static_cast<int>(s.unit()), dstest::sandbox_dir() + "protected.png");
}

TEST_F(ProtectedAreas, MasksNamesAndPenState) {
    setup.protected_regions[0] = region(0, 0, 100000, 100000, 0, " unused");
    setup.protected_regions[2] = region(500000, 0, 100000, 100000, 0, "");
    dstest::Screen s(500, 500);
    const int u = static_cast<int>(s.unit());
    vscreen_set_dashes(u, 0xAAA);
    draw_protected(s.unit(), &setup, origin, size, &map.projection, &map.region, kRadarPixel, kColour,
                   kHighlight, 0, 0xFFFFFFFF);
    EXPECT_TRUE(s.pixels_of(0).size() == 500u * 500u);
    EXPECT_EQ(vsi_c[u - 1].dashes, 0xFFFu);
    EXPECT_EQ(vsi_c[u - 1].line_width, 3000);
    // A blank name is never drawn, a highlight bit alone draws nothing, an
    // empty name is drawn: the default 1 km square about (5, 0) km.
    draw_protected(s.unit(), &setup, origin, size, &map.projection, &map.region, kRadarPixel, kColour,
                   kHighlight, 0x05, 0x02);
    EXPECT_TRUE(s.pixels_of(kHighlight).empty());
    const auto square = proj_corners({{4.5, 0.5}, {5.5, 0.5}, {5.5, -0.5}, {4.5, -0.5}});
    expect_outline(s, kColour, {square}, 1.0);
}

TEST_F(ProtectedAreas, FailedConversionsDrawNothing) {
    setup.protected_regions[0] = region(1000000, 500000, 800000, 400000, 0, "plain");
    dstest::Screen s(500, 500);
    const int u = static_cast<int>(s.unit());
    {
        zarn::test::Messages messages;
        mpj_region8 no_pixels = map.region;
        no_pixels.pixels_x = 0;
        draw_protected(s.unit(), &setup, origin, size, &map.projection, &no_pixels, kRadarPixel, kColour,
                       kHighlight, 1, 0);
        EXPECT_EQ(messages.codes(), (std::vector<std::uint32_t>{0x730022}));
        EXPECT_EQ(vsi_c[u - 1].line_width, 1000);
    }
    {
        // The corners cannot be converted: the region is left out rather
        // than drawn with edges to pixel (0, 0).
        zarn::test::Messages messages;
        setup.protected_regions[3] = region(0, 0, 100000, 100000, 0, "other");
        mpj_region8 flat = map.region;
        flat.map[2][0] = flat.map[0][0];
        draw_protected(s.unit(), &setup, origin, size, &map.projection, &flat, kRadarPixel, kColour,
                       kHighlight, 0x9, 0);
        EXPECT_EQ(messages.codes(), (std::vector<std::uint32_t>{0x730021, 0x730021}));
    }
    EXPECT_TRUE(s.pixels_of(0).size() == 500u * 500u);
}

TEST_F(ProtectedAreas, CollapsedRegionAndOriginOnlyClips) {
    setup.protected_regions[0] = region(1000000, 0, 0, 0, 0, "dot");
    setup.protected_regions[1] = region(-3000000, 0, 800000, 800000, 0, "left");
    dstest::Screen s(500, 500);
    const double shifted[2] = {100, 0};
    draw_protected(s.unit(), &setup, shifted, size, &map.projection, &map.region, kRadarPixel, kColour,
                   kHighlight, 0x3, 0);
    // The dot at (300, 250) is a zero-length edge of the line function.
    EXPECT_EQ(s.at(300, 250), kColour);
    // The left square spans pixels 80 to 120 where projected, not shifted
    // by the origin; its part left of the origin is cut off.
    EXPECT_EQ(s.at(110, 270), kColour);
    EXPECT_EQ(s.at(110, 230), kColour);
    EXPECT_EQ(s.at(120, 250), kColour);
    for (const auto& [x, y] : s.pixels_of(kColour)) EXPECT_GE(x, 100);
}

} // namespace
