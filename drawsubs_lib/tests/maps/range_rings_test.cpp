// Range rings about a radar on an azimuthal map: ring vertices against
// PROJ, solid and dashed rings, spokes, labels, automatic spacing and
// failures.
#include <cmath>

#include "../support/draw_test_env.hpp"

namespace {

constexpr std::uint32_t kRing = 0x0E00FF00;
constexpr std::uint32_t kBox = 0x0F000080;

// 100 km each way over 500 pixels about the radar: 0.4 km a pixel, the
// radar at pixel (250, 250).
class RangeRings : public ::testing::Test {
protected:
    dstest::Map map = dstest::aed_map(47, 8, 100, 100, 500);
    latlon8 site{47 * dstest::kDeg, 8 * dstest::kDeg, 0};
    double origin[2] = {0, 0};
    double size[2] = {500, 500};
};

TEST_F(RangeRings, SolidRingVerticesAgreeWithProj) {
    dstest::Screen s(501, 501);
    draw_rangerings(s.unit(), origin, size, &map.projection, &map.region, &site, kRing, kBox, 0, 50, 0);
    // Ring 100 is solid (50 begins with 5: every second ring), ring 50
    // dashed; the 101 vertices of ring 100 are pixels of the ring.
    std::vector<std::pair<double, double>> vertices;
    for (int i = 0; i <= 100; ++i) vertices.emplace_back(45 + i * 3.6, 100);
    const auto want = dstest::proj_pixels(47, 8, 0.4, 250, vertices);
    for (const XYPoint8& v : want) {
        EXPECT_EQ(s.at(static_cast<int>(std::floor(v.x + 0.5)), static_cast<int>(std::floor(v.y + 0.5))),
                  kRing)
            << v.x << "," << v.y;
    }
    // Ring 50 at 125 pixels is dashed: about half of its pixels are set.
    int on = 0, all = 0;
    for (int deg = 0; deg < 360; deg += 3) {
        const double a = deg * dstest::kDeg;
        const int x = static_cast<int>(std::floor(250 + 125 * std::sin(a) + 0.5));
        const int y = static_cast<int>(std::floor(250 + 125 * std::cos(a) + 0.5));
        if (std::abs(x - 250) < 3 || std::abs(y - 250) < 3) continue; // spokes
        ++all;
        for (int dx = -1; dx <= 1; ++dx) on += s.at(x + dx, y) == kRing ? 1 : 0;
    }
    EXPECT_GT(on, all / 3);
    EXPECT_LT(on, 2 * all);
    // Inside the first ring only the spokes at multiples of 90 degrees run.
    for (const auto& [x, y] : s.pixels_of(kRing)) {
        if (std::hypot(x - 250, y - 250) < 120) {
            EXPECT_TRUE(x == 250 || y == 250) << x << "," << y;
        }
    }
    EXPECT_EQ(s.at(250, 251) == kRing || s.at(250, 252) == kRing, true);
    EXPECT_TRUE(s.pixels_of(kBox).empty());
    vscreen_test::save_png(static_cast<int>(s.unit()), dstest::sandbox_dir() + "rings.png");
}

TEST_F(RangeRings, AutomaticSpacingMatchesItsStep) {
    for (const auto& [unit, step] : {std::pair<unsigned, unsigned>{0, 50}, {1, 20}}) {
        dstest::Screen automatic(501, 501), chosen(501, 501);
        draw_rangerings(automatic.unit(), origin, size, &map.projection, &map.region, &site, kRing, kBox, 1,
                        0, unit);
        draw_rangerings(chosen.unit(), origin, size, &map.projection, &map.region, &site, kRing, kBox, 1,
                        step, unit);
        EXPECT_TRUE(automatic.same_pixels(chosen)) << step;
        EXPECT_FALSE(automatic.pixels_of(kBox).empty());
    }
}

TEST_F(RangeRings, LabelsOnEvenSpokesInsideTheArea) {
    dstest::Screen s(501, 501);
    // The move-only colour draws no ring or spoke, but the labels.
    draw_rangerings(s.unit(), origin, size, &map.projection, &map.region, &site, DRAWSUBS_MOVE_ONLY, kBox, 1,
                    50, 0);
    vscreen_font_info font{};
    vscreen_get_fontinfo(static_cast<int>(s.unit()), &font);
    const int w = vscreen_text_width(static_cast<int>(s.unit()), "100");
    const double hh = (font.digit_height + 2) * 0.5;
    // Only ring 100 is labelled (never the ring at one spacing), on spokes
    // 2, 4, 8 and 10; spoke 12 and 6 end on the border, so their boxes
    // would touch it.
    std::size_t box_pixels = 0;
    for (int spoke = 1; spoke <= 12; ++spoke) {
        const double a = spoke * 3.14159265358979 / 6.0;
        const double x = 250 + 250 * std::sin(a), y = 250 + 250 * std::cos(a);
        const int x0 = static_cast<int>(std::floor(x - w * 0.5 + 0.5));
        const int y0 = static_cast<int>(std::floor(y - hh + 0.5));
        const bool labelled = spoke == 2 || spoke == 4 || spoke == 8 || spoke == 10;
        if (x0 < 0 || y0 < 0 || x0 > 500 || y0 > 500) {
            EXPECT_FALSE(labelled);
            continue;
        }
        // The rounding of a projected point may move the box by a pixel.
        int near = 0;
        for (int yy = std::max(0, y0 - 1); yy <= std::min(500, y0 + 12); ++yy) {
            for (int xx = std::max(0, x0 - 1); xx <= std::min(500, x0 + w); ++xx)
                near += s.at(xx, yy) == kBox;
        }
        EXPECT_EQ(near > w * 2, labelled) << spoke;
        if (labelled) box_pixels += static_cast<std::size_t>(w) * static_cast<std::size_t>(2 * hh + 0.5);
    }
    const auto boxes = s.pixels_of(kBox);
    const auto text = s.pixels_of(DRAWSUBS_MOVE_ONLY);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(boxes.size() + text.size(), box_pixels);
}

TEST_F(RangeRings, SiteOutsideTheArea) {
    // The region's pixels (0, 0) to (200, 100), 20 to 100 km west and 60 to
    // 100 km south of the radar, drawn at the origin (300, 200): the radar
    // lies at screen pixel (550, 450), outside. Border ranges run from 63 to
    // 141 km: rings 70 to 140, spokes from 60 km on.
    const double shifted[2] = {300, 200}, part[2] = {200, 100};
    dstest::Screen s(501, 501);
    draw_rangerings(s.unit(), shifted, part, &map.projection, &map.region, &site, kRing, kBox, 0, 10, 0);
    const auto pixels = s.pixels_of(kRing);
    ASSERT_FALSE(pixels.empty());
    for (const auto& [x, y] : pixels) {
        EXPECT_GE(x, 300);
        EXPECT_GE(y, 200);
        EXPECT_LE(x, 500);
        EXPECT_LE(y, 300);
        EXPECT_GE(std::hypot(x - 550, y - 450), 150 - 1.0) << x << "," << y;
    }
    // Ring 100 is solid (every fifth ring of 10) and crosses the area.
    const int x = static_cast<int>(std::floor(550 - 250 * std::sin(0.87) + 0.5));
    const int y = static_cast<int>(std::floor(450 - 250 * std::cos(0.87) + 0.5));
    int near = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) near += s.at(x + dx, y + dy) == kRing;
    }
    EXPECT_GT(near, 0) << x << "," << y;
}

TEST_F(RangeRings, NothingForANegativeSpacingOrFailedProjections) {
    dstest::Screen s(501, 501);
    draw_rangerings(s.unit(), origin, size, &map.projection, &map.region, &site, kRing, kBox, 1, 0x80000000u,
                    0);
    EXPECT_TRUE(s.pixels_of(kRing).empty());
    mpj_region8 flat = map.region;
    flat.map[2][0] = flat.map[0][0];
    {
        zarn::test::Messages messages;
        draw_rangerings(s.unit(), origin, size, &map.projection, &flat, &site, kRing, kBox, 1, 50, 0);
        EXPECT_FALSE(messages.codes().empty());
        for (const std::uint32_t c : messages.codes()) EXPECT_EQ(c, 0x730021u);
    }
    EXPECT_TRUE(s.pixels_of(kRing).empty());
    EXPECT_TRUE(s.pixels_of(kBox).empty());
}

TEST_F(RangeRings, SingleArcs) {
    dstest::Screen s(501, 501);
    draw_single_rangering(origin, size, &map.projection, &map.region, &site, 40, 1.0, 1.0, kRing, s.unit());
    EXPECT_TRUE(s.pixels_of(kRing).empty());
    draw_single_rangering(origin, size, &map.projection, &map.region, &site, 0, -3.14159265358979,
                          3.14159265358979, kRing, s.unit());
    EXPECT_EQ(s.pixels_of(kRing), (std::vector<std::pair<int, int>>{{250, 250}}));
    // A quarter arc drawn backwards from east to north.
    const std::uint32_t arc = 0x0E0000FF;
    draw_single_rangering(origin, size, &map.projection, &map.region, &site, 40, 3.14159265358979 / 2, 0, arc,
                          s.unit());
    for (const auto& [x, y] : s.pixels_of(arc)) {
        EXPECT_GE(x, 250);
        EXPECT_GE(y, 250);
        EXPECT_NEAR(std::hypot(x - 250, y - 250), 100, 1.0);
    }
    EXPECT_EQ(s.at(350, 250), arc);
    EXPECT_EQ(s.at(250, 350), arc);
}

} // namespace
