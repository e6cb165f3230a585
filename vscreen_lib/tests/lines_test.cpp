// Points, dashed lines, rectangles and circles against an independent
// reference: pixel k of a line of major distance D and minor distance d
// lies k steps along the major axis and floor((D / 2 + k d) / D) along the
// minor one, and is painted when bit (-(R + k)) mod 12 of the pattern is set,
// R being the steps of the lines drawn before it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_env.hpp"

namespace {

using vstest::Screen;
using zarn::test::Messages;

constexpr std::uint32_t kInk = 0x2A00FF00;

std::uint32_t rotated(std::uint32_t pattern, unsigned r) {
    r %= 12;
    const std::uint32_t ring = pattern & 0xFFF;
    return (pattern & ~0xFFFu) | (r == 0 ? ring : ((ring << r) | (ring >> (12 - r))) & 0xFFF);
}

// Draws the reference line into grid (width w) and advances steps.
void reference_line(std::vector<std::uint32_t>& grid, int w, int x0, int y0, int x1, int y1,
                    std::uint32_t pattern, unsigned& steps) {
    const int dx = x1 - x0, dy = y1 - y0;
    const bool by_rows = std::abs(dx) < std::abs(dy);
    const int D = by_rows ? std::abs(dy) : std::abs(dx);
    const int d = by_rows ? std::abs(dx) : std::abs(dy);
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    for (int k = 0; k <= D; ++k) {
        const int minor = D == 0 ? 0 : (D / 2 + k * d) / D;
        const int x = x0 + sx * (by_rows ? minor : k);
        const int y = y0 + sy * (by_rows ? k : minor);
        const unsigned bit = (12 - (steps + k) % 12) % 12;
        if ((pattern >> bit) & 1u) grid[y * w + x] = kInk;
    }
    steps += static_cast<unsigned>(D);
}

std::vector<std::uint32_t> pixels_of(const Screen& s) {
    const vscreen_info& i = s.info();
    return {i.pixels, i.pixels + i.width * i.height};
}

TEST(LinesAllPairs, EveryPairOfEndsInASmallGridWithDashesCarried) {
    constexpr int kSide = 16;
    Screen s(kSide, kSide);
    VscreenSetForeground(s.unit(), kInk);
    std::vector<std::uint32_t> want(kSide * kSide);
    // Solid lines take a path of their own.
    for (const std::uint32_t pattern : {0xFFFu, 0xB71u /* 1011 0111 0001 */}) {
        SCOPED_TRACE(pattern);
        vscreen_set_dashes(s.unit(), pattern);
        unsigned steps = 0;
        for (int a = 0; a < kSide * kSide; ++a) {
            for (int b = 0; b < kSide * kSide; ++b) {
                const int x0 = a % kSide, y0 = a / kSide, x1 = b % kSide, y1 = b / kSide;
                vscreen_clear_window(s.unit());
                vscreen_draw_line(s.unit(), x0, y0, x1, y1);
                std::fill(want.begin(), want.end(), 0u);
                reference_line(want, kSide, x0, y0, x1, y1, pattern, steps);
                ASSERT_EQ(pixels_of(s), want) << "line " << x0 << "," << y0 << " to " << x1 << "," << y1;
                ASSERT_EQ(s.info().dashes, rotated(pattern, steps));
            }
        }
    }
}

TEST(LinesLong, RandomLinesAcrossALargeScreen) {
    // Long lines of every slope, many ending on the window's last row or
    // column, dashes carried from line to line; on a screen large enough for
    // its pixels to be advised onto huge pages.
    constexpr int kW = 2600;
    constexpr int kH = 1700;
    Screen s(kW, kH);
    VscreenSetForeground(s.unit(), kInk);
    std::vector<std::uint32_t> want(static_cast<std::size_t>(kW) * kH);
    std::mt19937 rng(5);
    const auto coordinate = [&](int n) {
        const unsigned r = rng() % 8;
        return r == 0 ? 0 : r == 1 ? n - 1 : static_cast<int>(rng() % n);
    };
    for (const std::uint32_t pattern : {0xFFFu, 0xA5Cu, 0x801u}) {
        SCOPED_TRACE(pattern);
        vscreen_clear_window(s.unit());
        std::fill(want.begin(), want.end(), 0u);
        vscreen_set_dashes(s.unit(), pattern);
        unsigned steps = 0;
        for (int line = 0; line < 120; ++line) {
            const int x0 = coordinate(kW), y0 = coordinate(kH), x1 = coordinate(kW), y1 = coordinate(kH);
            vscreen_draw_line(s.unit(), x0, y0, x1, y1);
            reference_line(want, kW, x0, y0, x1, y1, pattern, steps);
            ASSERT_EQ(s.info().dashes, rotated(pattern, steps)) << "after line " << line;
        }
        const std::vector<std::uint32_t> got = pixels_of(s);
        const auto first = std::mismatch(got.begin(), got.end(), want.begin());
        EXPECT_TRUE(first.first == got.end()) << "first difference at pixel " << (first.first - got.begin());
    }
}

TEST(Lines, EdgeCases) {
    Screen s(20, 10);
    VscreenSetForeground(s.unit(), kInk);
    Messages messages;
    vscreen_draw_line(s.unit(), 5, 5, 5, 5);
    EXPECT_EQ(s.painted(kInk), (std::vector<std::pair<int, int>>{{5, 5}}));
    vscreen_clear_window(s.unit());
    vscreen_draw_line(s.unit(), 0, 0, 20, 0);
    vscreen_draw_line(s.unit(), 0, 0, 3, -1);
    EXPECT_TRUE(s.painted(kInk).empty());
    EXPECT_EQ(s.info().dashes, 0xFFFu);
    EXPECT_TRUE(messages.entries().empty());

    vscreen_draw_line(s.unit(), 0, 0, 4, 1);
    EXPECT_EQ(s.painted(kInk), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}));

    // 2730 = 101010101010: the first pixel of a fresh pattern is skipped,
    // then every second one is painted.
    vscreen_clear_window(s.unit());
    vscreen_set_dashes(s.unit(), 2730);
    vscreen_draw_line(s.unit(), 0, 3, 7, 3);
    EXPECT_EQ(s.painted(kInk), (std::vector<std::pair<int, int>>{{1, 3}, {3, 3}, {5, 3}, {7, 3}}));
}

TEST(Lines, PolylineContinuesTheDashesOnTheSharedPixel) {
    Screen s(20, 10);
    VscreenSetForeground(s.unit(), kInk);
    vscreen_set_dashes(s.unit(), 0x003); // bits 0 and 1: paints the 1st and the 12th pixel of a cycle
    vscreen_draw_line(s.unit(), 0, 0, 1, 0);
    // The second line starts with the state that served (1, 0).
    EXPECT_EQ(s.info().dashes, 0x006u);
    vscreen_draw_line(s.unit(), 1, 0, 1, 5);
    EXPECT_EQ(s.painted(kInk), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(s.info().dashes, rotated(0x003, 6));
    // Bits above the ring never reach bit 0 and stay.
    vscreen_set_dashes(s.unit(), 0xF000 | 0x001);
    vscreen_draw_line(s.unit(), 0, 9, 12, 9);
    EXPECT_EQ(s.info().dashes, 0xF001u);
    EXPECT_EQ(s.at(12, 9), kInk);
    EXPECT_EQ(s.at(11, 9), 0u);
}

TEST(Lines, ExportedSteppersOnBarePixels) {
    std::vector<std::uint32_t> buf(5 * 4, 0);
    std::uint32_t dashes = 0xFFF;
    // From (0, 3) down-right to (4, 1): row step -5.
    EXPECT_EQ(line_long_x(&buf[3 * 5], -5, 4, 2, 9, &dashes), 0xFFFu);
    const std::vector<int> x_major = {15, 11, 12, 8, 9};
    for (int i : x_major) EXPECT_EQ(buf[i], 9u) << i;
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 9u), 5);
    // From (4, 0) up-left to (3, 3).
    std::fill(buf.begin(), buf.end(), 0u);
    dashes = 0x555;
    EXPECT_EQ(line_long_y(&buf[4], 5, 3, -1, 7, &dashes), rotated(0x555, 3));
    EXPECT_EQ(dashes, rotated(0x555, 3));
    // Pixels 0 and 2 of the 4 are painted: (4, 0) and (3, 2).
    EXPECT_EQ(buf[4], 7u);
    EXPECT_EQ(buf[2 * 5 + 3], 7u);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 7u), 2);
}

TEST(Lines, RectangleOutlines) {
    Screen s(10, 10);
    VscreenSetForeground(s.unit(), kInk);
    vscreen_draw_rectangle(s.unit(), 2, 3, 4, 2);
    std::vector<std::pair<int, int>> want;
    for (int y = 3; y <= 5; ++y) {
        for (int x = 2; x <= 6; ++x) {
            if (y == 3 || y == 5 || x == 2 || x == 6) want.emplace_back(x, y);
        }
    }
    EXPECT_EQ(s.painted(kInk), want);

    // w = h = 0: the one pixel, four times (each side one pixel, no rotation).
    vscreen_clear_window(s.unit());
    vscreen_set_dashes(s.unit(), 0x801);
    vscreen_draw_rectangle(s.unit(), 4, 4, 0, 0);
    EXPECT_EQ(s.painted(kInk), (std::vector<std::pair<int, int>>{{4, 4}}));
    EXPECT_EQ(s.info().dashes, 0x801u);

    // Sides with an end outside are left out; the dashes run on only over
    // the sides drawn.
    vscreen_clear_window(s.unit());
    vscreen_set_dashes(s.unit(), 0xFFF);
    vscreen_draw_rectangle(s.unit(), 7, 7, 5, 1);
    EXPECT_EQ(s.painted(kInk), (std::vector<std::pair<int, int>>{{7, 7}, {7, 8}}));
    vscreen_draw_rectangle(s.unit(), 0x7FFFFFF0, 0, 100, 100); // no overflow on x + w
}

TEST(Lines, PointsOutsideLandOnColumnOrRowZero) {
    Screen s(10, 10);
    VscreenSetForeground(s.unit(), kInk);
    struct Case {
        int x, y, px, py;
    };
    for (const Case c : {Case{3, 4, 3, 4}, Case{13, 7, 0, 7}, Case{-1, 2, 0, 2}, Case{3, 10, 3, 0},
                         Case{-100, -100, 0, 0}, Case{9, 9, 9, 9}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        vscreen_clear_window(s.unit());
        vscreen_draw_point(s.unit(), c.x, c.y);
        EXPECT_EQ(s.painted(kInk), (std::vector<std::pair<int, int>>{{c.px, c.py}}));
    }
}

TEST(Lines, InvalidUnitDrawsNothing) {
    Messages messages;
    vscreen_draw_point(1, 0, 0);
    vscreen_draw_line(1, 0, 0, 1, 1);
    vscreen_draw_rectangle(1, 0, 0, 1, 1);
    vscreen_draw_circle(1, 5, 5, 3);
    vscreen_set_dashes(1, 0);
    VscreenSetForeground(1, 0);
    EXPECT_EQ(VscreenGetForeground(1), 0u);
    EXPECT_EQ(messages.codes(), std::vector<std::uint32_t>(7, vstest::kNoUnit));
}

// The circle's polygon from numpy, drawn with the reference lines.
struct CircleCase {
    int width, height, x, y;
    double radius;
    int sides;
};

TEST(Circles, AgainstTheirPolygon) {
    const CircleCase cases[] = {
        {60, 60, 30, 30, 3.0, 8}, {240, 240, 120, 120, 100.0, 60}, {64, 64, 10, 10, 20.0, 17},
        {60, 60, 30, 30, 4.4, 8}, {60, 60, 30, 30, 10.0, 11},      {60, 60, 30, 30, -6.0, 8},
        {60, 60, 30, 30, 0.0, 8}, {50, 40, 49, 0, 12.5, 13},
    };
    std::ostringstream script;
    script.precision(17);
    script << "import numpy as np\n"
              "for x, y, r in [";
    for (const CircleCase& c : cases) script << "(" << c.x << "," << c.y << "," << c.radius << "),";
    script << "]:\n"
              "    n = 8 if r <= 4 else 8 + int(np.floor(52.0 * (r - 4.0) / 96.0 + 0.5))\n"
              "    a = np.arange(n + 1) * 6.28318530717958 / n\n"
              "    vx = x + np.floor(r * np.cos(a) + 0.5).astype(np.int64)\n"
              "    vy = y + np.floor(r * np.sin(a) + 0.5).astype(np.int64)\n"
              "    print(n, ' '.join('%d %d' % p for p in zip(vx, vy)))\n";
    const std::vector<std::string> lines = zarn::test::python_lines(script.str());
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const CircleCase& c = cases[k];
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " at " << c.x << "," << c.y);
        std::istringstream in(lines[k]);
        int n = 0;
        in >> n;
        EXPECT_EQ(n, c.sides);
        std::vector<std::pair<int, int>> v(n + 1);
        for (auto& [vx, vy] : v) in >> vx >> vy;

        Screen s(c.width, c.height);
        VscreenSetForeground(s.unit(), kInk);
        const std::uint32_t pattern = 0xE7D;
        vscreen_set_dashes(s.unit(), pattern);
        vscreen_draw_circle(s.unit(), c.x, c.y, c.radius);

        std::vector<std::uint32_t> want(static_cast<std::size_t>(c.width) * c.height);
        unsigned steps = 0;
        auto in_window = [&](int x, int y) { return x >= 0 && y >= 0 && x < c.width && y < c.height; };
        for (int i = 1; i <= n; ++i) {
            if (!in_window(v[i - 1].first, v[i - 1].second) || !in_window(v[i].first, v[i].second)) continue;
            reference_line(want, c.width, v[i - 1].first, v[i - 1].second, v[i].first, v[i].second, pattern,
                           steps);
        }
        EXPECT_EQ(pixels_of(s), want);
        EXPECT_EQ(s.info().dashes, rotated(pattern, steps));
    }
}

TEST(Circles, FarOutsideOrNotFiniteDrawNothing) {
    Screen s(30, 30);
    VscreenSetForeground(s.unit(), kInk);
    vscreen_set_dashes(s.unit(), 0x123);
    for (const double r : {1e9, -1e12, 1e300, double(NAN), double(INFINITY)})
        vscreen_draw_circle(s.unit(), 15, 15, r);
    vscreen_draw_circle(s.unit(), 0x7FFFFFFF, -0x7FFFFFFF, 5.0);
    EXPECT_TRUE(s.painted(kInk).empty());
    EXPECT_EQ(s.info().dashes, 0x123u);
}

} // namespace
