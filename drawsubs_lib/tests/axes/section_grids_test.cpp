// The frames of section displays on the worked examples: tick and grid
// positions, the curvature of height lines (d * d / 16990) and the angle
// frame.
#include <cmath>

#include "../support/draw_test_env.hpp"

namespace {

constexpr std::uint32_t kGrid = 0x0D00FFFF, kAxis = 0x0D0000FF;
const double kOrigin[2] = {100, 50}, kSize[2] = {400, 300}, kScale[2] = {0.5, 0.05}, kRadar[2] = {100, 50};

bool near(const dstest::Screen& s, int x, int y, std::uint32_t colour, int reach = 2) {
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            if (s.at(x + dx, y + dy) == colour) return true;
        }
    }
    return false;
}

TEST(SectionGrids, CrossGridTicksAndLines) {
    dstest::Screen s(620, 420);
    cross_grid(s.unit(), kOrigin, kSize, kScale, kRadar, kGrid, kAxis, 1, 13, 0);
    for (int x : {100, 200, 300, 400, 500}) EXPECT_EQ(s.at(x, 45), kAxis) << x;
    for (int y : {50, 150, 250, 350}) {
        EXPECT_EQ(s.at(95, y), kAxis) << y;
        EXPECT_EQ(s.at(505, y), kAxis) << y;
    }
    const auto grid = s.pixels_of(kGrid);
    ASSERT_FALSE(grid.empty());
    for (const auto& [x, y] : grid) {
        EXPECT_TRUE(x == 200 || x == 300 || x == 400 || y == 150 || y == 250 || y == 350) << x << "," << y;
    }
    for (int x : {200, 300, 400}) EXPECT_TRUE(near(s, x, 120, kGrid));
    for (int y : {150, 250, 350}) EXPECT_TRUE(near(s, 420, y, kGrid));
}

TEST(SectionGrids, RhiGridHeightsFollowTheEarth) {
    dstest::Screen s(620, 420);
    rhi_grid(s.unit(), kOrigin, kSize, kScale, kRadar, kGrid, kAxis, 1, 13, 0);
    for (int y : {50, 150, 250, 350}) EXPECT_EQ(s.at(95, y), kAxis) << y;
    // 200 km gives 2.354 km: the right ticks 5, 10, 15 start 53 rows up.
    for (int y : {103, 203, 303}) EXPECT_EQ(s.at(505, y), kAxis) << y;
    EXPECT_NE(s.at(505, 50), kAxis);
    // The 5 km line at the ranges of a few columns.
    for (int x : {102, 200, 300, 400, 497}) {
        const double r = (x - 100) * 0.5;
        const double y = 50 + (5 - r * r / 16990) / 0.05;
        EXPECT_TRUE(near(s, x, static_cast<int>(std::floor(y + 0.5)), kGrid)) << x << " " << y;
    }
    for (const auto& [x, y] : s.pixels_of(kGrid)) {
        EXPECT_GE(y, 50);
        EXPECT_LE(y, 350);
    }
    EXPECT_EQ(vsi_c[s.unit() - 1].dashes, 0xFFFu);
}

TEST(SectionGrids, BeamGridInDegrees) {
    dstest::Screen s(620, 420);
    const double origin[2] = {100, 100}, size[2] = {400, 200}, start[2] = {-30, 0}, span[2] = {100, 20};
    const unsigned char ladders[2] = {2, 0};
    beam_grid(s.unit(), origin, size, start, span, kGrid, kAxis, 0, 13, 0, ladders);
    // 15 degrees every 60 pixels, seven ticks from -30 ("330") to 60.
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(near(s, 100 + 60 * i, 95, kAxis, 0)) << i;
    EXPECT_FALSE(near(s, 520, 95, kAxis, 0));
    EXPECT_TRUE(s.pixels_of(kGrid).empty());
    // Without grid lines the screen's own pattern stays in use (turned by
    // the lines drawn with it), never set to solid.
    dstest::Screen d(620, 420);
    vscreen_set_dashes(static_cast<int>(d.unit()), 0xAAA);
    beam_grid(d.unit(), origin, size, start, span, kGrid, kAxis, 0, 13, 0, ladders);
    EXPECT_TRUE(vsi_c[d.unit() - 1].dashes == 0xAAAu || vsi_c[d.unit() - 1].dashes == 0x555u);
}

TEST(SectionGrids, ZeroScalesLeaveTheirAxesOut) {
    dstest::Screen s(620, 420);
    const double no_range[2] = {0, 0.05}, no_height[2] = {0.5, 0};
    cross_grid(s.unit(), kOrigin, kSize, no_range, kRadar, kGrid, kAxis, 1, 13, 0);
    EXPECT_NE(s.at(200, 45), kAxis);
    EXPECT_EQ(s.at(95, 150), kAxis);
    dstest::Screen t(620, 420);
    rhi_grid(t.unit(), kOrigin, kSize, no_height, kRadar, kGrid, kAxis, 1, 13, 0);
    EXPECT_EQ(t.at(200, 45), kAxis);
    EXPECT_NE(t.at(95, 150), kAxis);
}

} // namespace
