// Row tables: rows behave as a vector of vectors across copies, moves and
// slices, on heap blocks and on mapped blocks alike.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "row_table.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace {

using cfr2::row_table;

// rows x cols values numbered row * 1000 + col.
row_table<double> numbered(std::size_t rows, std::size_t cols) {
    return row_table<double>(rows, cols, [&](std::span<double> all) {
        // The callback gets all values as one span, row after row. With 3 columns, k = 7 is row 2,
        // column 1, and becomes 2001.
        for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<double>(k / cols * 1000 + k % cols);
    });
}

// Checks the length and the two end values of each row. `first_row` is the row of the numbered
// table that t[0] came from, so a slice starting at row 1 must begin with 1000.
void expect_numbered(const row_table<double>& t, std::size_t first_row, std::size_t cols) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        ASSERT_EQ(t[i].size(), cols) << "row " << i;
        EXPECT_EQ(t[i].front(), static_cast<double>((first_row + i) * 1000)) << "row " << i;
        EXPECT_EQ(t[i].back(), static_cast<double>((first_row + i) * 1000 + cols - 1)) << "row " << i;
    }
}

struct Shape {
    const char* what;
    std::size_t rows;
    std::size_t cols;
    // Makes gtest print the shape's name in place of its raw bytes.
    friend void PrintTo(const Shape& s, std::ostream* os) { *os << s.what; }
};

class RowTableTest : public ::testing::TestWithParam<Shape> {};

TEST_P(RowTableTest, CopiesOwnTheirValues) {
    const auto [what, rows, cols] = GetParam();
    row_table<double> a = numbered(rows, cols);
    row_table<double> b = a;
    b[1][0] = -1.0;
    EXPECT_EQ(a[1][0], 1000.0);
    row_table<double> c;
    c = b;
    // Changes b after the assignment, so c keeps -1 only if it has values of its own.
    b[1][0] = -2.0;
    EXPECT_EQ(c[1][0], -1.0);
    // Self-assignment keeps the values.
    c = *&c;
    EXPECT_EQ(c[1][0], -1.0);
    // Puts back the numbered value of row 1, so that the whole table can be checked.
    c[1][0] = 1000.0;
    expect_numbered(c, 0, cols);
}

TEST_P(RowTableTest, MovedRowsOutliveTheirSource) {
    const auto [what, rows, cols] = GetParam();
    row_table<double> taken;
    row_table<double> rest;
    {
        row_table<double> whole = numbered(rows, cols);
        // Takes rows 2 to rows - 2. Of 6 rows, 2, 3 and 4 move out and 0, 1 and 5 stay, hence the
        // 3 * cols values counted below.
        taken = row_table<double>::take_rows(whole, 2, rows - 3);
        // The taken rows are left empty in the source, the others stay.
        ASSERT_EQ(whole.size(), rows);
        EXPECT_TRUE(whole[2].empty());
        EXPECT_TRUE(whole[rows - 2].empty());
        EXPECT_EQ(whole[1].size(), cols);
        EXPECT_EQ(whole[rows - 1].back(), static_cast<double>((rows - 1) * 1000 + cols - 1));
        EXPECT_EQ(whole.value_count(), 3 * cols);
        // The source dies at the end of this scope, so both `taken` and `rest` must be usable
        // without it.
        rest = std::move(whole);
    }
    expect_numbered(taken, 2, cols);
    // A copy of a table with emptied rows copies only what is there.
    const row_table<double> copy = rest;
    ASSERT_EQ(copy.size(), rows);
    EXPECT_TRUE(copy[2].empty());
    EXPECT_EQ(copy[rows - 1], rest[rows - 1]);
    // Drops the remaining rows too; the taken ones must still be readable.
    rest = row_table<double>();
    expect_numbered(taken, 2, cols);
}

TEST_P(RowTableTest, SliceCopiesRows) {
    const auto [what, rows, cols] = GetParam();
    row_table<double> whole = numbered(rows, cols);
    const row_table<double> slice(whole, 1, rows - 1);
    // Replaces the source before the slice is read, so a slice that only pointed into it would be
    // caught.
    whole = row_table<double>();
    ASSERT_EQ(slice.size(), rows - 1);
    expect_numbered(slice, 1, cols);
}

// The tests need at least 4 rows: with 3, `rows - 3` takes none, and with fewer it wraps around.
INSTANTIATE_TEST_SUITE_P(Blocks, RowTableTest,
                         ::testing::Values(Shape{"heap", 6, 3},
                                           // 3 MiB of doubles: a mapped block
                                           Shape{"mapped", 393, 1000}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(RowTableBlocks, LargeBlocksAreMappedAndZeroFilled) {
    const row_table<double> t(393, 1000);
    std::size_t zeros = 0;
    for (const auto row : t)
        for (const double v : row) zeros += v == 0.0 ? 1 : 0;
    EXPECT_EQ(zeros, 393u * 1000u);
    using cfr2::detail::value_block;
    EXPECT_FALSE(value_block(value_block::kMappedBlockBytes - 1).mapped());
    // A mapped block gives its memory back when it dies.
    void* at = nullptr;
    {
        const value_block block(value_block::kMappedBlockBytes + 1);
        ASSERT_TRUE(block.mapped());
        at = block.data();
        // Writes the last byte of the block, which shows that the mapping is writable to its end.
        static_cast<char*>(at)[value_block::kMappedBlockBytes] = 1;
    }
    unsigned char resident = 0;
    // Cleared so that an older ENOMEM cannot satisfy the check. mincore() reports ENOMEM for
    // unmapped pages, and EINVAL for an address not on a page boundary, so `at` must be the start
    // of a page. The old pointer is only passed as an address, not read through.
    errno = 0;
    EXPECT_EQ(::mincore(at, 1, &resident), -1);
    EXPECT_EQ(errno, ENOMEM);
}

TEST(RowTableRows, CompareAndConvertAsVectors) {
    // The fill runs on across rows, giving 1, 2, 3 and then 4, 5, 6.
    const row_table<std::uint8_t> t(
        2, 3, [](std::span<std::uint8_t> all) { std::iota(all.begin(), all.end(), std::uint8_t{1}); });
    EXPECT_EQ(t[1], (std::vector<std::uint8_t>{4, 5, 6}));
    EXPECT_FALSE(t[0] == (std::vector<std::uint8_t>{1, 2}));
    const std::vector<std::uint8_t> first = t[0];
    EXPECT_EQ(first, (std::vector<std::uint8_t>{1, 2, 3}));
    std::size_t n = 0;
    for (const auto row : t) n += row.size();
    EXPECT_EQ(n, t.value_count());
}

TEST(RowTableRows, EdgeShapes) {
    const row_table<double> none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.begin(), none.end());
    // The row count is kept even when there are no values to derive it from, also through a copy.
    const row_table<double> no_columns(4, 0);
    ASSERT_EQ(no_columns.size(), 4u);
    EXPECT_TRUE(no_columns[3].empty());
    EXPECT_EQ(row_table<double>(no_columns).size(), 4u);
}

TEST(RowTableRows, RefusesRowsOutsideAndHugeShapes) {
    row_table<double> t = numbered(4, 2);
    // {3, 2} ends at row 5 of 4, and {5, 0} starts past the end though it asks for nothing. In the
    // last pair first + count wraps to 0, so a plain check of the sum would let it through.
    for (const auto& [first, count] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 5}, {5, 0}, {3, 2}, {1, static_cast<std::size_t>(-1)}}) {
        SCOPED_TRACE(std::to_string(first) + "+" + std::to_string(count));
        EXPECT_THROW(row_table<double>(t, first, count), std::out_of_range);
        EXPECT_THROW(row_table<double>::take_rows(t, first, count), std::out_of_range);
    }
    // The refused take_rows() calls must not have emptied any row.
    expect_numbered(t, 0, 2);
    // 2^70 values do not fit a 64-bit size; the product wraps to 0, so the overflow has to be
    // noticed before multiplying.
    EXPECT_THROW(row_table<double>(std::size_t{1} << 40, std::size_t{1} << 30), std::length_error);
}

} // namespace
