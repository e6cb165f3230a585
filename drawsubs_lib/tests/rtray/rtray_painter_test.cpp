// The radial line painter and the wedge rectangles, without an X server:
// the composition rules of the nine kernels, the sub-steps of a bin, the
// window stops, the band and single-rectangle layouts, and calcstep.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "detail/rtray_painter.hpp"
#include "detail/rtray_wedge.hpp"

// Xlib's macros (None, Bool) come after GoogleTest's headers.
#include "rtray.h"

namespace {

using namespace zarn::drawsubs::detail;

constexpr int kW = 40, kH = 30;

struct Canvas {
    RtrayPainter p;
    std::vector<std::uint32_t> bg = std::vector<std::uint32_t>(kW * kH);
    std::vector<std::uint32_t> image = std::vector<std::uint32_t>(kW * kH); // big enough for any depth
    explicit Canvas(int depth) {
        p.image = reinterpret_cast<unsigned char*>(image.data());
        p.background = bg.data();
        p.screen_width = kW;
        p.screen_height = kH;
        p.image_depth = depth;
        p.center_sx = 5;
        p.center_sy = 10;
        p.bins_per_px_x = p.bins_per_px_y = 1;
        set_window_limits(p, 0, 0, kW, kH);
    }
    std::uint32_t at(int x, int y) const {
        const int i = y * kW + x;
        if (p.image_depth == 32) return image[i];
        if (p.image_depth == 16) return reinterpret_cast<const std::uint16_t*>(image.data())[i];
        return reinterpret_cast<const std::uint8_t*>(image.data())[i];
    }
};

enum class Way { Data, Restore, Marker };

void run(Canvas& c, Way way, const RtrayLine& l, const unsigned char* data) {
    const int d = c.p.image_depth;
    using P = RtrayPainter;
    using L = RtrayLine;
    static void (*const paint[])(const P&, const L&, const unsigned char*, int,
                                 int) = {rtray_paint_line8, rtray_paint_line16, rtray_paint_line32};
    static void (*const other[2][3])(const P&, const L&) = {
        {rtray_restore_line8, rtray_restore_line16, rtray_restore_line32},
        {rtray_marker_line8, rtray_marker_line16, rtray_marker_line32}};
    const int k = d == 32 ? 2 : d == 16 ? 1 : 0;
    if (way == Way::Data)
        paint[k](c.p, l, data, l.repeat, l.repeat);
    else
        other[way == Way::Marker][k](c.p, l);
}

// Composition over the background classes, for every kernel and depth: a
// horizontal line of four bins along row 10 from column 5.
TEST(RtrayKernels, ComposeDataRestoreAndMarkerAtEveryDepth) {
    struct Case {
        std::uint32_t background;
        std::uint32_t table;
        bool data_shows_background;
    };
    const Case cases[] = {
        {0x30000077u, 0x20abcdefu, false}, // plain background: data on top
        {0x30000077u, 0xfeabcdefu, true},  // transparent entry
        {0x00000077u, 0x20abcdefu, true},  // classes 0, 1, 2, 11 stay on top
        {0x01000077u, 0x20abcdefu, true},  {0x02000077u, 0x20abcdefu, true},
        {0x0b000077u, 0x20abcdefu, true},  {0x03000077u, 0x20abcdefu, false},
        {0xfe000077u, 0x20abcdefu, false},
    };
    const unsigned char data[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    for (const int depth : {8, 16, 32}) {
        const std::uint32_t mask = depth == 32 ? 0xffffffffu : depth == 16 ? 0xffffu : 0xffu;
        for (const Case& k : cases) {
            for (const Way way : {Way::Data, Way::Restore, Way::Marker}) {
                Canvas c(depth);
                std::fill(c.bg.begin(), c.bg.end(), k.background);
                c.p.pixel_table[9] = k.table;
                c.p.marker_pixel = 0x11223344u;
                c.p.bins_per_px_x = c.p.bins_per_px_y = 2;
                const RtrayLine l = rtray_line_setup(c.p, 0, 8, 0); // 4 px from column 5
                ASSERT_EQ(l.repeat, 0);
                ASSERT_EQ(l.count, 8);
                run(c, way, l, data);
                const std::uint32_t want = way == Way::Marker        ? 0x11223344u
                                           : way == Way::Restore     ? k.background
                                           : k.data_shows_background ? k.background
                                                                     : k.table;
                SCOPED_TRACE(testing::Message() << "depth " << depth << " bg " << std::hex << k.background
                                                << " table " << k.table << " way " << int(way));
                for (int x = 5; x <= 9; ++x) EXPECT_EQ(c.at(x, 10), want & mask) << x;
                EXPECT_EQ(c.at(10, 10), 0u);
                EXPECT_EQ(c.at(4, 10), 0u);
                EXPECT_EQ(c.at(5, 9), 0u);
                EXPECT_EQ(c.at(5, 11), 0u);
            }
        }
    }
}

// Sub-steps a bin: 0.5 px a bin gives repeat 0, 3 px a bin repeat 3 (four
// sub-steps of 0.75 px); each byte covers its own pixels, exactly bins bytes
// are read. The repeat values of the data kernels count separately.
TEST(RtrayKernels, SubStepsAndRepeatValues) {
    Canvas c(32);
    for (int i = 0; i < 256; ++i) c.p.pixel_table[i] = 0x20000000u | static_cast<std::uint32_t>(i);
    std::fill(c.bg.begin(), c.bg.end(), 0x30000000u);

    c.p.bins_per_px_x = c.p.bins_per_px_y = 2; // 0.5 px a bin
    RtrayLine half = rtray_line_setup(c.p, 0, 8, 0);
    EXPECT_EQ(half.repeat, 0);
    EXPECT_EQ(half.count, 8);

    c.p.bins_per_px_x = c.p.bins_per_px_y = 1.0 / 3; // 3 px a bin
    RtrayLine three = rtray_line_setup(c.p, 0, 3, 0);
    EXPECT_EQ(three.repeat, 3);
    EXPECT_EQ(three.count, 12);
    EXPECT_EQ(three.dx, 49152); // 0.75 px
    EXPECT_EQ(three.dy, 0);
    // The ray holds three bytes and a guard that must not be read.
    const unsigned char data[4] = {1, 2, 3, 200};
    rtray_paint_line32(c.p, three, data, three.repeat, three.repeat);
    // Sub-steps at 5, 5.75, 6.5, 7.25 | 8, 8.75, 9.5, 10.25 | 11 ... 13.25;
    // the move after the last one reaches column 14.
    const std::uint32_t row[] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 3};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(c.at(5 + i, 10) & 0xff, row[i]) << 5 + i;
    EXPECT_EQ(c.at(15, 10), 0u);
    // A first repeat of 0: the first byte gets one sub-step, the others four.
    Canvas d(32);
    for (int i = 0; i < 256; ++i) d.p.pixel_table[i] = 0x20000000u | static_cast<std::uint32_t>(i);
    std::fill(d.bg.begin(), d.bg.end(), 0x30000000u);
    d.p.bins_per_px_x = d.p.bins_per_px_y = 1.0 / 3;
    RtrayLine l = rtray_line_setup(d.p, 0, 3, 0);
    l.count = 9;
    rtray_paint_line32(d.p, l, data, 0, 3);
    EXPECT_EQ(d.at(5, 10) & 0xff, 1u);
    EXPECT_EQ(d.at(6, 10) & 0xff, 2u);
    EXPECT_EQ(d.at(12, 10) & 0xff, 3u);
}

// Window stops: a start outside paints nothing although the line would
// enter; a walk ends at the edge and never writes past it; diagonal walks
// stay 4-connected; vertical and horizontal lines keep their column or row.
TEST(RtrayKernels, WindowStopsAndConnectedWalks) {
    Canvas c(8);
    c.p.marker_pixel = 7;
    set_window_limits(c.p, 2, 2, 20, 20); // columns 2..22, rows 8..28 (downward)
    c.p.center_sx = 0;                    // left of the window
    RtrayLine outside = rtray_line_setup(c.p, 0, 30, 0);
    EXPECT_EQ(outside.count, 0);
    rtray_marker_line8(c.p, outside);
    for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(c.at(i % kW, i / kW), 0u);

    c.p.center_sx = 10;
    c.p.center_sy = 15;
    rtray_marker_line8(c.p, rtray_line_setup(c.p, 0, 100, 0)); // right, stops before 22
    for (int x = 10; x < 22; ++x) EXPECT_EQ(c.at(x, 15), 7u) << x;
    for (int x = 22; x < kW; ++x) EXPECT_EQ(c.at(x, 15), 0u) << x;
    for (int y = 0; y < kH; ++y)
        if (y != 15) {
            EXPECT_EQ(c.at(12, y), 0u) << "horizontal line changed row " << y;
        }

    Canvas v(8);
    v.p.marker_pixel = 7;
    v.p.center_sx = 10;
    v.p.center_sy = 2;
    rtray_marker_line8(v.p, rtray_line_setup(v.p, 0x40000000u, 100, 0)); // straight down
    for (int y = 2; y < kH; ++y) EXPECT_EQ(v.at(10, y), 7u) << y;
    for (int x = 0; x < kW; ++x)
        if (x != 10) {
            EXPECT_EQ(v.at(x, 20), 0u) << "vertical line changed column " << x;
        }

    // 30 degrees: every painted pixel but the first has a painted 4-neighbour
    // that came before it, and none lies outside the window.
    Canvas d(8);
    d.p.marker_pixel = 7;
    set_window_limits(d.p, 2, 2, 30, 20);
    d.p.center_sx = 3;
    d.p.center_sy = 9;
    rtray_marker_line8(d.p, rtray_line_setup(d.p, 0x15555555u, 200, 0));
    int painted = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (d.at(x, y) != 7) continue;
            ++painted;
            EXPECT_TRUE(x >= 2 && x < 32 && y >= 8 && y < 28) << x << "," << y;
            const bool linked = (x > 0 && d.at(x - 1, y) == 7) || (y > 0 && d.at(x, y - 1) == 7) ||
                                (x + 1 < kW && d.at(x + 1, y) == 7) || (y + 1 < kH && d.at(x, y + 1) == 7);
            EXPECT_TRUE(linked) << x << "," << y;
        }
    EXPECT_GT(painted, 20);
}

// A window larger than the image is held to the image.
TEST(RtrayKernels, WindowLimitsKeptInsideTheImage) {
    Canvas c(32);
    c.p.marker_pixel = 0xabcdu;
    set_window_limits(c.p, -1e12, -50, 2e12, 1e9);
    EXPECT_EQ(c.p.xmin, 0);
    EXPECT_EQ(c.p.xmax, kW * 65536);
    EXPECT_EQ(c.p.ymin, 0);
    EXPECT_EQ(c.p.ymax, kH * 65536);
    for (std::uint32_t a = 0; a < 16; ++a)
        rtray_marker_line32(c.p, rtray_line_setup(c.p, a << 28, 1000, 0)); // sanitizers see overruns
    EXPECT_EQ(c.at(kW - 1, 10), 0xabcdu);
}

// A step count of 1000 bins of 128 sub-steps is kept whole; a scale of 0
// walks nothing.
TEST(RtrayKernels, LongLinesKeepTheirCount) {
    Canvas c(8);
    c.p.bins_per_px_x = c.p.bins_per_px_y = 1.0 / 200; // 200 px a bin
    const RtrayLine l = rtray_line_setup(c.p, 0, 1000, 0);
    EXPECT_EQ(l.repeat, 127);
    EXPECT_EQ(l.count, 128000);
    EXPECT_LT(l.dx, 65536); // sub-steps still under a pixel
    // A scale of 0 gives no direction: no walk (the step would not fit).
    c.p.bins_per_px_x = 0;
    EXPECT_EQ(rtray_line_setup(c.p, 0, 10, 0).count, 0);
}

RtrayGeometry geometry(double cx, double cy, double wx, double wy, double ww, double wh, int sw, int sh) {
    RtrayGeometry g;
    g.win_x = wx, g.win_y = wy, g.win_width = ww, g.win_height = wh;
    g.center_x = cx, g.center_y = cy;
    g.center_sx = cx;
    g.center_sy = sh - 1 - cy;
    g.screen_width = sw;
    set_corners(g);
    return g;
}

std::vector<RepaintRect> rects(const RtrayGeometry& g, std::uint32_t angle, std::int32_t span) {
    std::vector<RepaintRect> out;
    rtray_wedge_rects(g, angle, span, [&](const RepaintRect& r) { out.push_back(r); });
    return out;
}

TEST(RtrayWedge, BandsDownAndUpAndTheClip) {
    const RtrayGeometry g = geometry(100, 99.5, 0, 0, 200, 200, 200, 200);
    const int r = 99; // floor(center_sy)
    const auto down = rects(g, 0x40000000u, 0);
    ASSERT_EQ(down.size(), 3u);
    const int ys[] = {r + 1, r + 41, r + 81}, hs[] = {41, 41, 20};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(down[i].y, ys[i]);
        EXPECT_EQ(down[i].height, hs[i]);
        EXPECT_EQ(down[i].x, 99);
        EXPECT_EQ(down[i].width, 3);
    }
    // Up with 100 rows of room above the radar: negative heights turned.
    const auto up = rects(geometry(100, 99.5, 0, 0, 200, 199.5, 200, 200), 0xC0000000u, 0);
    ASSERT_EQ(up.size(), 3u);
    EXPECT_EQ(up[0].y, r - 40);
    EXPECT_EQ(up[0].height, 41);
    EXPECT_EQ(up[1].y, r - 80);
    EXPECT_EQ(up[1].height, 41);
    EXPECT_EQ(up[2].y, r - 99);
    EXPECT_EQ(up[2].height, 20);
    // A window reaching 200 rows below the screen: the bands go on there
    // (300 rows of room), X shows what lies on the screen.
    const auto below = rects(geometry(100, 99.5, 0, -200, 200, 400, 200, 200), 0x40000000u, 0);
    ASSERT_EQ(below.size(), 8u);
    EXPECT_EQ(below[7].y, r + 1 + 280);
    EXPECT_EQ(below[7].height, 20);
    // A window far beyond the rows an event can carry: 65536 rows of room.
    const auto huge = rects(geometry(100, 99.5, 0, -1e9, 200, 2e9, 200, 200), 0x40000000u, 0);
    ASSERT_EQ(huge.size(), 1639u);
    EXPECT_EQ(huge.back().y, r + 1 + 40 * 1638);
    EXPECT_EQ(huge.back().height, 65536 - 40 * 1638);

    struct Clip {
        const char* what;
        RepaintRect in, out;
    };
    const Clip clips[] = {
        {"over the left edge, height turned", {-5, 13, 20, -10}, {0, 3, 15, 10}},
        {"over the right edge", {190, 150, 30, 100}, {190, 150, 10, 100}},
        // Only the left overhang is cut: X drops the columns beyond the window.
        {"over both edges", {-30, 10, 400, 5}, {0, 10, 370, 5}},
        {"rows below the screen stay", {10, 180, 5, 300}, {10, 180, 5, 300}},
        {"inside", {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"wholly right of the screen", {250, 10, 5, 5}, {250, 10, -50, 5}},
        // An event carries rows unsigned: the rows above the top are cut,
        // or the band would arrive far below and its rows on the screen
        // would stay unrepainted.
        {"above the top", {10, -8, 5, 20}, {10, 0, 5, 12}},
        {"above the top, height turned", {10, 3, 5, -10}, {10, 0, 5, 3}},
    };
    for (const Clip& c : clips) {
        SCOPED_TRACE(c.what);
        RepaintRect r = c.in;
        rtray_clip_rect(g, r);
        EXPECT_EQ(r.x, c.out.x);
        EXPECT_EQ(r.y, c.out.y);
        EXPECT_EQ(r.width, c.out.width);
        EXPECT_EQ(r.height, c.out.height);
    }
}

TEST(RtrayWedge, CrossingTheRadarRowIsOneRectangle) {
    const RtrayGeometry g = geometry(100, 99.5, 0, 0, 200, 200, 200, 200);
    // From +1 degree back to -2 degrees (pointing right).
    const std::uint32_t one = 0x10000u * 182;
    const auto r = rects(g, one, -static_cast<std::int32_t>(3 * one));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].x, 99);
    EXPECT_EQ(r[0].width, 101);
    EXPECT_EQ(r[0].y, 99 - 4);
    EXPECT_EQ(r[0].height, 7);
}

TEST(RtrayWedge, NothingOutsideAndUnboundedTangentsHeld) {
    // Radar below the window: a wedge heading down has no room.
    const RtrayGeometry below = geometry(100, -50.5, 0, 0, 200, 200, 200, 200);
    EXPECT_TRUE(rects(below, 0x40000000u, 0x01000000).empty());
    // Edges exactly horizontal and vertical in a wide wedge.
    const RtrayGeometry g = geometry(100, 99.5, 0, 0, 200, 200, 200, 200);
    for (const std::uint32_t a : {0u, 0x40000000u, 0x80000000u, 0xC0000000u})
        for (const std::int32_t span : {0x3fffffff, -0x3fffffff, 0x40000000, 0}) {
            for (const RepaintRect& r : rects(g, a, span)) {
                EXPECT_GE(r.x, 0);
                EXPECT_LE(r.x + static_cast<std::int64_t>(r.width), 200);
                EXPECT_GE(r.height, 0);
            }
        }
}

TEST(RtrayCalcstep, MissAndOneRadian) {
    const double centre[2] = {50, 50}, scale[2] = {1, 1}, origin[2] = {0, 0}, size[2] = {100, 100};
    std::uint32_t step = 12345;
    std::uint16_t miss = 7;
    // Pointing right from x = 400, away from the window: misses.
    const double far_centre[2] = {400, 50};
    calcstep(0, far_centre, 10, 50, scale, origin, size, &step, &miss);
    EXPECT_EQ(miss, 1);
    EXPECT_EQ(step, 12345u);
    // Under a pixel a radian at the end: one radian.
    calcstep(0, centre, 0, 0, scale, origin, size, &step, &miss);
    EXPECT_EQ(miss, 0);
    EXPECT_EQ(step, iBin4FromRadian(1.0));
    // The end cut at the window's edge, 50 bins out: 0.99 / 50 radians.
    calcstep(0, centre, 10, 200, scale, origin, size, &step, &miss);
    EXPECT_EQ(miss, 0);
    EXPECT_EQ(step, iBin4FromRadian(0.99 / 50));
}

} // namespace
