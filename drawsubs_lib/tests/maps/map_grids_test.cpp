// Latitude/longitude grids: the spacing, texts, label placing and
// collision tables; the extent of windows past the earth's edge and over
// the pole; lines against PROJ; failing projections; the side-panel grid
// against a drawing made of the screen calls it names.
#include <cmath>
#include <cstring>
#include <sstream>

#include "maps/map_grid.hpp"
#include "../support/draw_test_env.hpp"
#include "drawsubs_maps.h"

namespace {

using namespace zarn::drawsubs::detail;

// Checks the grid helpers by fixed tables first, then whole drawings. Spacing, label text, label
// placing and extent are called directly with values on both sides of their limits. lat_long_grid
// is then drawn on a Screen and compared with positions that the PROJ program computes for the
// same sphere, and run once with an unusable projection type to count its messages. max_side_grid
// is compared pixel by pixel with a reference drawing built from plain screen calls.
constexpr std::uint32_t kGrid = 0x01ABCDEF;

TEST(MapGrids, SpacingLabelsAndCollisions) {
    // Each expected step fits at least three times into its span. A span of 6 takes 2 degrees,
    // while 5.98 would hold fewer than three of those and drops to 1; likewise 0.1 takes two
    // minutes and 0.098 one.
    const std::pair<double, double> spacing[] = {{6, 2},          {5.98, 1},         {3, 1},   {2.98, 0.5},
                                                 {0.1, 2.0 / 60}, {0.098, 1.0 / 60}, {40, 10}, {100, 30}};
    for (const auto& [span, d] : spacing) EXPECT_DOUBLE_EQ(grid_spacing(span), d) << span;

    // A value off the whole degree shows only its minutes and has its own dash pattern. Signs are
    // dropped, and 44.995 (44 degrees 59.7 minutes) rounds up to 45 degrees instead of showing 60
    // minutes. Meridians past 180 are wrapped first: 370 becomes 10, and 270 reads as 90.
    const struct {
        double value;
        const char* text;
        std::uint32_t dashes;
    } labels[] = {{45.5, "30'", 0xC3},
                  {45, "45\xB0", 0xFFF},
                  {-30, "30\xB0", 0xFFF},
                  {44.995, "45\xB0", 0xFFF},
                  {meridian_label_value(370), "10\xB0", 0xFFF},
                  {meridian_label_value(270), "90\xB0", 0xFFF}};
    for (const auto& l : labels) {
        const GridLabel g = grid_label(l.value);
        EXPECT_STREQ(g.text, l.text) << l.value;
        EXPECT_EQ(g.dashes, l.dashes) << l.value;
    }

    // Corners of a clip window at (24, 11) of 100 x 50, a label 12 wide and 9 high.
    const double o[2] = {24, 11}, z[2] = {100, 50};
    // The window spans 24 to 124 and 11 to 61. A corner belongs to two edges, and the expected
    // base shows which one wins. (24, 11) goes to the left edge: 24 - 12 - 1 = 11, and 11 - 4.5
    // rounds to 7. (124, 11) goes to the lower edge, centred at 124 - 6 = 118, with 11 - 9 = 2.
    // (124, 61) goes to the right edge, and the last point lies on the upper edge alone.
    const struct {
        double x, y;
        int bx, by;
    } corners[] = {{24, 11, 11, 7}, {124, 11, 118, 2}, {124, 61, 126, 57}, {70.4, 61, 64, 62}};
    for (const auto& c : corners) {
        int bx = 0, by = 0;
        label_base(c.x, c.y, o, z, 12, 9, &bx, &by);
        EXPECT_EQ(bx, c.bx) << c.x << " " << c.y;
        EXPECT_EQ(by, c.by) << c.x << " " << c.y;
    }

    // The label already placed covers columns 100 to 120. A new one needs three columns of
    // distance: 123 is accepted and 122 refused, and on the left 90 + 7 = 97 is accepted and 98
    // refused. Nine rows of distance are enough whatever the columns, eight are not.
    const struct {
        int x, y, width, drawn;
    } claims[] = {{122, 58, 5, 0}, {123, 58, 5, 1}, {122, 59, 5, 1}, {90, 50, 8, 0}, {90, 50, 7, 1}};
    for (const auto& c : claims) {
        // A new table for each case, so that only the label at (100, 50) can stand in the way.
        LabelTable t;
        ASSERT_EQ(claim_label_space(100, 50, 20, t), 1);
        EXPECT_EQ(claim_label_space(c.x, c.y, c.width, t), c.drawn) << c.x << " " << c.y << " " << c.width;
        EXPECT_EQ(t.count, 1 + c.drawn);
    }
    LabelTable full;
    // The table holds 100 labels. Once it is full, a free place is still granted but not stored,
    // so the same place can be granted twice; the stored labels go on blocking, as the last check
    // shows.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(claim_label_space(i * 1000, 0, 10, full), 1);
    EXPECT_EQ(claim_label_space(200000, 0, 10, full), 1);
    EXPECT_EQ(claim_label_space(200000, 0, 10, full), 1); // the first was not recorded
    EXPECT_EQ(full.count, 100);
    EXPECT_EQ(claim_label_space(5000, 8, 10, full), 0);
}

TEST(MapGrids, ExtentPastTheEdgeAndOverThePole) {
    const double size[2] = {200, 200};
    // The near-side perspective shows no earth beyond its disc.
    dstest::Map whole;
    whole.projection.type = MPJ_PERSPECTIVE;
    // These are distances from the centre to the sides. The middle of each side stays on the disc,
    // but the corners lie about 7640 km out, beyond its edge.
    whole.region.map_de = whole.region.map_dn = 5400; // the disc's radius is about 5470 km
    whole.region.pixels_x = 200;
    ASSERT_EQ(
        mpj_pin_region_x(&whole.projection, &whole.region, MPJ_FIX_CENTRE | MPJ_FIX_MAP_DE | MPJ_FIX_MAP_DN),
        MESSAGE_SUCCESS);
    const GridExtent e = grid_extent(size, &whole.projection, &whole.region);
    EXPECT_TRUE(e.past_edge);
    // Past the edge the extent is the centre longitude, held as 360, with 90 degrees to either
    // side and a margin of half a minute (1/120 degree). The latitudes get the same margin, so the
    // span is 180 + 1/60.
    EXPECT_NEAR(e.west, 270 - 1.0 / 120, 1e-9);
    EXPECT_NEAR(e.east, 450 + 1.0 / 120, 1e-9);
    EXPECT_DOUBLE_EQ(e.lat_min, -90.00833333333334);
    EXPECT_DOUBLE_EQ(e.span, 180.01666666666668);

    // A window about 86 N shows the pole: a full turn of longitudes, except
    // in Mercator, which makes no pole test.
    for (const std::uint8_t type :
         {std::uint8_t{MPJ_AED}, std::uint8_t{MPJ_POLSTEREO}, std::uint8_t{MPJ_MERCATOR}}) {
        SCOPED_TRACE(int{type});
        dstest::Map m;
        m.projection.type = type;
        // The pole is 4 degrees, about 445 km, from the centre and so inside the 600 km
        // half-height.
        m.projection.ref = {86 * dstest::kDeg, 20 * dstest::kDeg, 0};
        m.region.earth[1] = m.projection.ref;
        m.region.earth_de = m.region.earth_dn = 600;
        m.region.pixels_x = 200;
        ASSERT_EQ(
            mpj_pin_region_x(&m.projection, &m.region, MPJ_FIX_CENTRE | MPJ_FIX_EARTH_DE | MPJ_FIX_EARTH_DN),
            MESSAGE_SUCCESS);
        zarn::test::Messages messages;
        const GridExtent p = grid_extent(size, &m.projection, &m.region);
        EXPECT_TRUE(messages.codes().empty());
        EXPECT_FALSE(p.past_edge);
        if (type == MPJ_MERCATOR) {
            EXPECT_LT(p.east - p.west, 300);
            EXPECT_LT(p.lat_max, 90);
        } else {
            // The full turn is exactly 360, without the half-minute margin that the latitude
            // keeps.
            EXPECT_DOUBLE_EQ(p.east - p.west, 360);
            EXPECT_DOUBLE_EQ(p.lat_max, 90 + 1.0 / 120);
        }
    }
}

// PROJ's pixels of (lon, lat) points on the 6371 km sphere, azimuthal about
// (lat0, lon0), km_per_pixel, the centre at pixel (centre, centre).
std::vector<XYPoint8> proj_lonlat(double lat0, double lon0, double km_per_pixel, double centre,
                                  const std::vector<std::pair<double, double>>& lonlat) {
    std::ostringstream in, a, b;
    // Seventeen digits carry a double through text unchanged.
    in.precision(17);
    for (const auto& [lon, lat] : lonlat) in << lon << " " << lat << "\n";
    const std::string input = dstest::sandbox_dir() + "grid.in";
    zarn::test::write_file(input, in.str());
    zarn::test::RunOptions opts;
    // The points reach PROJ on its standard input, longitude first as it expects.
    opts.stdin_path = input;
    a << "+lat_0=" << lat0;
    b << "+lon_0=" << lon0;
    const auto r = zarn::test::run_program(
        {DRAWSUBS_PROJ, "+proj=aeqd", "+R=6371000", a.str(), b.str(), "-f", "%.6f"}, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream xy(r.out);
    std::vector<XYPoint8> out;
    // PROJ answers in metres from the centre. At 1.5 km a pixel, 150000 m becomes 100 pixels;
    // north is added to y because rows count upwards.
    double x, y;
    while (xy >> x >> y) out.push_back({centre + x / 1000 / km_per_pixel, centre + y / 1000 / km_per_pixel});
    // PROJ prints asterisks for a point it cannot project, which would end the reading early; the
    // count reveals that.
    EXPECT_EQ(out.size(), lonlat.size());
    return out;
}

// Allows one pixel of difference in each direction, for rounding and for curves drawn as short
// straight pieces.
bool grid_near(const dstest::Screen& s, const XYPoint8& p) {
    const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (s.at(x + dx, y + dy) == kGrid) return true;
        }
    }
    return false;
}

TEST(MapGrids, LinesWherePROJPutsThem) {
    struct Window {
        double lat, lon, half_km;
        std::vector<std::pair<double, double>> on, off; // (lon, lat)
    };
    // Each point in `on` has at least one coordinate on a multiple of the spacing, such as
    // longitude 7 or latitude 46. The `off` points are midway between lines in both directions,
    // far from any grid pixel.
    const Window windows[] = {
        // 1.5 km a pixel: lines every degree.
        {47,
         8,
         300,
         {{7, 45.5}, {7, 48.3}, {9, 46.2}, {6.4, 46}, {9.5, 48}, {10, 47.5}},
         {{7.5, 46.5}, {8.5, 47.5}}},
        // Both poles in sight: every 30 degrees.
        {0, 0, 19000, {{30, 0}, {30, 40}, {-60, 20}, {-40, 30}, {10, -60}}, {{15, 15}, {-45, -45}}},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.half_km);
        const auto m = dstest::aed_map(w.lat, w.lon, w.half_km, w.half_km, 400);
        dstest::Screen s(401, 401);
        const double origin[2] = {0, 0}, size[2] = {400, 400};
        zarn::test::Messages messages;
        lat_long_grid(s.unit(), origin, size, &m.projection, &m.region, kGrid);
        EXPECT_TRUE(messages.codes().empty());
        const double kmpp = w.half_km * 2 / 400;
        const auto on = proj_lonlat(w.lat, w.lon, kmpp, 200, w.on);
        for (std::size_t i = 0; i < on.size(); ++i) EXPECT_TRUE(grid_near(s, on[i])) << i;
        const auto off = proj_lonlat(w.lat, w.lon, kmpp, 200, w.off);
        for (std::size_t i = 0; i < off.size(); ++i) EXPECT_FALSE(grid_near(s, off[i])) << i;
        // Labels in the margins, no lines there.
        bool left_label = false;
        for (int y = 11; y <= 389; ++y)
            left_label = left_label || s.at(10, y) == kGrid || s.at(15, y) == kGrid;
        EXPECT_TRUE(left_label);
    }
}

TEST(MapGrids, AProjectionThatFailsIsReportedOnceACall) {
    auto m = dstest::aed_map(47, 8, 300, 300, 400);
    // A type the map library does not accept, so every projection call fails.
    m.projection.type = 9;
    dstest::Screen s(401, 401);
    const double origin[2] = {0, 0}, size[2] = {400, 400};
    zarn::test::Messages messages;
    lat_long_grid(s.unit(), origin, size, &m.projection, &m.region, kGrid);
    const auto& codes = messages.codes();
    // The mask leaves bits 11 to 15 out of the comparison.
    for (const std::uint32_t c : codes) EXPECT_EQ(c & 0xFF07FFu, 0x73001Cu);
    // 40 border samples, 16 points a meridian, 41 a parallel; one or two of each.
    const int n = static_cast<int>(codes.size()) - 40;
    bool fits = false;
    // How many lines of each sort are tried is left open between one and two, so the accepted
    // totals are 97, 113, 138 and 154 messages.
    for (int merid = 1; merid <= 2; ++merid) {
        for (int par = 1; par <= 2; ++par) fits = fits || n == 16 * merid + 41 * par;
    }
    EXPECT_TRUE(fits) << codes.size();
    EXPECT_TRUE(s.pixels_of(kGrid).empty());
}

TEST(MapGrids, SidePanelsAgainstTheirScreenCalls) {
    constexpr std::uint32_t kLines = 0x02112233, kLabels = 0x03445566;
    const double a[2] = {10, 10}, c[2] = {80.4, 120};
    // Draws with max_side_grid. The line colour is the foreground set beforehand, while the label
    // colour is passed as an argument.
    const auto side = [&](double height, int far, unsigned unit_code, dstest::Screen& s) {
        const int u = static_cast<int>(s.unit());
        const double b[2] = {60, height}, d[2] = {110, 40};
        VscreenSetForeground(u, kLines);
        max_side_grid(s.unit(), a, b, c, d, 0, far, kLabels, unit_code);
        vscreen_draw_point(u, 200, 200); // the foreground left behind
    };
    // The reference, from the screen calls themselves.
    const auto reference = [&](double height, const std::vector<const char*>& texts, dstest::Screen& s) {
        const int u = static_cast<int>(s.unit());
        VscreenSetForeground(u, kLines);
        // Rounds half up: 19.4 gives 19 and 19.5 gives 20, which decides whether the first line,
        // 20 pixels up, is drawn at all.
        const int h = static_cast<int>(std::floor(height + 0.5));
        vscreen_draw_rectangle(u, 10, 10, 60, h);
        vscreen_draw_rectangle(u, 80, 120, 110, 40);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const int k = 20 * static_cast<int>(i + 1);
            // One step serves both panels: a level line across the first and an upright one in the
            // second, both k pixels from their panel's corner.
            vscreen_draw_line(u, 10, 10 + k, 70, 10 + k);
            vscreen_draw_line(u, 80 + k, 120, 80 + k, 160);
        }
        // The foreground changes only if there are labels; without them the line colour must be
        // left for the final point.
        if (!texts.empty()) VscreenSetForeground(u, kLabels);
        vscreen_font_info f{};
        vscreen_get_fontinfo(u, &f);
        // Each text is centred where the two lines of its step would meet, in the corner between
        // the panels: about (100, 30) for the first. The labels come after all the lines, so they
        // lie on top.
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const double k = 20.0 * static_cast<double>(i + 1);
            const double w = vscreen_text_width(u, texts[i]);
            vscreen_draw_string(u, static_cast<int>(std::floor(80 + k - w / 2 + 0.5)),
                                static_cast<int>(std::floor(10 + k - (f.digit_height + 2) / 2.0 + 0.5)),
                                texts[i], static_cast<int>(std::strlen(texts[i])));
        }
        vscreen_draw_point(u, 200, 200);
    };
    // The far value 1500000 stands for 15.0 at the full height. With a height of 100, 20 pixels
    // are 3.0; with 19.5 they are 20 / 19.5 x 15 = 15.4. Unit code 1 multiplies by about 3.28,
    // turning 3.0 into 9.8.
    const struct {
        double height;
        int far;
        unsigned unit;
        std::vector<const char*> texts;
    } cases[] = {
        {19.4, 1500000, 0, {}},
        {19.5, 1500000, 0, {" 15.4"}}, // 20 of 19.5 pixels
        {100, 1500000, 0, {" 3.0", " 6.0", " 9.0", " 12.0", " 15.0"}},
        {100, 1500000, 1, {" 9.8", " 19.7", " 29.5", " 39.4", " 49.2"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.height);
        dstest::Screen got(221, 221), want(221, 221);
        side(k.height, k.far, k.unit, got);
        reference(k.height, k.texts, want);
        EXPECT_TRUE(got.same_pixels(want));
        // Checks the colour itself, since the comparison above only shows that the two drawings
        // agree.
        EXPECT_EQ(got.at(200, 200), k.texts.empty() ? kLines : kLabels);
    }
}

} // namespace
