// Reprojection: grids of source positions over images, against a Python
// rendering of the interpolation and the nearest-pixel copy, and the
// calibration of each data type.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../algorithm_support.hpp"
#include "data_convert.h"
#include "reproject.h"
#include "zarn/test/support.hpp"

namespace {

using misc_test::numbers;
using misc_test::py_list;

// Runs ReprojectProductCopy over small images and checks which source pixel lands where and how
// the stored values are calibrated. A Grid owns one byte block with the rpj_grid header and its
// points behind it, as the library expects them in memory. The helpers source and destination
// supply the headers that go with it. Small grids are checked against values worked out in the
// tests, while larger, uneven ones go through a Python copy of the interpolation. Output buffers
// are filled with a marker beforehand, so pixels that must stay untouched can be told apart.
struct Grid {
    std::vector<std::uint8_t> bytes;
    // The block is sized before the body runs, since get() points into it. The caller must pass nx
    // * ny points in row order; the constructor does not compare the counts.
    Grid(int nx, int ny, int n, const std::vector<rpj_point>& points)
        : bytes(sizeof(rpj_grid) + points.size() * sizeof(rpj_point)) {
        rpj_grid* g = get();
        g->nx = nx;
        g->ny = ny;
        g->n = n;
        std::memcpy(g->points, points.data(), points.size() * sizeof(rpj_point));
    }
    // The pointer is into the vector, so it is valid only as long as this Grid lives.
    rpj_grid* get() { return reinterpret_cast<rpj_grid*>(bytes.data()); }
};

// The points must begin at byte 24, right after the fixed fields, for the block size computed in
// Grid to fit.
static_assert(offsetof(rpj_grid, n) == 16 && offsetof(rpj_grid, points) == 24);

// Fields not set here stay zero. The prf of 1000 and wavelength of 530 are the same numbers
// CalibrationByDataType gives FillDataConvert, so both sides convert rain rates alike.
product_hdr source(int x, int y, int type, int product = 1) {
    product_hdr h{};
    h.product_configuration.x_size = static_cast<std::uint32_t>(x);
    h.product_configuration.y_size = static_cast<std::uint32_t>(y);
    h.product_configuration.data_type = static_cast<std::uint16_t>(type);
    h.product_configuration.product_type = static_cast<std::uint16_t>(product);
    h.product_end.prf = 1000;
    h.product_end.wavelength = 530;
    return h;
}

product_configuration destination(int x, int y) {
    product_configuration d{};
    d.x_size = static_cast<std::uint32_t>(x);
    d.y_size = static_cast<std::uint32_t>(y);
    return d;
}

TEST(Reprojection, OneToOneBlockAndRoundedEdges) {
    const product_hdr src = source(6, 6, 2);
    std::vector<std::uint8_t> image(36);
    // The values run from 10 to 45, each used once and none equal to the 0xEE marker, so a
    // misplaced pixel shows.
    for (int i = 0; i < 36; ++i) image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 10);
    const product_configuration dst = destination(6, 6);
    // Four points make one block of 4 x 4 pixels. The position goes from 0 to 4 over 4 pixels, one
    // source pixel per step, and rows and columns 4 and 5 lie outside the block.
    Grid grid(2, 2, 4, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {4, 4, 0}});
    std::vector<std::uint8_t> out(36, 0xEE);
    ReprojectProductCopy(&src, image.data(), &dst, out.data(), grid.get(), 1, 0);
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            const std::uint8_t want = r < 4 && c < 4 ? image[static_cast<std::size_t>(r * 6 + c)] : 0xEE;
            EXPECT_EQ(out[static_cast<std::size_t>(r * 6 + c)], want) << r << "," << c;
        }
    }
    // Shifted left by 0.4 and 0.6 columns: -0.4 rounds to column 0, -0.6 to -1.
    for (double shift : {-0.4, -0.6}) {
        SCOPED_TRACE(shift);
        Grid g(2, 2, 4, {{shift, 0, 0}, {shift + 4, 0, 0}, {shift, 4, 0}, {shift + 4, 4, 0}});
        // Without the refill, a pixel the call skips would still show the value copied before.
        std::fill(out.begin(), out.end(), 0xEE);
        ReprojectProductCopy(&src, image.data(), &dst, out.data(), g.get(), 1, 0);
        // At shift -0.6, output column 0 reads source column -1 and is skipped, while column 1
        // reads 0.4, which rounds to 0. At -0.4 the two columns round to 0 and 1.
        EXPECT_EQ(out[0], shift > -0.5 ? image[0] : 0xEE);
        EXPECT_EQ(out[1], shift > -0.5 ? image[1] : image[0]);
    }
}

TEST(Reprojection, CalibrationByDataType) {
    data_convert conv;
    FillDataConvert(&conv, 1000, 0, 530, 0, 0);
    // The third number of a point is its calibration; equal at the four corners, it interpolates
    // to 1.5 for each pixel.
    Grid grid(2, 2, 2, {{0, 0, 1.5}, {2, 0, 1.5}, {0, 2, 1.5}, {2, 2, 1.5}});
    const product_configuration dst = destination(2, 2);
    {
        const product_hdr src = source(2, 2, 2); // dBZ: +1.5 dB is 3 stored steps
        const std::uint8_t image[] = {0, 100, 255, 40};
        std::uint8_t out[4] = {};
        ReprojectProductCopy(&src, image, &dst, out, grid.get(), 1, 1);
        EXPECT_EQ(out[0], 0) << "no data stays";
        EXPECT_EQ(out[1], 103);
        EXPECT_EQ(out[2], 255) << "the top code stays";
        EXPECT_EQ(out[3], 43);
        ReprojectProductCopy(&src, image, &dst, out, grid.get(), 1, 0);
        EXPECT_EQ(out[1], 100) << "without calibrate";
    }
    {
        const product_hdr src = source(2, 2, 3); // velocity: copied unchanged
        const std::uint8_t image[] = {7, 100, 200, 40};
        std::uint8_t out[4] = {};
        ReprojectProductCopy(&src, image, &dst, out, grid.get(), 1, 1);
        EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(image, image + 4));
    }
    {
        // For rain rate the calibration acts as a factor, where for dBZ it is added in dB.
        Grid twice(2, 2, 2, {{0, 0, 2}, {2, 0, 2}, {0, 2, 2}, {2, 2, 2}});
        const product_hdr src = source(2, 2, 13); // rain rate: doubled
        const std::uint16_t image[] = {1000, 65535, 3000, 0};
        std::uint16_t out[4] = {};
        ReprojectProductCopy(&src, image, &dst, out, twice.get(), 1, 1);
        // The doubling happens in user units: the stored 1000 is decoded, doubled and encoded
        // again. The codes 0 and 65535 pass through as they are.
        EXPECT_EQ(out[0], iuser_to_data(13, &conv, 2 * fdata_to_user(1000, 13, &conv)));
        EXPECT_NE(out[0], 1000);
        EXPECT_EQ(out[1], 65535);
        EXPECT_EQ(out[3], 0);
    }
}

TEST(Reprojection, ScaledAndShiftedGridsAgainstPython) {
    std::mt19937 gen(11);
    struct Case {
        int product;
        int panel;
        int planes;
        double scale, dx, dy;
    };
    // The second case starts at column -3.2 and runs past the right edge, so it covers skipped
    // pixels on both sides. The third has a panel of 4, which cuts the usable source from 20 x 15
    // to 16 x 11. The last has a negative scale and reads the image mirrored.
    const Case cases[] = {{1, 0, 1, 1.0, 0.0, 0.0},
                          {1, 0, 2, 1.7, -3.2, 2.4},
                          {16, 4, 1, 0.6, 1.3, -0.7},
                          {1, 0, 1, -1.1, 18.0, 14.0}};
    // Each block interpolates along its upper and lower edge with weights i / n, then between
    // those two results. Positions are rounded by floor(x + 0.5), and one outside the limits
    // leaves the destination pixel alone.
    std::string script = R"(
import math
def copy(src, sx, sy, xlim, ylim, dst, dx, dy, nx, ny, n, pts, planes):
    w = [(1 - i / n, i / n) for i in range(n)]
    ip = lambda wt, a, b: [wt[0] * a[c] + wt[1] * b[c] for c in range(3)]
    for pl in range(planes):
        for gy in range(ny - 1):
            for gx in range(nx - 1):
                p = lambda x, y: pts[y * nx + x]
                for i in range(n):
                    if gx * n + i >= dx: break
                    q0, q1 = ip(w[i], p(gx, gy), p(gx + 1, gy)), ip(w[i], p(gx, gy + 1), p(gx + 1, gy + 1))
                    for j in range(n):
                        if gy * n + j >= dy: break
                        q = ip(w[j], q0, q1)
                        col, row = math.floor(q[0] + 0.5), math.floor(q[1] + 0.5)
                        if 0 <= col < xlim and 0 <= row < ylim:
                            dst[pl * dx * dy + (gy * n + j) * dx + gx * n + i] = src[pl * sx * sy + row * sx + col]
    return dst
)";
    std::vector<std::vector<std::uint8_t>> ours;
    for (const Case& c : cases) {
        // The 4 x 3 points span 15 x 10 pixels over a destination of 14 x 12. The last block is
        // therefore cut at the right edge, and rows 10 and 11 keep their fill value.
        const int sx = 20, sy = 15, dx = 14, dy = 12, nx = 4, ny = 3, n = 5;
        product_hdr src = source(sx, sy, 2, c.product);
        src.product_configuration.product_specific.maximum.panel_width = static_cast<std::uint32_t>(c.panel);
        std::vector<std::uint8_t> image(static_cast<std::size_t>(sx * sy * c.planes));
        for (auto& v : image) v = static_cast<std::uint8_t>(gen() % 256);
        std::vector<rpj_point> pts;
        std::uniform_real_distribution<double> jitter(-0.3, 0.3);
        for (int y = 0; y < ny; ++y) {
            for (int x = 0; x < nx; ++x) {
                pts.push_back(
                    {x * n * c.scale + c.dx + jitter(gen), y * n * c.scale + c.dy + jitter(gen), 0});
            }
        }
        Grid grid(nx, ny, n, pts);
        const product_configuration dst = destination(dx, dy);
        // The fill of 7 must match the list the script starts from, as uncovered pixels are
        // compared too.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(dx * dy * c.planes), 7);
        ReprojectProductCopy(&src, image.data(), &dst, out.data(), grid.get(), c.planes, 0);
        ours.push_back(out);
        std::vector<double> flat;
        // The points are written as one flat list, which the script cuts back into triples of
        // column, row and calibration.
        for (const auto& p : pts) flat.insert(flat.end(), {p.col, p.row, p.cal});
        script += "pts = " + py_list(flat) + "\npts = [pts[k:k + 3] for k in range(0, len(pts), 3)]\n" +
                  "print(' '.join(map(str, copy(" + py_list(image) + ", " + std::to_string(sx) + ", " +
                  std::to_string(sy) + ", " + std::to_string(sx - c.panel) + ", " +
                  std::to_string(sy - c.panel) + ", [7] * " + std::to_string(out.size()) + ", " +
                  std::to_string(dx) + ", " + std::to_string(dy) + ", " + std::to_string(nx) + ", " +
                  std::to_string(ny) + ", " + std::to_string(n) + ", pts, " + std::to_string(c.planes) +
                  "))))\n";
    }
    const auto lines = zarn::test::python_lines(script);
    ASSERT_EQ(lines.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(std::vector<long long>(ours[i].begin(), ours[i].end()), numbers(lines[i])) << "case " << i;
    }
}

} // namespace
