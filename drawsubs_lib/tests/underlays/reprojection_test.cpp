// Underlay reprojection: identity copies exactly, the node grid of a
// 100 x 60 block and what the copy writes, the copy against every pixel
// worked out on its own (also along the .5 boundaries, where stepped fixed
// point is off the most) in each form the processor runs, and AED to
// Mercator and polar stereographic nodes against PROJ's cs2cs.
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "detail/kernels.hpp"
#include "../support/draw_test_env.hpp"

// The forms are those of zarn::common, where GoogleTest looks for PrintTo.
namespace zarn::common {

const char* name_of(VectorForm k) {
    switch (k) {
    case VectorForm::kPlain:
        return "Plain";
    case VectorForm::kSse2:
        return "Sse2";
    case VectorForm::kAvx2:
        return "Avx2";
    }
    return "Unknown";
}

// How GoogleTest prints a form.
void PrintTo(VectorForm k, std::ostream* out) {
    *out << name_of(k);
}

} // namespace zarn::common

namespace {

using zarn::drawsubs::detail::Kernel;

struct Table {
    std::vector<unsigned char> block;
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
    const rpj_node& node(int i, int j) const { return t->nodes[j * t->columns + i]; }
};

void fill_distinct(const dstest::Screen& s, int w, int h) {
    std::uint32_t* p = VscreenGetDataPointer(static_cast<int>(s.unit()), 0, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) p[y * w + x] = 0xFB000000u | static_cast<std::uint32_t>(x + 1000 * y);
    }
}

TEST(Reprojection, IdentityCopiesExactly) {
    const auto m = dstest::aed_map(47, 8, 50, 30, 100);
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
    table.t->overlap = 7;
    ASSERT_EQ(ReprojectTable(&m.projection, &m.region, &m.projection, &m.region, table.t), MESSAGE_SUCCESS);
    EXPECT_EQ(table.t->overlap, 1);
    EXPECT_NEAR(table.node(3, 2).x, 60, 1e-9);
    EXPECT_NEAR(table.node(3, 2).y, 40, 1e-9);
    EXPECT_NEAR(table.node(6, 4).x, 120, 1e-9);

    dstest::Screen src(100, 60), dst(150, 100);
    fill_distinct(src, 100, 60);
    const int u = static_cast<int>(dst.unit());
    VscreenSetForeground(u, 0x01010101);
    vscreen_fill_rectangle(u, 0, 0, 150, 100);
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
    EXPECT_EQ(small.at(49, 29), 0xFB000000u | static_cast<std::uint32_t>(29 + 1000 * 19));
    EXPECT_EQ(small.at(19, 9), 0u);
}

TEST(Reprojection, FailuresAndNoOverlap) {
    const auto m = dstest::aed_map(47, 8, 50, 30, 100);
    mpj_region8 flat = m.region;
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
    EXPECT_EQ(ReprojectVscreen(src.unit(), &away.projection, &away.region, dst.unit(), &m.projection,
                               &m.region, origin),
              MESSAGE_SUCCESS);
    EXPECT_EQ(dst.pixels_of(0).size(), 6000u);
}

// The copy as it is defined: every destination pixel from its own weights
// in doubles, rounded with the floor of v + 0.5.
void plain_copy(const std::uint32_t* src, int sw, int sh, std::vector<std::uint32_t>& dst, int dw, int dh,
                const double origin[2], const rpj_table* t) {
    const long ox = static_cast<long>(std::floor(origin[0] + 0.5)),
               oy = static_cast<long>(std::floor(origin[1] + 0.5));
    const auto node = [&](int i, int j) -> const rpj_node& { return t->nodes[j * t->columns + i]; };
    const double step = t->step;
    for (int h = 0; h + 1 < t->columns; ++h) {
        for (int m = 0; m + 1 < t->rows; ++m) {
            const rpj_node &a = node(h, m), &b = node(h + 1, m), &c = node(h, m + 1), &d = node(h + 1, m + 1);
            for (int k = 0; k < t->step && h * t->step + k < t->width; ++k) {
                const double wa = 1.0 - k / step, wb = k / step;
                const double top_x = wa * a.x + wb * b.x, top_y = wa * a.y + wb * b.y;
                const double bottom_x = wa * c.x + wb * d.x, bottom_y = wa * c.y + wb * d.y;
                for (int l = 0; l < t->step && m * t->step + l < t->height; ++l) {
                    const double wc = 1.0 - l / step, wd = l / step;
                    const double sy = std::floor(wc * top_y + wd * bottom_y + 0.5);
                    const double sx = std::floor(wc * top_x + wd * bottom_x + 0.5);
                    if (!(sy >= 0 && sy < sh && sx >= 0 && sx < sw)) continue;
                    const long x = h * t->step + k + ox, y = m * t->step + l + oy;
                    if (x < 0 || x >= dw || y < 0 || y >= dh) continue;
                    dst[static_cast<std::size_t>(y * dw + x)] =
                        src[static_cast<std::size_t>(sy) * static_cast<std::size_t>(sw) +
                            static_cast<std::size_t>(sx)];
                }
            }
        }
    }
}

// Node grids of many kinds: smooth maps turned and scaled, nodes on
// multiples of 1/40 and 1/2 (whose interpolants land on and next to the .5
// boundaries), scattered nodes, nodes far outside and NaN; steps from 1 to
// 33, blocks and origins that cut cells at the screen edges.
template <typename Copy>
void check_plain_pixels_of_many_grids(Copy copy) {
    std::mt19937 random(50);
    const auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const int steps[] = {1, 2, 3, 4, 5, 7, 8, 20, 20, 20, 33};
    long checked = 0;
    for (int round = 0; round < 240; ++round) {
        const int kind = round % 6, step = steps[pick(11)];
        // Kind 5: a wide picture whose nodes cross 4096 pixels.
        const int sw = kind == 5 ? 4600 : 90, sh = kind == 5 ? 6 : 70;
        const int width = 1 + pick(140), height = 1 + pick(110);
        const int columns = (width + step - 1) / step + 1 + pick(2) - (pick(8) == 0 ? 1 : 0);
        const int rows = (height + step - 1) / step + 1 + pick(2);
        Table table(std::max(columns, 1), rows, width, height);
        table.t->step = step;
        const double angle = uniform(-0.6, 0.6), scale = uniform(0.4, 2.5), shift_x = uniform(-40, 60),
                     shift_y = uniform(-40, 50);
        for (int j = 0; j < rows; ++j) {
            for (int i = 0; i < table.t->columns; ++i) {
                rpj_node& n = table.t->nodes[j * table.t->columns + i];
                const double u = i * step, v = j * step;
                n.x = shift_x + scale * (std::cos(angle) * u - std::sin(angle) * v) + uniform(-0.4, 0.4);
                n.y = shift_y + scale * (std::sin(angle) * u + std::cos(angle) * v) + uniform(-0.4, 0.4);
                if (kind == 1) { // multiples of 1/40
                    n.x = std::round(n.x * 40) / 40;
                    n.y = std::round(n.y * 40) / 40;
                } else if (kind == 2) { // multiples of 1/2, and the identity shifted by half a pixel
                    n.x = pick(2) == 0 ? std::round(n.x * 2) / 2 : u + 0.5;
                    n.y = pick(2) == 0 ? std::round(n.y * 2) / 2 : v - 0.5;
                } else if (kind == 3) {
                    n.x = uniform(-30, sw + 30);
                    n.y = uniform(-30, sh + 30);
                } else if (kind == 4) { // far outside, huge, NaN
                    const int what = pick(12);
                    if (what == 0) n.x = uniform(4000, 5000);
                    if (what == 1) n.y = -uniform(4090, 4100);
                    if (what == 2) n.x = 1e12;
                    if (what == 3) n.y = std::numeric_limits<double>::quiet_NaN();
                } else if (kind == 5) {
                    n.x = 4000 + scale * u * 0.5 + uniform(-0.4, 0.4);
                    n.y = 2 + (std::round(n.y * 40) / 40 - shift_y) * 0.05;
                }
            }
        }
        const int dw = 20 + pick(150), dh = 20 + pick(120);
        double origin[2] = {std::round(uniform(-25, 25) * 2) / 2, uniform(-25, 25)};
        if (pick(3) == 0) origin[0] = origin[1] = 0;
        dstest::Screen src(sw, sh), dst(dw, dh);
        std::uint32_t* picture = VscreenGetDataPointer(static_cast<int>(src.unit()), 0, 0);
        for (std::uint32_t p = 0; p < static_cast<std::uint32_t>(sw * sh); ++p) picture[p] = 0xFB000000u | p;
        std::vector<std::uint32_t> want(static_cast<std::size_t>(dw * dh));
        std::uint32_t* screen = VscreenGetDataPointer(static_cast<int>(dst.unit()), 0, 0);
        for (std::size_t p = 0; p < want.size(); ++p)
            screen[p] = want[p] = 0x01000000u | static_cast<std::uint32_t>(p);
        plain_copy(picture, sw, sh, want, dw, dh, origin, table.t);
        copy(src.unit(), dst.unit(), origin, table.t);
        for (std::size_t p = 0; p < want.size(); ++p) {
            ASSERT_EQ(screen[p], want[p])
                << "round " << round << " kind " << kind << " step " << step << " at ("
                << p % static_cast<std::size_t>(dw) << ", " << p / static_cast<std::size_t>(dw) << ")";
        }
        checked += static_cast<long>(want.size());
    }
    EXPECT_GT(checked, 1000000);
}

TEST(Reprojection, CopyPicksThePixelsOfThePlainComputation) {
    check_plain_pixels_of_many_grids(ReprojectVscreenCopy);
}

// Wide cells whose interpolants run along the .5 boundaries: nodes on
// whole and half pixels with slopes of whole, half and quarter pixels a
// column, each put off by a few units of 2^-16 pixel, where the fixed-point
// steps are off by as much as the cell is wide.
template <typename Copy>
void check_wide_cells_along_boundaries(Copy copy) {
    std::mt19937 random(62);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const int steps[] = {8, 9, 12, 16, 40, 64, 100, 255};
    const double slopes[] = {1, -1, 0.5, 2, 0.25, 0, 1.5};
    const int sw = 1400, sh = 700;
    dstest::Screen src(sw, sh);
    std::uint32_t* picture = VscreenGetDataPointer(static_cast<int>(src.unit()), 0, 0);
    for (std::uint32_t p = 0; p < static_cast<std::uint32_t>(sw * sh); ++p) picture[p] = 0xFB000000u | p;
    long copied = 0;
    for (int round = 0; round < 60; ++round) {
        const int step = steps[pick(8)];
        const int width = 8 + pick(2 * step), height = 1 + pick(std::min(step, 60));
        const int columns = (width + step - 1) / step + 1, rows = (height + step - 1) / step + 1;
        Table table(columns, rows, width, height);
        table.t->step = step;
        const double along_x = slopes[pick(7)], along_y = slopes[pick(7)] / 4, across = slopes[pick(7)] / 2;
        const double start_x = along_x < 0 ? 600.5 : 20.5, start_y = 300 + 0.5 * pick(2);
        for (int j = 0; j < rows; ++j) {
            for (int i = 0; i < columns; ++i) {
                rpj_node& n = table.t->nodes[j * columns + i];
                const double u = i * step, v = j * step;
                const double off_x = (pick(81) - 40) / 65536.0, off_y = (pick(81) - 40) / 65536.0;
                n.x = start_x + along_x * u + across * v + off_x;
                n.y = start_y + along_y * u + v * 0.5 + off_y;
            }
        }
        const int dw = width + 3, dh = height + 2;
        const double origin[2] = {static_cast<double>(pick(4)), static_cast<double>(pick(3))};
        dstest::Screen dst(dw, dh);
        std::vector<std::uint32_t> want(static_cast<std::size_t>(dw * dh));
        std::uint32_t* screen = VscreenGetDataPointer(static_cast<int>(dst.unit()), 0, 0);
        for (std::size_t p = 0; p < want.size(); ++p)
            screen[p] = want[p] = 0x01000000u | static_cast<std::uint32_t>(p);
        plain_copy(picture, sw, sh, want, dw, dh, origin, table.t);
        copy(src.unit(), dst.unit(), origin, table.t);
        for (std::size_t p = 0; p < want.size(); ++p) {
            ASSERT_EQ(screen[p], want[p])
                << "round " << round << " step " << step << " slopes " << along_x << ", " << along_y << ", "
                << across << " at (" << p % static_cast<std::size_t>(dw) << ", "
                << p / static_cast<std::size_t>(dw) << ")";
        }
        for (std::size_t p = 0; p < want.size(); ++p) copied += want[p] >> 24 == 0xFB;
    }
    EXPECT_GT(copied, 100000);
}

TEST(Reprojection, WideCellsAlongRoundingBoundaries) {
    check_wide_cells_along_boundaries(ReprojectVscreenCopy);
}

// One row of one cell whose columns step by a whole pixel and e units of
// 2^-16 (e < 1, up or down), from a start e_p units past a whole unit: a
// copy that steps truncated values is off by e_p + k * e at column k, and
// the start is chosen so that the last column lies a quarter unit or so on
// the other side of a pixel boundary, s - 1 units from where the truncated
// values put it.
template <typename Copy>
void check_stepped_values_at_largest_error(Copy copy) {
    constexpr double kUnit = 65536;
    const int sw = 700, sh = 40;
    dstest::Screen src(sw, sh);
    std::uint32_t* picture = VscreenGetDataPointer(static_cast<int>(src.unit()), 0, 0);
    for (std::uint32_t p = 0; p < static_cast<std::uint32_t>(sw * sh); ++p) picture[p] = 0xFB000000u | p;
    for (const int s : {8, 9, 20, 33, 64, 255}) {
        for (const int direction : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "step " << s << " direction " << direction);
            const double e = 1 - 0.5 / s, e_p = 0.75;
            // Units past the last whole unit of the first column's value:
            // the truncated values sit s - 1 units short of a boundary that
            // the exact ones pass, upwards or downwards.
            const double drift = e_p + (s - 1) * e;
            const double start = direction > 0 ? kUnit - std::floor(drift) + e_p : std::floor(drift) + e_p;
            const double first_x = (direction > 0 ? 10 : 600) + (start - kUnit / 2) / kUnit;
            const double last_x = first_x + direction * s * (kUnit + e) / kUnit;
            Table table(2, 2, s, 1);
            table.t->step = s;
            table.t->nodes[0] = {first_x, 20.25, 0};
            table.t->nodes[1] = {last_x, 20.25, 0};
            table.t->nodes[2] = {first_x, 20.25 + s, 0};
            table.t->nodes[3] = {last_x, 20.25 + s, 0};
            dstest::Screen dst(s, 1);
            std::vector<std::uint32_t> want(static_cast<std::size_t>(s));
            std::uint32_t* screen = VscreenGetDataPointer(static_cast<int>(dst.unit()), 0, 0);
            for (std::size_t p = 0; p < want.size(); ++p) screen[p] = want[p] = 1;
            const double origin[2] = {0, 0};
            plain_copy(picture, sw, sh, want, s, 1, origin, table.t);
            copy(src.unit(), dst.unit(), origin, table.t);
            EXPECT_EQ(std::vector<std::uint32_t>(screen, screen + s), want);
        }
    }
}

TEST(Reprojection, SteppedValuesAtTheirLargestError) {
    check_stepped_values_at_largest_error(ReprojectVscreenCopy);
}

// The public entry copies in the widest form; the narrower ones must hold
// too, being what a processor without the wider ones runs.
class CopyForms : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override {
        if (const char* why = zarn::drawsubs::detail::why_not(GetParam())) GTEST_SKIP() << why;
    }
    // ReprojectVscreenCopy in the form under test.
    auto copy() const {
        return [form = GetParam()](unsigned src, unsigned dst, const double* origin, const rpj_table* table) {
            zarn::drawsubs::detail::reproject_copy(form, src, dst, origin, table);
        };
    }
};

TEST_P(CopyForms, CopyPicksThePixelsOfThePlainComputation) {
    check_plain_pixels_of_many_grids(copy());
}

TEST_P(CopyForms, WideCellsAlongRoundingBoundaries) {
    check_wide_cells_along_boundaries(copy());
}

TEST_P(CopyForms, SteppedValuesAtTheirLargestError) {
    check_stepped_values_at_largest_error(copy());
}

std::string form_name(const testing::TestParamInfo<Kernel>& info) {
    return zarn::common::name_of(info.param);
}

INSTANTIATE_TEST_SUITE_P(Each, CopyForms, testing::ValuesIn(zarn::drawsubs::detail::kCopyKernels), form_name);

TEST(Reprojection, AedToMercatorAndPolarNodesAgreeWithCs2cs) {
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
        ASSERT_EQ(mpj_pin_region_x(&picture.projection, &picture.region,
                                   MPJ_FIX_CENTRE | MPJ_FIX_EARTH_DE | MPJ_FIX_EARTH_DN),
                  MESSAGE_SUCCESS);
        Table table(22, 17, 400, 300);
        ASSERT_EQ(ReprojectTable(&picture.projection, &picture.region, &display.projection, &display.region,
                                 table.t),
                  MESSAGE_SUCCESS);
        // Display pixel to AED metres: the display's map is centred on the radar.
        const double k_dst = (display.region.map[2][0] - display.region.map[0][0]) / display.region.pixels_x;
        const double k_src = picture.region.pixels_x / (picture.region.map[2][0] - picture.region.map[0][0]);
        std::ostringstream in;
        in.precision(17);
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
