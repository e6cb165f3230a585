// Step ladders, axes drawn into screens and compared with the same lines and
// texts drawn directly, and axis titles.
#include <cmath>
#include <cstring>
#include <string>

#include "../support/draw_test_env.hpp"

namespace {

// The expected steps are 1, 2 or 5 times a power of ten, and power is the decade of the step, not
// of x: 4.9 gives 10 with power 1, and 0.7 gives 1 with power 0. Values on a rung are listed
// separately because they differ: 1, 2 and 10 move on to 2, 5 and 20, while 0.01 stays at 0.01.
TEST(Steps, LogStepLadder) {
    struct Case {
        double x, step;
        int power;
    };
    const Case cases[] = {{0.005, 0.01, -2}, {0.01, 0.01, -2}, {1, 2, 0},   {1.99, 2, 0},      {2, 5, 0},
                          {4.8, 5, 0},       {4.9, 10, 1},     {10, 20, 1}, {0.0505, 0.1, -1}, {0.3, 0.5, -1},
                          {0.15, 0.2, -1},   {360, 500, 2},    {0.7, 1, 0}};
    for (const Case& c : cases) {
        // 99 matches no expected power, so a call that leaves power unwritten fails the check
        // below.
        int power = 99;
        EXPECT_DOUBLE_EQ(GetLogStep(c.x, &power), c.step) << c.x;
        EXPECT_EQ(power, c.power) << c.x;
    }
}

TEST(Steps, GridAndSecondLadders) {
    struct Grid {
        double units, spacing;
        unsigned char ladder;
        int step;
    };
    // The step has to cover units times spacing, and ladder picks the series it comes from. 0.5 *
    // 60 = 30 gives 50 on ladder 0, 61 gives 120 on ladder 1, and 0.1 * 110 = 11 gives 15 on
    // ladder 2. A small product still gives 1 on ladder 0, 2000 stops at 1440 on ladder 1, and a
    // zero or negative product gives 0.
    const Grid grids[] = {
        {0.5, 60, 0, 50},   {0.005, 60, 0, 1},  {0.0025, 60, 0, 1}, {1, 61, 1, 120}, {1, 2000, 1, 1440},
        {1, 6, 1, 10},      {1, 12, 1, 20},     {1, 200, 2, 360},   {1, 15, 2, 15},  {0.1, 110, 2, 15},
        {1, 8, 1, 10},      {0, 60, 0, 0},      {-1, 60, 1, 0},     {1, 0, 2, 0},    {1, 181, 1, 240},
        {1, 1440, 1, 1440}, {1, 1380, 1, 1440}, {1, 420, 1, 720},
    };
    for (const Grid& g : grids) {
        EXPECT_EQ(GetGridStep(g.units, g.spacing, g.ladder), g.step)
            << g.units << " " << g.spacing << " " << int(g.ladder);
    }
    // A value on a rung keeps it and the next value up moves on: 60 stays 60, 61 becomes 120. The
    // ladder ends at one day, so 1e7 still gives 86400.
    const std::pair<double, int> seconds[] = {{0.5, 1},     {6, 10},        {60, 60},       {61, 120},
                                              {360, 600},   {1900, 3600},   {1790, 1800},   {3600, 3600},
                                              {3601, 7200}, {18000, 21600}, {43200, 43200}, {43201, 86400},
                                              {1e7, 86400}};
    for (const auto& [x, step] : seconds) EXPECT_EQ(GetSecondStep(x), step) << x;
}

// The axis as its lines and texts, drawn directly.
struct Tick {
    // Pixel position along the axis: x on a horizontal axis, y on a vertical one.
    int p;
    std::string text;
    // False draws the tick mark but leaves out its text.
    bool labelled;
};

// The sign of direction picks the side of the 5 pixel ticks, and offset is the signed distance
// from the axis to the texts. keep_from and keep_to limit the first and the last label; -1
// switches a limit off.
void reference_axis(bool vertical, int unit, int axis, int line_from, int line_to, int direction, int offset,
                    const std::vector<Tick>& ticks, int keep_from = -1, int keep_to = -1) {
    if (vertical) {
        vscreen_draw_line(unit, axis, line_from, axis, line_to);
    } else {
        vscreen_draw_line(unit, line_from, axis, line_to, axis);
    }
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const Tick& t = ticks[i];
        if (vertical) {
            vscreen_draw_line(unit, axis, t.p, axis + 5 * direction, t.p);
        } else {
            vscreen_draw_line(unit, t.p, axis, t.p, axis + 5 * direction);
        }
        if (!t.labelled) continue;
        const int w = vscreen_text_width(unit, t.text.c_str());
        // Centres the text on its tick with integer halving, but never starts it before pixel 0.
        int q = std::max(0, t.p - w / 2);
        if (keep_from >= 0 && i == 0) q = std::max(q, keep_from);
        // The end limit concerns where the text ends, so its width is taken off first. It is
        // applied after the other limits and wins if they conflict.
        if (keep_to >= 0 && i + 1 == ticks.size()) q = std::min(q, keep_to - w);
        const int n = static_cast<int>(t.text.size());
        if (vertical) {
            vscreen_draw_string_vert(unit, axis + offset, q, t.text.c_str(), n);
        } else {
            vscreen_draw_string(unit, q, axis + offset, t.text.c_str(), n);
        }
    }
}

int digit_height(int unit) {
    // Zeroed first, so a call that fills nothing yields height 0.
    vscreen_font_info f{};
    vscreen_get_fontinfo(unit, &f);
    return f.digit_height;
}

// One step is 10 / 0.5 = 20 pixels, so five ticks span 4 * 20 + 1 = 81 pixels. With centring, the
// axis line shrinks to that span instead of filling the 200 pixels.
TEST(Axes, CentredTicksBelowAHorizontalAxis) {
    dstest::Screen got(240, 80), want(240, 80);
    for (const auto* s : {&got, &want}) VscreenSetForeground(static_cast<int>(s->unit()), 0x03FFFFFF);
    draw_horz_axis(10, 40, 200, 0.5, 0, 10, 0, 5, AXIS_CENTRE_TICKS, got.unit());
    const int h = digit_height(static_cast<int>(want.unit()));
    ASSERT_GT(h, 0);
    // 81 pixels from 69: (200 - 81) / 2 = 59 past the start.
    reference_axis(
        false, static_cast<int>(want.unit()), 40, 69, 149, -1, -(h + 6),
        {{69, "0", true}, {89, "10", true}, {109, "20", true}, {129, "30", true}, {149, "40", true}});
    EXPECT_TRUE(got.same_pixels(want));
    // Fixed pixels back up the comparison, since the reference could share an error with the axis.
    // The line covers 69 to 149 and nothing beside it, and the tick at 89 reaches down to row 35
    // but not 34.
    EXPECT_EQ(got.at(69, 40), 0x03FFFFFFu);
    EXPECT_EQ(got.at(149, 40), 0x03FFFFFFu);
    EXPECT_EQ(got.at(68, 40), 0u);
    EXPECT_EQ(got.at(150, 40), 0u);
    EXPECT_EQ(got.at(89, 35), 0x03FFFFFFu);
    EXPECT_EQ(got.at(89, 34), 0u);
    vscreen_test::save_png(static_cast<int>(got.unit()), dstest::sandbox_dir() + "horz_axis.png");
    // The tick's tip is read back at its screen position. The mirrored row 44 is blank, so an
    // upside-down picture would fail.
    EXPECT_EQ(vscreen_test::load_png(dstest::sandbox_dir() + "horz_axis.png").at(89, 35),
              (std::array<unsigned char, 3>{255, 255, 255}));
}

TEST(Axes, VerticalDegreesWithGapAndKeptEnds) {
    dstest::Screen got(120, 240), want(120, 240);
    for (const auto* s : {&got, &want}) VscreenSetForeground(static_cast<int>(s->unit()), 0x03FFFFFF);
    // Degrees take precedence over tenths here: the labels read "30" and "60", not "3.0" and
    // "6.0".
    const unsigned flags =
        AXIS_TICKS_PLUS | AXIS_LABEL_DEGREES | AXIS_LABEL_TENTHS | AXIS_KEEP_END_LABELS | AXIS_LABEL_GAP(20);
    draw_vert_axis(50, 10, 200, 1.0, -30, 30, 0, 8, flags, got.unit());
    const int h = digit_height(static_cast<int>(want.unit()));
    // Centre 110: the tick at 100 loses its label, the one at 130 keeps it.
    reference_axis(true, static_cast<int>(want.unit()), 50, 10, 209, 1, h + 6,
                   {{10, "330", true},
                    {40, "0", true},
                    {70, "30", true},
                    {100, "60", false},
                    {130, "90", true},
                    {160, "120", true},
                    {190, "150", true},
                    {220, "180", true}},
                   11, 209);
    EXPECT_TRUE(got.same_pixels(want));
    // The tick without a label still has its mark, out to 50 + 5.
    EXPECT_EQ(got.at(55, 100), 0x03FFFFFFu);
}

TEST(Axes, LabelFormsOfAHorizontalAxis) {
    struct Case {
        unsigned flags;
        int first, step;
        const char* texts[2];
    };
    // Tenths put 125 as 12.5. Hours and minutes override tenths and wrap after a day: 59 + 1446 =
    // 1505 minutes is 25:05, written 0105. Degrees wrap at 360, so 725 becomes 5.
    const Case cases[] = {
        {AXIS_LABEL_TENTHS, -5, 130, {"-0.5", "12.5"}},
        {AXIS_LABEL_HHMM | AXIS_LABEL_TENTHS, 59, 1446, {"0059", "0105"}},
        {AXIS_LABEL_DEGREES, 360, 365, {"0", "5"}},
        {0, -7, 107, {"-7", "100"}},
    };
    for (const Case& c : cases) {
        dstest::Screen got(200, 60), want(200, 60);
        for (const auto* s : {&got, &want}) VscreenSetForeground(static_cast<int>(s->unit()), 0x03FFFFFF);
        // This scale makes each step 50 pixels whatever its value: c.step / (2 * c.step / 100).
        // With the first tick 5 pixels past the start at 20, the two ticks are at 25 and 75 in
        // each case.
        draw_horz_axis(20, 10, 150, 2.0 * c.step / 100, c.first, c.step, 5, 2, c.flags | AXIS_TICKS_PLUS,
                       got.unit());
        reference_axis(false, static_cast<int>(want.unit()), 10, 20, 169, 1, 7,
                       {{25, c.texts[0], true}, {75, c.texts[1], true}});
        EXPECT_TRUE(got.same_pixels(want)) << c.texts[1];
    }
}

// A length of 50 from 10 covers 10 to 59, both ends included. Comparing the full pixel list also
// shows that no tick or text was drawn in this colour.
TEST(Axes, NoTicksDrawsTheLineOnly) {
    dstest::Screen got(100, 50);
    VscreenSetForeground(static_cast<int>(got.unit()), 0x03000001);
    std::vector<std::pair<int, int>> line;
    draw_horz_axis(10, 20, 50, 1.0, 0, 10, 0, 0, 0, got.unit());
    for (int x = 10; x <= 59; ++x) line.emplace_back(x, 20);
    EXPECT_EQ(got.pixels_of(0x03000001), line);
}

TEST(Axes, TitlesCentredOutsideTheArea) {
    dstest::Screen got(300, 200), want(300, 200);
    const int u = static_cast<int>(want.unit());
    for (const auto* s : {&got, &want}) VscreenSetForeground(static_cast<int>(s->unit()), 0x03FFFFFF);
    const int origin[2] = {60, 50}, size[2] = {200, 120};
    label_bottom(got.unit(), "Range (km)", origin, size);
    label_left(got.unit(), "Height", origin, size);
    const int h = digit_height(u);
    const int wb = vscreen_text_width(u, "Range (km)");
    const int wl = vscreen_text_width(u, "Height");
    // The bottom title is centred over the area's width and starts 2 * h + 10 below its origin;
    // the left one uses 2 * h + 6 and the area's height.
    vscreen_draw_string(u, 60 + (200 - wb) / 2, 50 - (2 * h + 10), "Range (km)", 10);
    vscreen_draw_string_vert(u, 60 - (2 * h + 6), 50 + (120 - wl) / 2, "Height", 6);
    EXPECT_TRUE(got.same_pixels(want));
    // Two blank screens would also compare equal, so some pixels must have been drawn.
    EXPECT_FALSE(got.pixels_of(0x03FFFFFF).empty());
}

} // namespace
