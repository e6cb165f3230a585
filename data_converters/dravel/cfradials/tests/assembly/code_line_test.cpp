// Codes of packed moments along a line: found only where the line gives
// every entry of the code table, and every kernel the processor runs gives
// what the table gives.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "code_line.hpp"
#include "moment_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tzkcfr2pb;

using table = std::array<std::uint16_t, 65536>;

std::uint16_t swap_bits(std::uint16_t bits) {
    return static_cast<std::uint16_t>((bits >> 8) | (bits << 8));
}

// The table of a packed moment as the assembly makes it: each stored value
// unpacked (the fill as NaN), then coded on the moment's scale.
table quantized_table(const pb::LinearDataScale& scale, float scale_factor, float add_offset, short fill) {
    const quantizer to_code(scale);
    std::vector<double> values(65536);
    for (std::size_t bits = 0; bits < values.size(); ++bits) {
        const auto v = static_cast<short>(static_cast<std::uint16_t>(bits));
        values[bits] = v == fill ? std::numeric_limits<double>::quiet_NaN()
                                 : v * static_cast<double>(scale_factor) + static_cast<double>(add_offset);
    }
    std::vector<std::uint16_t> codes(values.size());
    to_code.code_all(values, static_cast<std::uint16_t>(scale.max_value()), codes.data());
    table t{};
    std::copy(codes.begin(), codes.end(), t.begin());
    return t;
}

std::vector<line_kernel> kernels_here() {
    std::vector<line_kernel> out;
    for (const line_kernel k : {line_kernel::plain, line_kernel::avx2})
        if (why_not(k) == nullptr) out.push_back(k);
    return out;
}

// Every kernel over every stored value, then over random runs of values
// near the line's ends at every length up to 70 (the kernels' tails), gives
// the table's codes, with the values' bytes in either order.
void expect_kernels_follow(const code_line& line, const table& by_value, const std::string& what) {
    std::vector<short> all(65536);
    for (std::size_t bits = 0; bits < all.size(); ++bits) all[bits] = static_cast<short>(bits);
    std::mt19937 rng(7);
    const std::int16_t near[] = {line.first,
                                 line.last,
                                 line.fill,
                                 std::numeric_limits<std::int16_t>::min(),
                                 std::numeric_limits<std::int16_t>::max(),
                                 0};
    for (const bool swapped : {false, true})
        for (const line_kernel k : kernels_here()) {
            table t{};
            for (std::size_t bits = 0; bits < t.size(); ++bits)
                t[bits] = by_value[swapped ? swap_bits(static_cast<std::uint16_t>(bits)) : bits];
            std::vector<std::uint16_t> out(all.size());
            code_along(line, k, all, swapped, out.data());
            for (std::size_t bits = 0; bits < all.size(); ++bits)
                ASSERT_EQ(out[bits], t[bits])
                    << what << ", kernel " << static_cast<int>(k) << ", bits " << bits;
            for (std::size_t n = 0; n <= 70; ++n) {
                std::vector<short> in(n);
                for (short& v : in) {
                    const int centre = near[rng() % std::size(near)];
                    const auto native = static_cast<std::uint16_t>(centre + static_cast<int>(rng() % 5) - 2);
                    v = static_cast<short>(swapped ? swap_bits(native) : native);
                }
                std::vector<std::uint16_t> got(n + 1, 0xBEEF);
                code_along(line, k, in, swapped, got.data());
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(got[i], t[static_cast<std::uint16_t>(in[i])])
                        << what << ", length " << n << " at " << i;
                EXPECT_EQ(got[n], 0xBEEF) << what << ": written past the end";
            }
        }
}

pb::LinearDataScale product_scale(raw_data_type raw) {
    pb::DataScale s;
    set_product_scale(raw, s);
    return s.linear_scale();
}

// Every table of these packings on every product scale follows a line,
// in 32 bits or, where the slope needs finer fractions, in 64.
TEST(CodeLine, QuantizedTablesOnEveryProductScale) {
    struct Packing {
        float scale_factor, add_offset;
        short fill;
    } packings[] = {
        {0.01f, 0.0f, -32768}, {0.01f, 0.0f, 0},        {0.5f, -32.0f, -32768}, {1.0f, 0.0f, 32767},
        {-0.01f, 10.0f, -1},   {0.0001f, 0.0f, -32768}, {0.013f, 5.5f, -9999},  {100.0f, 0.0f, 7},
    };
    int narrow = 0, wide = 0;
    for (raw_data_type raw = 1; raw < RD_CUSTOM; ++raw) {
        const pb::LinearDataScale scale = product_scale(raw);
        for (const Packing& p : packings) {
            const std::string what = "raw " + std::to_string(raw) + ", factor " +
                                     std::to_string(p.scale_factor) + ", offset " +
                                     std::to_string(p.add_offset);
            const table t = quantized_table(scale, p.scale_factor, p.add_offset, p.fill);
            const auto line = find_code_line(t, p.fill, line_kernel::plain);
            EXPECT_TRUE(line.has_value()) << what;
            if (!line) continue;
            ++(line->wide ? wide : narrow);
            expect_kernels_follow(*line, t, what);
        }
    }
    EXPECT_GT(narrow, 0);
    EXPECT_GT(wide, 0);
}

// Tables that no line gives are refused; those that lines give by
// construction are found and followed.
TEST(CodeLine, MadeTables) {
    std::mt19937 rng(11);
    const auto native = [](int v) { return static_cast<std::uint16_t>(v); };
    struct Case {
        const char* what;
        bool line;
        std::function<std::uint16_t(int)> code; // by native stored value
    } cases[] = {
        {"one code", true, [](int) { return std::uint16_t{5}; }},
        {"shifted to unsigned", true, [&](int v) { return native(v + 32768); }},
        {"step at zero", true, [](int v) { return std::uint16_t(v < 0 ? 1 : 9); }},
        {"third, clamped", true,
         [](int v) {
             return std::uint16_t(std::clamp(static_cast<int>(std::floor(v / 3.0 + 100.25)), 2, 60000));
         }},
        {"falling", true, [](int v) { return std::uint16_t(std::clamp(40000 - 2 * v, 0, 65535)); }},
        {"slope 0.7071 over the whole range", true,
         [](int v) { return std::uint16_t(std::floor((v + 32768) * 0.70710678 + 0.5)); }},
        {"line with one code off", false,
         [](int v) { return std::uint16_t(v == 1234 ? 7 : std::clamp(v + 3000, 0, 65535)); }},
        {"two slopes", false, [](int v) { return std::uint16_t(v < 0 ? v + 40000 : 40000 + 2 * v); }},
        {"random", false, [&](int) { return static_cast<std::uint16_t>(rng()); }},
    };
    for (const Case& c : cases) {
        for (const short fill : {short{-32768}, short{0}, short{500}}) {
            table t{};
            for (int v = -32768; v <= 32767; ++v) t[native(v)] = v == fill ? 0xFFFF : c.code(v);
            const std::string what = std::string(c.what) + ", fill " + std::to_string(fill);
            const auto line = find_code_line(t, fill, line_kernel::plain);
            EXPECT_EQ(line.has_value(), c.line) << what;
            if (line) expect_kernels_follow(*line, t, what);
        }
    }
}

} // namespace
