// Wide lines against a numpy reference of the band formulas in single
// precision (numpy's float32 scalars round every operation as C++ floats do).
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "test_env.hpp"

namespace {

using vstest::Screen;
using zarn::test::Messages;

// Checks which pixels vscreen_draw_wide_line paints, by comparing the full list of inked pixels
// with an expected one. The first test uses horizontal lines whose bands can be written down by
// hand, along with calls that must draw nothing. The second computes the expected bands for many
// slopes and widths in one Python run, then draws each segment on a cleared screen and compares.
constexpr std::uint32_t kInk = 0x30FF0000;

TEST(WideLines, EdgeCases) {
    Screen s(40, 30);
    VscreenSetForeground(s.unit(), kInk);
    Messages messages;
    // Widths are in thousandths of a pixel: 999 draws nothing, 1000 gives one row and 3000 gives
    // three.
    vscreen_set_line_width(s.unit(), 999);
    vscreen_draw_wide_line(s.unit(), 10, 10, 20, 10);
    EXPECT_TRUE(s.painted(kInk).empty());

    vscreen_set_line_width(s.unit(), 1000);
    vscreen_draw_wide_line(s.unit(), 10, 10, 20, 10);
    std::vector<std::pair<int, int>> row10;
    for (int x = 10; x <= 20; ++x) row10.emplace_back(x, 10);
    EXPECT_EQ(s.painted(kInk), row10);

    vscreen_clear_window(s.unit());
    vscreen_set_line_width(s.unit(), 3000);
    vscreen_draw_wide_line(s.unit(), 20, 10, 10, 10); // ends exchanged: the same band
    std::vector<std::pair<int, int>> band;
    for (int y = 9; y <= 11; ++y) {
        for (int x = 10; x <= 20; ++x) band.emplace_back(x, y);
    }
    EXPECT_EQ(s.painted(kInk), band);
    EXPECT_EQ(band.size(), 33u);

    vscreen_clear_window(s.unit());
    // The width of 3000 is still in force, so these calls draw nothing because of their ends: a
    // line of no length, then x = 40 and x = -1, each one step outside columns 0 to 39. Such a
    // line is dropped whole and without a message, not clipped.
    vscreen_draw_wide_line(s.unit(), 5, 5, 5, 5);
    vscreen_draw_wide_line(s.unit(), 5, 5, 40, 5);
    vscreen_draw_wide_line(s.unit(), -1, 5, 10, 5);
    EXPECT_TRUE(s.painted(kInk).empty());
    EXPECT_EQ(s.info().dashes, 0xFFFu);
    EXPECT_TRUE(messages.entries().empty());
}

struct Segment {
    int x0, y0, x1, y1, width;
};

TEST(WideLines, BandsMatchTheReference) {
    constexpr int kW = 64, kH = 48;
    // The cases cover flat and steep lines, both directions, a diagonal tie and bands running past
    // the screen's edges. Widths start at 1000 because the reference has no lower limit and would
    // still paint row 10 for a horizontal line of width 999.
    const Segment cases[] = {
        {10, 10, 50, 20, 3000},  {10, 10, 50, 20, 7500}, {50, 40, 5, 3, 4000},   {20, 5, 25, 40, 3000},
        {25, 40, 20, 5, 6000},   {2, 2, 60, 44, 11000},  {1, 24, 62, 24, 20000}, {32, 0, 32, 47, 5000},
        {0, 47, 63, 0, 2500},    {30, 30, 31, 31, 3000}, {8, 20, 40, 21, 1000},  {40, 2, 41, 45, 1999},
        {5, 40, 60, 10, 100000}, {10, 3, 12, 40, 15500}, {63, 47, 0, 46, 4321},  {12, 12, 20, 4, 9000},
    };
    std::ostringstream script;
    // The band is walked along its longer axis, with ends swapped so that it runs upward. For (10,
    // 10) to (20, 10) at width 3000, s = 0 and c = 1.5, so L = 8.501 and S = 2.999, giving rows 9
    // to 11. The 0.001 keeps an exact lower edge of 8.5 or the like from rounding in doubt. Near
    // the ends, A and B also bound the pixels by the edges square to the line.
    script << "import numpy as np\n"
              "f = np.float32\n"
              "def band(x0, y0, x1, y1, w, W, H):\n"
              "    cols = abs(x1 - x0) >= abs(y1 - y0)\n"
              "    if (x1 - x0 if cols else y1 - y0) < 0:\n"
              "        x0, y0, x1, y1 = x1, y1, x0, y0\n"
              "    dx, dy = f(x1 - x0), f(y1 - y0)\n"
              "    th = f(np.arctan2(np.float64(dy), np.float64(dx)))\n"
              "    s = f(w * np.sin(np.float64(th)) / 2000.0)\n"
              "    c = f(w * np.cos(np.float64(th)) / 2000.0)\n"
              "    if cols:\n"
              "        k = dy / dx; r = abs(int(s)); u0, u1 = x0, x1\n"
              "        L = f(np.float64((f(y0) - c) - k * (f(x0) + s)) + 0.001)\n"
              "        S = f(2.0 * np.float64(k * s + c) - 0.001)\n"
              "        A = (f(x0) + s) + k * (f(y0) - c); B = (f(x1) + s) + k * (f(y1) - c)\n"
              "    else:\n"
              "        k = dx / dy; r = abs(int(c)); u0, u1 = y0, y1\n"
              "        L = f(np.float64((f(x0) - s) - k * (f(y0) + c)) + 0.001)\n"
              "        S = f(2.0 * np.float64(k * c + s) - 0.001)\n"
              "        A = (f(y0) + c) + k * (f(x0) - s); B = (f(y1) + c) + k * (f(x1) - s)\n"
              "    out = []\n"
              "    for u in range(u0 - r, u1 + r + 1):\n"
              "        lo = k * f(u) + L; hi = lo + S\n"
              "        for v in range(int(np.ceil(lo)), int(np.floor(hi)) + 1):\n"
              "            if (u <= u0 + r or u >= u1 - r) and not (np.ceil(A - k * f(v)) <= u <= np.floor(B "
              "- k * f(v))):\n"
              "                continue\n"
              "            x, y = (u, v) if cols else (v, u)\n"
              "            if 0 <= x < W and 0 <= y < H: out.append((x, y))\n"
              "    return sorted(set(out), key=lambda p: (p[1], p[0]))\n"
              "for seg in [";
    for (const Segment& c : cases)
        script << "(" << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1 << "," << c.width << "),";
    script << "]:\n"
              "    print(' '.join('%d %d' % p for p in band(*seg, "
           << kW << ", " << kH << ")))\n";
    const std::vector<std::string> lines = zarn::test::python_lines(script.str());
    // Must stop the test on a mismatch, as the loop indexes lines by case.
    ASSERT_EQ(lines.size(), std::size(cases));
    Screen s(kW, kH);
    VscreenSetForeground(s.unit(), kInk);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Segment& c = cases[k];
        SCOPED_TRACE(testing::Message()
                     << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1 << " width " << c.width);
        std::vector<std::pair<int, int>> want;
        std::istringstream in(lines[k]);
        for (int x, y; in >> x >> y;) want.emplace_back(x, y);
        // Without this, an empty reference would agree with a call that drew nothing.
        EXPECT_FALSE(want.empty());
        vscreen_clear_window(s.unit());
        vscreen_set_line_width(s.unit(), c.width);
        vscreen_draw_wide_line(s.unit(), c.x0, c.y0, c.x1, c.y1);
        // Order counts here: the script sorts by y, then x, to match painted.
        EXPECT_EQ(s.painted(kInk), want);
    }
}

} // namespace
