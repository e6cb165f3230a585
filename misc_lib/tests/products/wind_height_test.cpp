// VVP results at heights and the wind of a WIND grid against a numpy
// reference computed from the same product bytes.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../hex_text.hpp"
#include "wind_height.h"
#include "zarn/test/support.hpp"

namespace {

template <typename T>
void put(std::vector<unsigned char>& b, std::size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

std::vector<std::string> reference(const std::string& args) {
    // args is pasted into a Python list, so callers pass items already quoted and separated by
    // commas.
    return zarn::test::python_lines("import sys\nsys.argv = ['', " + args +
                                    "]\nexec(open('" MISC_TEST_SCRIPTS
                                    "/products/wind_reference.py').read())\n");
}

// A product of exactly its byte count, so that a read past it is caught.
std::vector<unsigned char> product(std::size_t bytes, std::mt19937& rng) {
    std::vector<unsigned char> p(bytes);
    // Fields a test does not set hold random bytes, so a result that takes a field from the wrong
    // place is unlikely to match. The byte count must be written after this fill.
    for (auto& b : p) b = static_cast<unsigned char>(rng());
    put<std::int32_t>(p, 4, static_cast<std::int32_t>(bytes));
    return p;
}

std::vector<unsigned char> vvp(int layers, std::mt19937& rng) {
    auto p = product(640 + 84 * static_cast<std::size_t>(layers), rng);
    put<std::int16_t>(p, 192, static_cast<std::int16_t>(layers));
    // Heights are in centimetres. The first layer lies at 1 km and the last at as many km as there
    // are layers, so they are 1 km apart.
    put<std::int32_t>(p, 184, 100000); // 1 km
    put<std::int32_t>(p, 188, 100000 * layers);
    put<std::int16_t>(p, 448, 120);
    put<std::int16_t>(p, 450, 15);
    // 120 + 15 - 35 = 100 m, the offset that puts the layer of 1 km at 1.1 km above the sea.
    put<std::int16_t>(p, 616, 35); // 0.1 km above the heights
    for (int k = 0; k < layers; ++k) {
        const std::size_t at = 640 + 84 * static_cast<std::size_t>(k);
        // Counts from 20 to 44 fall on both sides of the limit the next test pins down: 30 is too
        // few, 31 is enough.
        put<std::int32_t>(p, at, static_cast<std::int32_t>(20 + rng() % 25));
        // Tenths of a degree, from 0 to 359.9.
        put<std::int16_t>(p, at + 24, static_cast<std::int16_t>(rng() % 3600));
        put<std::int16_t>(p, at + 46, static_cast<std::int16_t>(rng() % 1800));
    }
    return p;
}

void check_heights(const std::vector<unsigned char>& p, const std::vector<double>& heights) {
    std::string args = "'vvp', '" + hex(p.data(), p.size()) + "'";
    for (double h : heights) args += ", '" + std::to_string(h) + "'";
    const auto want = reference(args);
    ASSERT_EQ(want.size(), heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) {
        vvp_results out;
        // Start values that the expected lines do not hold, so a flag left unwritten shows up.
        std::int16_t found = -1, interpolated = -1;
        // The height goes through the same six-decimal text that Python received, so both sides
        // work from the same double. Passing heights[i] directly could differ in the last bits of
        // a byte-for-byte comparison.
        vvp_results_at_height(&out, reinterpret_cast<const vvp_product*>(p.data()), &found, &interpolated,
                              std::stod(std::to_string(heights[i])));
        EXPECT_EQ(std::to_string(found) + " " + std::to_string(interpolated) + " " + hex(&out, sizeof out),
                  want[i])
            << "height " << heights[i];
    }
}

TEST(VvpAtHeight, EveryFieldAgainstTheReference) {
    std::mt19937 rng(112);
    for (int layers : {1, 2, 9}) {
        const auto p = vvp(layers, rng);
        std::vector<double> heights;
        // Runs from below the first layer to beyond the last one, so heights outside the profile
        // are compared as well as those between layers.
        for (double h = -0.5; h < layers + 1.5; h += 0.23) heights.push_back(h);
        check_heights(p, heights);
    }
}

TEST(VvpAtHeight, SkipsThinLayersAndTurnsTheShortWay) {
    std::mt19937 rng(113);
    auto p = vvp(6, rng);
    // Only layers 2 and 5 have enough points, so the two between them must be passed over.
    for (int k = 0; k < 6; ++k) put<std::int32_t>(p, 640 + 84 * k, k == 2 || k == 5 ? 31 : 30);
    // 355 and 5 degrees. The height 4.6 is halfway between 3.1 and 6.1, and halfway along the
    // short arc of 10 degrees is north, 0. A plain mean of the stored values would give 1800.
    put<std::int16_t>(p, 640 + 84 * 2 + 24, 3550);
    put<std::int16_t>(p, 640 + 84 * 5 + 24, 50);
    vvp_results out;
    std::int16_t found = 0, interpolated = 0;
    // Layers 2 and 5 lie at 3 and 6 km, 3.1 and 6.1 above the sea.
    vvp_results_at_height(&out, reinterpret_cast<const vvp_product*>(p.data()), &found, &interpolated, 4.6);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(interpolated, 1);
    EXPECT_EQ(out.f24, 0);
    check_heights(p, {3.1, 3.9, 4.6, 5.7, 6.1, 8.0});

    auto one = vvp(1, rng);
    put<std::int32_t>(one, 640, 31);
    vvp_results_at_height(&out, reinterpret_cast<const vvp_product*>(one.data()), &found, &interpolated, 2.0);
    EXPECT_EQ(found, 1);
    // With a single usable layer there is nothing to interpolate with: its 84 bytes come back
    // unchanged, even at 2.0 km when the layer lies at 1.1.
    EXPECT_EQ(std::memcmp(&out, one.data() + 640, 84), 0);
    put<std::int32_t>(one, 640, 30);
    vvp_results_at_height(&out, reinterpret_cast<const vvp_product*>(one.data()), &found, &interpolated, 2.0);
    EXPECT_EQ(found, 0);
}

TEST(VvpAtHeight, CountsPastTheByteCountGiveNothing) {
    std::mt19937 rng(114);
    for (std::int16_t n : {std::int16_t{10}, std::int16_t{-3}, std::int16_t{32767}}) {
        auto p = vvp(9, rng);
        // Makes all nine layers thick enough, so that finding nothing can only come from the layer
        // count. The product has room for 9, which makes 10 one too many.
        for (int k = 0; k < 9; ++k) put<std::int32_t>(p, 640 + 84 * k, 100);
        put<std::int16_t>(p, 192, n);
        vvp_results out;
        std::int16_t found = -1, interpolated = -1;
        vvp_results_at_height(&out, reinterpret_cast<const vvp_product*>(p.data()), &found, &interpolated,
                              3.0);
        EXPECT_EQ(found, 0) << n;
        // out was not initialised, so the zeros in its 84 bytes must come from the call.
        EXPECT_EQ(hex(&out, sizeof out), std::string(168, '0'));
    }
}

std::vector<unsigned char> wind(int nr, int na, std::int32_t inner, std::int32_t outer, std::mt19937& rng) {
    // The cells start at 724, 84 bytes after the header, and take 32 bytes each. Unlike in vvp(),
    // the counts at 192 and 196 are 32-bit.
    auto p = product(724 + 32 * static_cast<std::size_t>(nr) * static_cast<std::size_t>(na), rng);
    put<std::int32_t>(p, 184, inner);
    put<std::int32_t>(p, 188, outer);
    put<std::int32_t>(p, 192, nr);
    put<std::int32_t>(p, 196, na);
    for (int c = 0; c < nr * na; ++c) {
        const std::size_t at = 724 + 32 * static_cast<std::size_t>(c);
        const auto n = static_cast<std::int32_t>(rng() % 40);
        put<std::int32_t>(p, at, n);
        // The accepted count never exceeds the point count before it, so the share tested against
        // min_percent stays between 0 and 100.
        put<std::int32_t>(p, at + 4, n > 0 ? static_cast<std::int32_t>(rng() % (n + 1)) : 0);
    }
    return p;
}

void check_points(const std::vector<unsigned char>& p, int min_percent,
                  const std::vector<std::pair<double, double>>& points) {
    // As in check_heights(), the coordinates reach both sides through the same decimal text.
    std::string args = "'point', '" + hex(p.data(), p.size()) + "', '" + std::to_string(min_percent) + "'";
    for (auto [x, y] : points) args += ", '" + std::to_string(x) + "," + std::to_string(y) + "'";
    const auto want = reference(args);
    ASSERT_EQ(want.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        wind_results out;
        wind_interpolate_point(reinterpret_cast<const generic_product*>(p.data()), &out, min_percent,
                               std::stod(std::to_string(points[i].first)),
                               std::stod(std::to_string(points[i].second)));
        EXPECT_EQ(hex(&out, sizeof out), want[i]) << points[i].first << "," << points[i].second;
    }
}

TEST(WindAtPoint, BilinearCellsCentreAndEdgesAgainstTheReference) {
    std::mt19937 rng(115);
    // Reaches past both outer ranges used below, 100 and 120 km, so some points may fall off the
    // grid. The values drawn may differ between standard libraries, which does no harm because the
    // reference gets the same points.
    std::uniform_real_distribution<double> km(-130, 130);
    for (auto [inner, outer] : {std::pair{0, 10000000}, std::pair{2000000, 12000000}}) {
        const auto p = wind(5, 8, inner, outer, rng);
        // The fixed points include the centre and both sides of the 100 km edge. On the second
        // grid, which starts at 20 km, those near the centre lie inside the inner range.
        std::vector<std::pair<double, double>> points = {{0, 0},     {0, 3},    {-1, -0.5}, {0, 99.9},
                                                         {0, 100.1}, {70, -70}, {0, 125},   {-4, 4}};
        for (int i = 0; i < 40; ++i) points.emplace_back(km(rng), km(rng));
        for (int percent : {0, 40, 41}) check_points(p, percent, points);
        const auto want = reference("'mean', '" + hex(p.data(), p.size()) + "', '25'");
        wind_results out;
        wind_compute_mean(reinterpret_cast<const generic_product*>(p.data()), &out, 25);
        ASSERT_EQ(want.size(), 1u);
        EXPECT_EQ(hex(&out, sizeof out), want[0]);
    }
}

TEST(WindAtPoint, AcceptanceAndBadCounts) {
    std::mt19937 rng(116);
    auto p = wind(1, 1, 0, 1000000, rng);
    // 4 of 10 points are accepted, exactly 40 percent. The cell passes at a minimum of 40 and
    // fails at 41, so the limit itself is included.
    put<std::int32_t>(p, 724, 10);
    put<std::int32_t>(p, 728, 4);
    put<std::int16_t>(p, 724 + 14, 77);
    wind_results out;
    wind_compute_mean(reinterpret_cast<const generic_product*>(p.data()), &out, 40);
    EXPECT_EQ(out.accepted_count, 4u);
    EXPECT_EQ(out.wind[0], 77);
    wind_compute_mean(reinterpret_cast<const generic_product*>(p.data()), &out, 41);
    // The ring runs from 0 to 10 km, so its middle is at 5 km and 10 points count as 50. The total
    // stays even though the cell is refused.
    EXPECT_EQ(out.point_count, 50u); // the count weighted by the ring's 5 km
    EXPECT_EQ(out.accepted_count, 0u);
    EXPECT_EQ(out.wind[0], 0);
    // The product holds one cell, so two rings already need more bytes than it has. 65536 * 65536
    // is 2^32, which a 32-bit product would turn into 0 cells that seem to fit.
    for (auto [nr, na] : {std::pair{2, 1}, std::pair{-1, 1}, std::pair{1, 0}, std::pair{65536, 65536}}) {
        put<std::int32_t>(p, 192, nr);
        put<std::int32_t>(p, 196, na);
        wind_interpolate_point(reinterpret_cast<const generic_product*>(p.data()), &out, 0, 1, 1);
        EXPECT_EQ(hex(&out, sizeof out), std::string(64, '0')) << nr << " " << na;
        wind_compute_mean(reinterpret_cast<const generic_product*>(p.data()), &out, 0);
        EXPECT_EQ(hex(&out, sizeof out), std::string(64, '0'));
    }
    // Rings of no width: nothing lies on the grid.
    put<std::int32_t>(p, 192, 1);
    put<std::int32_t>(p, 196, 1);
    put<std::int32_t>(p, 188, 0);
    wind_interpolate_point(reinterpret_cast<const generic_product*>(p.data()), &out, 0, -0.5, 0);
    EXPECT_EQ(hex(&out, sizeof out), std::string(64, '0'));
}

} // namespace
