// What the plain copy of ReprojectVscreenCopy (reprojection.cpp) shares
// with its SSE2 and AVX2 forms (reprojection_sse2.cpp,
// reprojection_avx2.cpp): the interpolants, cells and rows of a block and
// the pixel rules they must all keep.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

namespace zarn::drawsubs::detail::underlay {

// The interpolants of one band of cells, a column per entry: top and bottom,
// x and y, each in an array of its own so that neighbouring columns load
// together.
struct Edges {
    double *top_x, *top_y, *bottom_x, *bottom_y;
};

// The source offset of column x of a row, or -1 where the pixel maps outside
// the picture: the pixel R(wc * top + wd * bottom) of its interpolants.
// R(v) lies in [0, n) exactly when v + 0.5 does, and there the floor is the
// truncation.
inline std::int32_t exact_offset(const Edges& e, long x, double wc, double wd, int sw, int sh) {
    const double tx = wc * e.top_x[x] + wd * e.bottom_x[x] + 0.5;
    const double ty = wc * e.top_y[x] + wd * e.bottom_y[x] + 0.5;
    const bool inside = ty >= 0 && ty < sh && tx >= 0 && tx < sw;
    return inside ? static_cast<std::int32_t>(ty) * sw + static_cast<std::int32_t>(tx) : -1;
}

// exact_offset for the columns [lo, hi) of a row, one at a time.
inline void exact_offsets(std::int32_t* out, const Edges& e, double wc, double wd, int sw, int sh, long lo,
                          long hi) {
    for (long x = lo; x < hi; ++x) out[x] = exact_offset(e, x, wc, wd, sw, sh);
}

// Inside one cell the value at column k of a row is, in exact arithmetic,
// P + k * Q, and that is stepped in 16.16 fixed point four or eight columns
// at a time. Four at a time, each lane starts at the truncated value of its
// first column and moves by the truncated 4Q, so after g steps it is off by
// less than g + 1 units of 2^-16; eight at a time, lane j of group g holds
// T(P) + (8g + j) * T(Q), off by less than k + 1 at the cell row's column k.
// Either way a column is off by less than step units, and the doubles by
// far less than one unit. Where the fraction of the fixed-point value is at
// least step + 2 units from a whole number, both therefore round to the same
// pixel; the other columns take exact_offset.
inline constexpr double kUnit = 65536;

// What a cell contributes to every row of its band, in units of 2^-16: the
// left corners, and the steps per column along the top and bottom edges.
struct Cell {
    bool fixed;
    double top[2], bottom[2], top_step[2], bottom_step[2]; // x, y
};

// Copies the source pixels of the columns [lo, hi) of one row from their
// offsets.
inline void copy_row(std::uint32_t* row, const std::uint32_t* src, const std::int32_t* offsets, long lo,
                     long hi, long ox) {
    for (long x = lo; x < hi; ++x) {
        if (offsets[x] >= 0) row[x + ox] = src[offsets[x]];
    }
}

// What the cells of one destination row share: the row (column x of the
// block is row[x + ox]), the picture, the row's interpolants and weights,
// and room for the row's source offsets.
struct RowJob {
    std::uint32_t* row;
    long ox;
    const std::uint32_t* src;
    int sw, sh;
    const Edges* edges;
    double wc, wd;
    long step;
    std::int32_t* offsets;
    std::int32_t *fixed_x, *fixed_y; // room for 8 past the row's last column
};

// Columns x to x + n - 1 one by one from their fixed-point offsets, where
// the picture's pixel lies beyond a fraction's margin, and from the doubles
// where it does not: offset holds the offsets (any value where outside is
// set), unsure the columns to work out in doubles.
inline void one_by_one(const RowJob& job, long x, long n, const std::int32_t* offset, const bool* outside,
                       const bool* unsure) {
    for (long i = 0; i < n; ++i) {
        const std::int32_t o = unsure[i] ? exact_offset(*job.edges, x + i, job.wc, job.wd, job.sw, job.sh)
                                         : (outside[i] ? -1 : offset[i]);
        if (o >= 0) job.row[x + i + job.ox] = job.src[o];
    }
}

// A group of fixed-point columns: 16.16 x in the high and y in the low
// 16-bit half of each lane pair. The whole parts (sx, sy) give the offset
// sy * sw + sx by one multiply-add; a whole part is outside where, taken
// unsigned, it exceeds the last row or column; a fraction f is unsure where
// f - margin, wrapped to 16 bits, exceeds 2^16 - 2 * margin.
struct FixedRules {
    int last;        // (sw - 1) << 16 | (sh - 1)
    int row_and_one; // 1 << 16 | sw
    short margin;
    short sure_up_to;
};

inline FixedRules fixed_rules(const RowJob& job) {
    return {((job.sw - 1) << 16) | (job.sh - 1), (1 << 16) | job.sw, static_cast<short>(job.step + 2),
            static_cast<short>(65536 - 2 * (job.step + 2))};
}

// exact_offsets two columns at a time, with the same operations per lane.
void exact_offsets_sse2(std::int32_t* out, const Edges& e, double wc, double wd, int sw, int sh, long lo,
                        long hi);

// Copies the columns [lo, hi) of a row whose band has these cells, cell by
// cell: four at a time in fixed point where the cell allows it, the rest in
// doubles two at a time.
void copy_cells_sse2(const RowJob& job, const Cell* cells, long lo, long hi);

// copy_cells_sse2 eight columns at a time, where the processor has AVX2.
void copy_row_avx2(const RowJob& job, const Cell* cells, long lo, long hi);

} // namespace zarn::drawsubs::detail::underlay
