// Underlay reprojection: identity copies exactly, the node grid of a
// 100 x 60 block and what the copy writes, and AED to Mercator and polar stereographic nodes
// against PROJ's cs2cs.
#include <cmath>
#include <sstream>

#include "draw_test_env.hpp"

namespace {

// An rpj_table ends in a nodes array sized at run time, so the bytes reserved are the offset of
// nodes plus one rpj_node per grid point, zeroed and viewed through t. The caller picks columns
// and rows that reach past the block: width 100 at step 20 takes 100 / 20 + 2 = 7 columns, the
// last at x = 120.
struct Table {
    std::vector<unsigned char> block;
    // Points into block, so a copied Table would go on using the memory of the one it was copied
    // from.
    rpj_table* t = nullptr;
    Table(int columns, int rows, int width, int height) {
        block.assign(offsetof(rpj_table, nodes) + sizeof(rpj_node) * static_cast<std::size_t>(columns * rows),
                     0);
        t = reinterpret_cast<rpj_table*>(block.data());
        t->columns = columns;
        t->rows = rows;
        t->width = width;
        t->height = height;
        t->step = 20;
    }
    // Nodes lie row by row: in a 7 x 5 grid, node (3, 2) is element 2 * 7 + 3 = 17.
    const rpj_node& node(int i, int j) const { return t->nodes[j * t->columns + i]; }
};

// Gives each pixel a value that names its own place, so a copy shifted by one pixel shows up. The
// values are distinct only while w is at most 1000, and w must be the screen's full width because
// it serves as the row length. Pixel (29, 19) gets 19029 under the top byte.
void fill_distinct(const dstest::Screen& s, int w, int h) {
    std::uint32_t* p = VscreenGetDataPointer(static_cast<int>(s.unit()), 0, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) p[y * w + x] = 0xFB000000u | static_cast<std::uint32_t>(x + 1000 * y);
    }
}

TEST(Reprojection, IdentityCopiesExactly) {
    const auto m = dstest::aed_map(47, 8, 50, 30, 100);
    // 100 pixels across 50 makes 2 a unit, so a height of 30 takes 60 rows; the screens below are
    // sized by this.
    ASSERT_NEAR(m.region.pixels_y, 60, 1e-9);
    dstest::Screen src(100, 60), dst(100, 60);
    fill_distinct(src, 100, 60);
    const double origin[2] = {0, 0};
    EXPECT_EQ(
        ReprojectVscreen(src.unit(), &m.projection, &m.region, dst.unit(), &m.projection, &m.region, origin),
        MESSAGE_SUCCESS);
    EXPECT_TRUE(dst.same_pixels(src));
}

TEST(Reprojection, NodesOfABlockAndWhatTheCopyWrites) {
    const auto m = dstest::aed_map(47, 8, 50, 30, 100);
    Table table(7, 5, 100, 60);
    // Preset to another value, so the 1 expected below must have been written by the call.
    table.t->overlap = 7;
    ASSERT_EQ(ReprojectTable(&m.projection, &m.region, &m.projection, &m.region, table.t), MESSAGE_SUCCESS);
    EXPECT_EQ(table.t->overlap, 1);
    EXPECT_NEAR(table.node(3, 2).x, 60, 1e-9);
    EXPECT_NEAR(table.node(3, 2).y, 40, 1e-9);
    // The last column lies at 6 * 20 = 120, past the 100 pixel wide picture: nodes outside are not
    // clamped to its edge.
    EXPECT_NEAR(table.node(6, 4).x, 120, 1e-9);

    dstest::Screen src(100, 60), dst(150, 100);
    fill_distinct(src, 100, 60);
    const int u = static_cast<int>(dst.unit());
    // A fill that no source pixel equals, so pixels the copy left alone can be told from those it
    // wrote.
    VscreenSetForeground(u, 0x01010101);
    vscreen_fill_rectangle(u, 0, 0, 150, 100);
    // The origin is rounded to whole pixels, a half going up: 10.4 gives column 10 and 19.5 gives
    // row 20.
    const double origin[2] = {10.4, 19.5};
    ReprojectVscreenCopy(src.unit(), dst.unit(), origin, table.t);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 150; ++x) {
            const bool inside = x >= 10 && x < 110 && y >= 20 && y < 80;
            const std::uint32_t want =
                inside ? 0xFB000000u | static_cast<std::uint32_t>(x - 10 + 1000 * (y - 20)) : 0x01010101u;
            ASSERT_EQ(dst.at(x, y), want) << x << "," << y;
        }
    }
    // A block reaching past the destination screen writes only inside it.
    dstest::Screen small(50, 30);
    const double corner[2] = {20, 10};
    ReprojectVscreenCopy(src.unit(), small.unit(), corner, table.t);
    // Destination (49, 29) less the corner (20, 10) is source (29, 19). Pixel (19, 9), just
    // outside the corner, keeps the 0 the screen started with.
    EXPECT_EQ(small.at(49, 29), 0xFB000000u | static_cast<std::uint32_t>(29 + 1000 * 19));
    EXPECT_EQ(small.at(19, 9), 0u);
}

TEST(Reprojection, FailuresAndNoOverlap) {
    const auto m = dstest::aed_map(47, 8, 50, 30, 100);
    mpj_region8 flat = m.region;
    // Two map corners now share one x, so the picture has no horizontal extent to derive a scale
    // from. The call must return an error and leave all 100 * 60 destination pixels at 0.
    flat.map[2][0] = flat.map[0][0];
    dstest::Screen src(100, 60), dst(100, 60);
    fill_distinct(src, 100, 60);
    const double origin[2] = {0, 0};
    EXPECT_EQ(
        ReprojectVscreen(src.unit(), &m.projection, &flat, dst.unit(), &m.projection, &m.region, origin),
        0x730021u);
    EXPECT_EQ(dst.pixels_of(0).size(), 6000u);
    // A picture far away: no node inside, nothing changes.
    const auto away = dstest::aed_map(10, 100, 50, 30, 100);
    Table table(7, 5, 100, 60);
    ASSERT_EQ(ReprojectTable(&away.projection, &away.region, &m.projection, &m.region, table.t),
              MESSAGE_SUCCESS);
    EXPECT_EQ(table.t->overlap, 0);
    // No overlap is not an error: the call reports success and still writes nothing.
    EXPECT_EQ(ReprojectVscreen(src.unit(), &away.projection, &away.region, dst.unit(), &m.projection,
                               &m.region, origin),
              MESSAGE_SUCCESS);
    EXPECT_EQ(dst.pixels_of(0).size(), 6000u);
}

TEST(Reprojection, AedToMercatorAndPolarNodesAgreeWithCs2cs) {
    // 200 by 150 on 400 pixels gives 300 rows, hence the 22 x 17 table below: 400 / 20 + 2 and 300
    // / 20 + 2.
    const auto display = dstest::aed_map(47, 8, 200, 150, 400);
    const struct {
        std::uint8_t type;
        std::vector<std::string> proj;
    } pictures[] = {
        {MPJ_MERCATOR, {"+proj=merc", "+R=6371000", "+lat_ts=47", "+lon_0=8"}},
        {MPJ_POLSTEREO, {"+proj=stere", "+R=6371000", "+lat_0=90", "+lat_ts=47", "+lon_0=8"}},
    };
    for (const auto& kind : pictures) {
        SCOPED_TRACE(kind.proj[0]);
        dstest::Map picture;
        picture.projection.type = kind.type;
        picture.projection.ref = {47 * dstest::kDeg, 8 * dstest::kDeg, 0};
        picture.region.earth[1] = {47 * dstest::kDeg, 8 * dstest::kDeg, 0};
        picture.region.earth_de = 300;
        picture.region.earth_dn = 300;
        picture.region.pixels_x = 500;
        // Has to succeed before the nodes are computed, since the region's map corners are also
        // read below for k_src.
        ASSERT_EQ(mpj_pin_region_x(&picture.projection, &picture.region,
                                   MPJ_FIX_CENTRE | MPJ_FIX_EARTH_DE | MPJ_FIX_EARTH_DN),
                  MESSAGE_SUCCESS);
        Table table(22, 17, 400, 300);
        ASSERT_EQ(ReprojectTable(&picture.projection, &picture.region, &display.projection, &display.region,
                                 table.t),
                  MESSAGE_SUCCESS);
        // Display pixel to AED metres: the display's map is centred on the radar.
        const double k_dst = (display.region.map[2][0] - display.region.map[0][0]) / display.region.pixels_x;
        // Picture pixels per map kilometre, the inverse kind of ratio to k_dst. The one factor
        // serves x and y alike below.
        const double k_src = picture.region.pixels_x / (picture.region.map[2][0] - picture.region.map[0][0]);
        std::ostringstream in;
        // 17 significant digits carry a double through text unchanged.
        in.precision(17);
        // Written in the order of the table's nodes, so output line j * 22 + i belongs to node (i,
        // j).
        for (int j = 0; j < 17; ++j) {
            for (int i = 0; i < 22; ++i) {
                in << (display.region.map[0][0] + i * 20 * k_dst) * 1000 << " "
                   << (display.region.map[0][1] + j * 20 * k_dst) * 1000 << "\n";
            }
        }
        const std::string input = dstest::sandbox_dir() + "cs2cs.in";
        zarn::test::write_file(input, in.str());
        zarn::test::RunOptions opts;
        opts.stdin_path = input;
        std::vector<std::string> argv = {DRAWSUBS_CS2CS, "+proj=aeqd", "+R=6371000",
                                         "+lat_0=47",    "+lon_0=8",   "+to"};
        argv.insert(argv.end(), kind.proj.begin(), kind.proj.end());
        argv.insert(argv.end(), {"-f", "%.6f"});
        const auto r = zarn::test::run_program(argv, opts);
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream out(r.out);
        std::vector<XYPoint8> want;
        // cs2cs prints a third column; reading it keeps the pairs aligned. The loop stops at
        // anything that is not a number, which the count check then catches.
        double x, y, z;
        while (out >> x >> y >> z) want.push_back({x / 1000, y / 1000});
        ASSERT_EQ(want.size(), 22u * 17u);
        // Offsets from node (0, 0), in picture pixels: PROJ's map origin need
        // not be the picture's.
        for (int j = 0; j < 17; ++j) {
            for (int i = 0; i < 22; ++i) {
                const XYPoint8& p = want[static_cast<std::size_t>(j * 22 + i)];
                const double want_x = (p.x - want[0].x) * k_src, want_y = (p.y - want[0].y) * k_src;
                EXPECT_NEAR(table.node(i, j).x - table.node(0, 0).x, want_x, 1.0) << i << "," << j;
                EXPECT_NEAR(table.node(i, j).y - table.node(0, 0).y, want_y, 1.0) << i << "," << j;
            }
        }
    }
}

} // namespace
