// Clip codes, clipping of segments with one or both ends outside, clamps,
// the arrow, the pen, markers and the clipped line; random segments
// against Shapely's intersection with the area.
#include <array>
#include <cmath>
#include <random>
#include <sstream>

#include "../support/draw_test_env.hpp"

namespace {

using Line = std::array<int, 5>;
// record keeps no state of its own, so the lines it is given collect here. A test clears the list
// before each call whose lines it checks; otherwise lines of an earlier call would be counted
// again.
std::vector<Line> g_lines;

// Stands in for a real line drawing function and stores the unit first, then both ends in the
// order they were handed over, so the expected rows below start with the unit number.
void record(int unit, int x1, int y1, int x2, int y2) {
    g_lines.push_back({unit, x1, y1, x2, y2});
}

TEST(Clipping, CodesOfPointsOnAndOffTheBorder) {
    const double origin[2] = {0, 0}, size[2] = {100, 10};
    struct Case {
        XYPoint8 p;
        uint16_t code;
    };
    // The code is a sum of one bit per side: 1 below, 2 above, 4 right and 8 left. So (-0.001,
    // 10.001) gives 8 + 2 = 10 and (101, 11) gives 4 + 2 = 6. Points exactly on the border, such
    // as (100, 0), count as inside and give 0.
    const Case cases[] = {
        {{100, 0}, 0}, {{0, 10}, 0},  {{-0.001, 10.001}, 10}, {{100.5, -1}, 5},
        {{50, -1}, 1}, {{-5, -5}, 9}, {{101, 11}, 6},         {{50, 5}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inside_test(&c.p, origin, size), c.code) << c.p.x << "," << c.p.y;
    }
}

TEST(Clipping, SegmentsWithBothEndsOutside) {
    // c1 and c2 are the expected cut points for p1 and p2; f1 and f2 are the shares of the whole
    // length cut off at each end.
    struct Case {
        double w, h;
        XYPoint8 p1, p2;
        uint16_t rejected;
        XYPoint8 c1, c2;
        double f1, f2;
    };
    // In the first row 10 of 120 units are lost at each end. The third row runs along x + y = 10,
    // enters at (0, 10) and leaves at (10, 0), so a third is lost at each end. The second lies
    // wholly left of the area. The last is a single point inside the area, which is reported as
    // rejected as well.
    const Case cases[] = {
        {100, 10, {-10, 5}, {110, 5}, 0, {0, 5}, {100, 5}, 10.0 / 120, 10.0 / 120},
        {100, 10, {-10, -10}, {-5, 200}, 1, {}, {}, 0, 0},
        {100, 100, {-10, 20}, {20, -10}, 0, {0, 10}, {10, 0}, 1.0 / 3, 1.0 / 3},
        {100, 100, {7, 7}, {7, 7}, 1, {}, {}, 0, 0},
    };
    const double origin[2] = {0, 0};
    for (const Case& c : cases) {
        const double size[2] = {c.w, c.h};
        // The start values cannot result from any row: the cut points have no negative coordinate
        // and rejected becomes 0 or 1. A value still at -1 therefore shows that nothing was
        // written.
        XYPoint8 a{-1, -1}, b{-1, -1};
        uint16_t rejected = 9;
        bothout_points(&c.p1, &c.p2, &a, &b, origin, size, &rejected);
        EXPECT_EQ(rejected, c.rejected);
        double f1 = -1, f2 = -1;
        bothout_reduce(&c.p1, &c.p2, &f1, &f2, origin, size, &rejected);
        if (c.rejected) {
            // Rejected: nothing written.
            EXPECT_EQ(a.x, -1);
            EXPECT_EQ(f1, -1);
            continue;
        }
        EXPECT_NEAR(a.x, c.c1.x, 1e-12);
        EXPECT_NEAR(a.y, c.c1.y, 1e-12);
        EXPECT_NEAR(b.x, c.c2.x, 1e-12);
        EXPECT_NEAR(b.y, c.c2.y, 1e-12);
        EXPECT_NEAR(f1, c.f1, 1e-12);
        EXPECT_NEAR(f2, c.f2, 1e-12);
    }
}

TEST(Clipping, OneEndOutsideAndItsFraction) {
    const double origin[2] = {0, 0}, size[2] = {100, 100};
    const XYPoint8 in{50, 50};
    struct Case {
        XYPoint8 out, cut;
        double fraction;
    };
    // The fraction is the share of the segment removed from the outer end. From (50, 50) to (50,
    // 250), 150 of 200 units lie above the border, hence 0.75. From (50, 50) to (150, 250) the
    // line meets x = 100 at y = 150, still outside, and is cut again at y = 100, where x is 75.
    const Case cases[] = {
        {{-50, 50}, {0, 50}, 0.5},
        {{50, 250}, {50, 100}, 0.75},
        {{150, 250}, {75, 100}, 0.75}, // across x + w first, then pulled back across y0 + h
        {{60, 60}, {60, 60}, 0.0},     // both inside: unchanged
    };
    for (const Case& c : cases) {
        XYPoint8 r;
        one_out_point(&in, &c.out, &r, origin, size);
        EXPECT_NEAR(r.x, c.cut.x, 1e-12);
        EXPECT_NEAR(r.y, c.cut.y, 1e-12);
        double f = -1;
        one_out_reduce(&in, &c.out, &f, origin, size);
        EXPECT_NEAR(f, c.fraction, 1e-12);
    }
}

TEST(Clipping, ClampsOnRoundedAndExactBounds) {
    // Exactly, the area runs from 0.4 to 10 in x and from 0 to 9.6 in y. linside_move works on
    // these bounds rounded, 0 to 10 both ways, while lInsideMove keeps them as they are. Both
    // return 1 if the point was inside already and 0 if it had to be moved.
    const double origin[2] = {0.4, 0}, size[2] = {9.6, 9.6};
    int32_t p[2] = {-3, 4};
    EXPECT_EQ(linside_move(p, origin, size), 0);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 4);
    int32_t q[2] = {5, 5};
    EXPECT_EQ(linside_move(q, origin, size), 1);
    EXPECT_EQ(q[0], 5);
    int32_t r[2] = {11, 10}; // 9.6 rounds to 10: the top row is inside
    EXPECT_EQ(linside_move(r, origin, size), 0);
    EXPECT_EQ(r[0], 10);
    EXPECT_EQ(r[1], 10);
    double d[2] = {0.2, 9.7};
    EXPECT_EQ(lInsideMove(d, origin, size), 0);
    EXPECT_EQ(d[0], 0.4);
    EXPECT_EQ(d[1], 9.6);
    // A point exactly on two bounds counts as inside and is not moved.
    double e[2] = {0.4, 9.6};
    EXPECT_EQ(lInsideMove(e, origin, size), 1);
}

TEST(Clipping, ArrowLinesAndItsTipOutside) {
    const double origin[2] = {0, 0}, size[2] = {100, 100};
    // As the expected lines show, these are the shaft length, the barb length and the gap between
    // the point and the tip. A barb of length 6 ends about 6 * 0.707 = 4.24 back and 4.24
    // sideways, which rounds to the 4 pixels seen below.
    const double dims[3] = {20, 6, 4};
    const int32_t point[2] = {50, 50};
    g_lines.clear();
    draw_arrow(point, origin, size, dims, 0.0, 3, record); // pointing north
    // Tip 4 below the point, shaft and barbs trailing south.
    EXPECT_EQ(g_lines, (std::vector<Line>{{3, 50, 46, 50, 26}, {3, 50, 46, 46, 42}, {3, 50, 46, 54, 42}}));

    g_lines.clear();
    // The tip would lie 4 below the point, at y = -2 and so outside the area; then not even the
    // parts of the arrow that might be visible are drawn.
    const int32_t near_edge[2] = {50, 2};
    draw_arrow(near_edge, origin, size, dims, 0.0, 3, record);
    EXPECT_TRUE(g_lines.empty());

    // Pointing east near the left border: the shaft is clamped, the second
    // barb is handed over as computed.
    g_lines.clear();
    // The tip is at x = 8 - 4 = 4 and the shaft would end at x = -16, which is clamped to 0. The
    // barbs end at y = 4 and y = -4; the latter stays outside, so the line function must cope with
    // such ends.
    const int32_t west[2] = {8, 0};
    draw_arrow(west, origin, size, dims, 3.14159265358979 / 2, 3, record);
    ASSERT_EQ(g_lines.size(), 3u);
    EXPECT_EQ(g_lines[0], (Line{3, 4, 0, 0, 0}));
    EXPECT_EQ(g_lines[1], (Line{3, 4, 0, 0, 4}));
    EXPECT_EQ(g_lines[2], (Line{3, 4, 0, 0, -4}));
}

TEST(Clipping, ClippedLineCases) {
    const double origin[2] = {0, 0}, size[2] = {100, 100};
    // line holds the unit and the rounded ends; mid is the expected middle of the visible part.
    struct Case {
        XYPoint8 p1, p2;
        int drawn;
        Line line;
        XYPoint8 mid;
    };
    // The middle comes from the cut ends before rounding: in the last row the line is drawn from
    // (11, 21) to (0, 21), but its middle is that of 10.5 and 0, so 5.25. In the third row the cut
    // at y = 0 lies at x = 28.24, drawn as 28.
    const Case cases[] = {
        {{-50, 50}, {50, 50}, 1, {5, 0, 50, 50, 50}, {25, 50}},
        {{50, 50}, {50, 150}, 1, {5, 50, 50, 50, 100}, {50, 75}},
        {{10.5, 20.5}, {30.4, -2.5}, 1, {5, 11, 21, 28, 0}, {0, 0}},
        {{-10, 20}, {20, -10}, 1, {5, 0, 10, 10, 0}, {5, 5}},
        {{-10, -10}, {-5, 200}, 0, {}, {0, 0}},
        {{-10, 150}, {150, 150}, 0, {}, {0, 0}},
        {{-10, 120}, {120, -10}, 1, {5, 10, 100, 100, 10}, {55, 55}},
        {{10.5, 20.5}, {-2.5, 20.5}, 1, {5, 11, 21, 0, 21}, {5.25, 20.5}},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        // A rejected line must set the middle to (0, 0), so it starts at another value here.
        XYPoint8 mid{-1, -1};
        EXPECT_EQ(draw_clipped_line(5, &c.p1, &c.p2, origin, size, record, &mid), c.drawn);
        if (c.drawn == 0) {
            EXPECT_TRUE(g_lines.empty());
            EXPECT_EQ(mid.x, 0);
            EXPECT_EQ(mid.y, 0);
            continue;
        }
        ASSERT_EQ(g_lines.size(), 1u);
        EXPECT_EQ(g_lines[0], c.line);
        // A drawn row with the middle (0, 0) leaves it unchecked, as in the third row.
        if (c.mid.x != 0 || c.mid.y != 0) {
            EXPECT_NEAR(mid.x, c.mid.x, 1e-12);
            EXPECT_NEAR(mid.y, c.mid.y, 1e-12);
        }
    }
}

TEST(Clipping, RandomSegmentsAgreeWithShapely) {
    const double origin[2] = {12.5, -20.25}, size[2] = {300, 170.5};
    // The fixed seed repeats the same segments in each run, so an index in a failure message can
    // be looked up again.
    std::mt19937 gen(4711);
    std::uniform_real_distribution<double> x(-150, 450), y(-200, 200);
    std::vector<std::array<double, 4>> segs(400);
    std::ostringstream script;
    // 17 significant digits carry a double through the text unchanged, so both sides clip the same
    // segments.
    script.precision(17);
    script << "from shapely.geometry import LineString, box\n"
           << "b = box(" << origin[0] << "," << origin[1] << "," << origin[0] + size[0] << ","
           << origin[1] + size[1] << ")\nsegs = [";
    for (auto& s : segs) {
        s = {x(gen), y(gen), x(gen), y(gen)};
        script << "(" << s[0] << "," << s[1] << "," << s[2] << "," << s[3] << "),";
    }
    // A segment that only touches the box in a point gives no LineString and prints none, the same
    // as one that misses it. One line is printed per segment, which keeps the output in step with
    // segs.
    script << "]\nfor s in segs:\n"
           << "    g = LineString([(s[0], s[1]), (s[2], s[3])]).intersection(b)\n"
           << "    if g.is_empty or g.geom_type != 'LineString':\n        print('none')\n"
           << "    else:\n        c = list(g.coords)\n"
           << "        print(' '.join(repr(v) for v in (c[0][0], c[0][1], c[-1][0], c[-1][1])))\n";
    const auto lines = zarn::test::python_lines(script.str());
    ASSERT_EQ(lines.size(), segs.size());
    int crossing = 0;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const XYPoint8 p1{segs[i][0], segs[i][1]}, p2{segs[i][2], segs[i][3]};
        g_lines.clear();
        XYPoint8 mid;
        const int drawn = draw_clipped_line(1, &p1, &p2, origin, size, record, &mid);
        if (lines[i] == "none") {
            EXPECT_EQ(drawn, 0) << i;
            continue;
        }
        ++crossing;
        ASSERT_EQ(drawn, 1) << i;
        std::istringstream in(lines[i]);
        double a[4];
        in >> a[0] >> a[1] >> a[2] >> a[3];
        // Shapely may give the ends in either order.
        if (std::hypot(a[0] - p1.x, a[1] - p1.y) > std::hypot(a[2] - p1.x, a[3] - p1.y)) {
            // The ends are put in the order of the segment as drawn: the one nearer to p1 comes
            // first, since the recorded line is compared end by end.
            std::swap(a[0], a[2]);
            std::swap(a[1], a[3]);
        }
        EXPECT_NEAR(mid.x, (a[0] + a[2]) / 2, 1e-9) << i;
        EXPECT_NEAR(mid.y, (a[1] + a[3]) / 2, 1e-9) << i;
        const Line& l = g_lines.at(0);
        // The recorded ends are rounded to whole pixels, so each coordinate may differ by up to
        // half a pixel; l[0] is the unit and is skipped.
        for (int k = 0; k < 4; ++k) EXPECT_LE(std::fabs(l[k + 1] - a[k]), 0.5 + 1e-9) << i << " " << k;
    }
    // Guards against a test that passes with hardly any visible segment to compare.
    EXPECT_GT(crossing, 100);
}

TEST(Pen, MovesDrawAndTheMoveOnlyColour) {
    dstest::Screen s(40, 30);
    const unsigned u = s.unit();
    VscreenSetForeground(static_cast<int>(u), 0x05000007);
    // Rounds to pixel (3, 3). The move draws nothing and leaves the foreground as it was, but it
    // must set the current point, as the next line starts from there.
    const XYPoint8 start{2.5, 3.49};
    moveto_vscreen(&start, DRAWSUBS_MOVE_ONLY, u);
    EXPECT_TRUE(s.pixels_of(0).size() == 40u * 30u);
    EXPECT_EQ(VscreenGetForeground(static_cast<int>(u)), 0x05000007u);
    const XYPoint8 next{-0.5 + 10, 3.2};
    moveto_vscreen(&next, 0x0E00FF00, u);
    // The next point (9.5, 3.2) rounds to (10, 3), and both ends of the line are painted: columns
    // 3 to 10.
    std::vector<std::pair<int, int>> row;
    for (int x = 3; x <= 10; ++x) row.emplace_back(x, 3);
    EXPECT_EQ(s.pixels_of(0x0E00FF00), row);
    // The current point is shared by the wide form.
    vscreen_set_line_width(static_cast<int>(u), 3000);
    // The line goes up from (10, 3), where the thin one ended. A width of 3000 paints three
    // columns, 9 to 11, at row 12; the wider limits leave room for the line's ends.
    const XYPoint8 up{10, 20};
    moveto_vscreen_wide(&up, 0x0E0000FF, u);
    const auto wide = s.pixels_of(0x0E0000FF);
    ASSERT_FALSE(wide.empty());
    for (const auto& [px, py] : wide) {
        EXPECT_GE(px, 8);
        EXPECT_LE(px, 12);
    }
    EXPECT_EQ(s.at(10, 12), 0x0E0000FFu);
    EXPECT_EQ(s.at(9, 12), 0x0E0000FFu);
    EXPECT_EQ(s.at(11, 12), 0x0E0000FFu);
}

// Kind 0 is a 3 by 3 square without its centre, kind 1 the four direct neighbours, and kind 2 a
// hollow diamond two pixels from the centre. A colour per marker keeps their pixels apart on the
// one screen.
TEST(Pen, Markers) {
    dstest::Screen s(20, 20);
    const int u = static_cast<int>(s.unit());
    VscreenSetForeground(u, 0x01000001);
    overlaydot(5, 5, 0, s.unit());
    EXPECT_EQ(s.pixels_of(0x01000001), (std::vector<std::pair<int, int>>{
                                           {4, 4}, {5, 4}, {6, 4}, {4, 5}, {6, 5}, {4, 6}, {5, 6}, {6, 6}}));
    VscreenSetForeground(u, 0x01000002);
    overlaydot(14, 5, 1, s.unit());
    EXPECT_EQ(s.pixels_of(0x01000002),
              (std::vector<std::pair<int, int>>{{14, 4}, {13, 5}, {15, 5}, {14, 6}}));
    VscreenSetForeground(u, 0x01000003);
    overlaydot(10, 14, 2, s.unit());
    EXPECT_EQ(s.pixels_of(0x01000003),
              (std::vector<std::pair<int, int>>{
                  {10, 12}, {9, 13}, {11, 13}, {8, 14}, {12, 14}, {9, 15}, {11, 15}, {10, 16}}));
}

TEST(Clipping, ConvertPointAddsTheOffsetAndReportsFailures) {
    const auto m = dstest::aed_map(47, 8, 100, 100, 200);
    overlay_point8 p{};
    p.lat = 47 * dstest::kDeg;
    p.lon = 8 * dstest::kDeg;
    // The map's centre falls on pixel (100, 100), to which the offset is added.
    const double offset[2] = {10, 20};
    XYPoint8 r;
    convert_point(&m.projection, &m.region, &p, offset, &r);
    EXPECT_NEAR(r.x, 110, 1e-6);
    EXPECT_NEAR(r.y, 120, 1e-6);
    mpj_projection8 bad = m.projection;
    bad.type = 9;
    zarn::test::Messages messages;
    convert_point(&bad, &m.region, &p, offset, &r);
    EXPECT_EQ(messages.codes(), (std::vector<std::uint32_t>{0x73001C}));
    // After a failure the result is the offset alone, as if the pixel were (0, 0). It looks like
    // an ordinary point, so only the message tells the two apart.
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 20);
}

} // namespace
