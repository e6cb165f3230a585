// Underlay reprojection: every pixel of a destination block mapped back to
// a pixel of the picture, the projections evaluated only on a grid of nodes
// 20 pixels apart and the pixels between them interpolated.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "detail/drawing.hpp"
#include "detail/kernels.hpp"
#include "drawsubs.h"
#include "qor_files.h"
#include "vscreen.h"

using zarn::drawsubs::detail::Kernel;
using zarn::drawsubs::detail::round_pixel;

namespace {

// Source offsets are 32-bit, and source columns and rows fit in 15 bits:
// a screen has at most 5000 x 5000 pixels.
static_assert(VSCREEN_MAX_SIZE < 32768);

rpj_node* nodes_of(rpj_table* t) {
    return t->nodes;
}
const rpj_node* nodes_of(const rpj_table* t) {
    return t->nodes;
}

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
std::int32_t exact_offset(const Edges& e, long x, double wc, double wd, int sw, int sh) {
    const double tx = wc * e.top_x[x] + wd * e.bottom_x[x] + 0.5;
    const double ty = wc * e.top_y[x] + wd * e.bottom_y[x] + 0.5;
    const bool inside = ty >= 0 && ty < sh && tx >= 0 && tx < sw;
    return inside ? static_cast<std::int32_t>(ty) * sw + static_cast<std::int32_t>(tx) : -1;
}

// exact_offset for the columns [lo, hi) of a row: two at a time with the
// same operations per lane, one at a time in the plain form.
void exact_offsets(Kernel form, std::int32_t* out, const Edges& e, double wc, double wd, int sw, int sh,
                   long lo, long hi) {
    long x = lo;
#if defined(__SSE2__)
    if (form != Kernel::kPlain) {
        const __m128d c = _mm_set1_pd(wc), d = _mm_set1_pd(wd), half = _mm_set1_pd(0.5);
        const __m128d zero = _mm_setzero_pd(), width = _mm_set1_pd(sw), height = _mm_set1_pd(sh);
        const __m128i row_length = _mm_set1_epi32(sw), none = _mm_set1_epi32(-1);
        for (; x + 2 <= hi; x += 2) {
            const __m128d tx = _mm_add_pd(_mm_add_pd(_mm_mul_pd(c, _mm_loadu_pd(e.top_x + x)),
                                                     _mm_mul_pd(d, _mm_loadu_pd(e.bottom_x + x))),
                                          half);
            const __m128d ty = _mm_add_pd(_mm_add_pd(_mm_mul_pd(c, _mm_loadu_pd(e.top_y + x)),
                                                     _mm_mul_pd(d, _mm_loadu_pd(e.bottom_y + x))),
                                          half);
            const __m128d inside = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(tx, zero), _mm_cmplt_pd(tx, width)),
                                              _mm_and_pd(_mm_cmpge_pd(ty, zero), _mm_cmplt_pd(ty, height)));
            // sy * sw + sx in the two low lanes.
            const __m128i sx = _mm_cvttpd_epi32(tx);
            const __m128i sy = _mm_shuffle_epi32(_mm_cvttpd_epi32(ty), _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i product = _mm_shuffle_epi32(_mm_mul_epu32(sy, row_length), _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i keep = _mm_shuffle_epi32(_mm_castpd_si128(inside), _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i offset = _mm_add_epi32(product, sx);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x),
                             _mm_or_si128(_mm_and_si128(keep, offset), _mm_andnot_si128(keep, none)));
        }
    }
#else
    (void)form;
#endif
    for (; x < hi; ++x) out[x] = exact_offset(e, x, wc, wd, sw, sh);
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
constexpr double kUnit = 65536;
// Cells whose corners all lie within this many pixels of the origin, so that
// the fixed-point values of a cell's columns and of up to seven columns past
// them fit in 32 bits, and the cell's whole parts in 16.
constexpr double kFixedLimit = 4096;
constexpr long kFixedMinStep = 4, kFixedMaxStep = 1024;

// What a cell contributes to every row of its band, in units of 2^-16: the
// left corners, and the steps per column along the top and bottom edges.
struct Cell {
    bool fixed;
    double top[2], bottom[2], top_step[2], bottom_step[2]; // x, y
};

Cell cell_of(const rpj_node& a, const rpj_node& b, const rpj_node& c, const rpj_node& d, long step) {
    Cell cell{};
    cell.fixed = step >= kFixedMinStep && step <= kFixedMaxStep;
    for (const rpj_node* n : {&a, &b, &c, &d}) {
        if (!(std::fabs(n->x) <= kFixedLimit && std::fabs(n->y) <= kFixedLimit))
            cell.fixed = false; // also NaN
    }
    const double per_column = kUnit / static_cast<double>(step);
    cell.top[0] = a.x * kUnit;
    cell.top[1] = a.y * kUnit;
    cell.bottom[0] = c.x * kUnit;
    cell.bottom[1] = c.y * kUnit;
    cell.top_step[0] = (b.x - a.x) * per_column;
    cell.top_step[1] = (b.y - a.y) * per_column;
    cell.bottom_step[0] = (d.x - c.x) * per_column;
    cell.bottom_step[1] = (d.y - c.y) * per_column;
    return cell;
}

// Copies the source pixels of the columns [lo, hi) of one row from their
// offsets.
void copy_row(std::uint32_t* row, const std::uint32_t* src, const std::int32_t* offsets, long lo, long hi,
              long ox) {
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

#if defined(__SSE2__)
// Columns x to x + n - 1 one by one from their fixed-point offsets, where
// the picture's pixel lies beyond a fraction's margin, and from the doubles
// where it does not: offset holds the offsets (any value where outside is
// set), unsure the columns to work out in doubles.
void one_by_one(const RowJob& job, long x, long n, const std::int32_t* offset, const bool* outside,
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

FixedRules fixed_rules(const RowJob& job) {
    return {((job.sw - 1) << 16) | (job.sh - 1), (1 << 16) | job.sw, static_cast<short>(job.step + 2),
            static_cast<short>(65536 - 2 * (job.step + 2))};
}

// Inside one cell the value at column k of a row is, in exact arithmetic,
// P + k * Q (in units of 2^-16, half a pixel added for the rounding). The
// first column of [lo, hi) and the step per column, x then y.
struct Line {
    double p[2], q[2];
};

Line line_of(const RowJob& job, const Cell& cell, long first, long lo) {
    Line l{};
    for (int i = 0; i < 2; ++i) {
        l.q[i] = job.wc * cell.top_step[i] + job.wd * cell.bottom_step[i];
        l.p[i] = (job.wc * cell.top[i] + job.wd * cell.bottom[i]) +
                 (l.q[i] * static_cast<double>(lo - first) + kUnit / 2);
    }
    return l;
}

// The columns [lo, hi) of one row of a fixed-point cell whose left corners
// are at column first, four at a time from lo; returns the first column
// not done (fewer than four remain). Four neighbouring source pixels, the
// common case, are moved at once, other columns one by one.
long copy_cell_row_sse2(const RowJob& job, const Cell& cell, long first, long lo, long hi) {
    if (hi - lo < 4) return lo;
    const Line l = line_of(job, cell, first, lo);
    const __m128d p = _mm_loadu_pd(l.p), q = _mm_loadu_pd(l.q);
    // Lanes j = 0..3: p + j * q, x in the low half of the pairs (x, y).
    const __m128i v01 = _mm_unpacklo_epi64(_mm_cvttpd_epi32(p), _mm_cvttpd_epi32(_mm_add_pd(p, q)));
    const __m128i v23 = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_add_pd(p, _mm_add_pd(q, q))),
                                           _mm_cvttpd_epi32(_mm_add_pd(p, _mm_mul_pd(q, _mm_set1_pd(3)))));
    __m128i vx = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(v01), _mm_castsi128_ps(v23), 0x88));
    __m128i vy = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(v01), _mm_castsi128_ps(v23), 0xDD));
    const __m128i q4 = _mm_cvttpd_epi32(_mm_mul_pd(q, _mm_set1_pd(4)));
    const __m128i step_x = _mm_shuffle_epi32(q4, 0), step_y = _mm_shuffle_epi32(q4, 0x55);
    const FixedRules r = fixed_rules(job);
    const __m128i last = _mm_set1_epi32(r.last), row_and_one = _mm_set1_epi32(r.row_and_one);
    const __m128i margin = _mm_set1_epi16(r.margin), sure_up_to = _mm_set1_epi16(r.sure_up_to);
    const __m128i ramp = _mm_setr_epi32(0, 1, 2, 3), zero = _mm_setzero_si128();
    long x = lo;
    for (; x + 4 <= hi; x += 4) {
        const __m128i whole =
            _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(vx, 16), 16), _mm_srli_epi32(vy, 16));
        const __m128i fraction =
            _mm_or_si128(_mm_slli_epi32(vx, 16), _mm_srli_epi32(_mm_slli_epi32(vy, 16), 16));
        const __m128i offset = _mm_madd_epi16(whole, row_and_one);
        const __m128i outside = _mm_subs_epu16(whole, last);
        const __m128i unsure = _mm_subs_epu16(_mm_sub_epi16(fraction, margin), sure_up_to);
        const int sure = _mm_movemask_epi8(_mm_cmpeq_epi16(unsure, zero));
        const int inside = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(outside, zero)));
        alignas(16) std::int32_t o[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(o), offset);
        std::uint32_t* to = job.row + x + job.ox;
        if (sure == 0xFFFF && inside == 15) {
            const int run =
                _mm_movemask_epi8(_mm_cmpeq_epi32(offset, _mm_add_epi32(_mm_set1_epi32(o[0]), ramp)));
            if (run == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(job.src + o[0])));
            } else {
                to[0] = job.src[o[0]];
                to[1] = job.src[o[1]];
                to[2] = job.src[o[2]];
                to[3] = job.src[o[3]];
            }
        } else if (sure != 0xFFFF || inside != 0) {
            // Groups wholly outside the picture are left alone.
            const int unsure_lanes = ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(unsure, zero)));
            bool out[4], doubt[4];
            for (int i = 0; i < 4; ++i) {
                out[i] = ((inside >> i) & 1) == 0;
                doubt[i] = ((unsure_lanes >> i) & 1) != 0;
            }
            one_by_one(job, x, 4, o, out, doubt);
        }
        vx = _mm_add_epi32(vx, step_x);
        vy = _mm_add_epi32(vy, step_y);
    }
    return x;
}

// The columns [lo, hi) of one row of a cell whose left corners are at
// column first: four at a time in fixed point where the cell allows it,
// the rest in doubles.
void copy_cell_of_row(const RowJob& job, const Cell& cell, long first, long lo, long hi) {
    const long x = cell.fixed ? copy_cell_row_sse2(job, cell, first, lo, hi) : lo;
    if (x < hi) {
        exact_offsets(Kernel::kSse2, job.offsets, *job.edges, job.wc, job.wd, job.sw, job.sh, x, hi);
        copy_row(job.row, job.src, job.offsets, x, hi, job.ox);
    }
}

// The fixed-point rules of FixedRules in every lane.
struct EightRules {
    __m256i last, row_and_one, margin, sure_up_to;
    int window_limit; // the last offset from which 16 pixels lie in the picture
    // Lane 7; the largest column and row differences of a window of 16 and
    // of 8 columns over two rows, as 16-bit halves; the lowest bit; all bits.
    __m256i seven, wide, narrow, one, all;
};

// Lane j of the 8 pixels from at: pixel dx_j, dx_j below 8.
__attribute__((target("avx2"))) inline __m256i eight_wide(const int* at, __m256i dx) {
    return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), dx);
}

// Lane j of the 16 pixels from at: pixel dx_j, dx_j below 16, high set
// where it is above 7.
__attribute__((target("avx2"))) inline __m256i sixteen_wide(const int* at, __m256i dx, __m256i high) {
    const __m256i low_half = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i high_half = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 8));
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low_half, dx),
                              _mm256_permutevar8x32_epi32(high_half, dx), high);
}

// The group of eight columns from x whose fixed-point values are vx and vy:
// of its n columns, the lanes of valid alone (every lane when all is set).
// A whole group whose pixels lie in one or two neighbouring rows of the
// picture, within 16 columns, is read by loads and permutes, other whole
// groups by one gather: gathers cost several times as much on some
// processors. A partial group is moved pixel by pixel, and lanes outside
// the picture keep the destination's pixel.
__attribute__((target("avx2"))) inline void eight_columns(const RowJob& job, const EightRules& rules, long x,
                                                          long n, __m256i vx, __m256i vy, __m256i valid,
                                                          bool all) {
    const __m256i zero = _mm256_setzero_si256();
    const auto* from = reinterpret_cast<const int*>(job.src);
    const __m256i whole = _mm256_blend_epi16(vx, _mm256_srli_epi32(vy, 16), 0x55);
    const __m256i fraction = _mm256_blend_epi16(_mm256_slli_epi32(vx, 16), vy, 0x55);
    const __m256i offset = _mm256_madd_epi16(whole, rules.row_and_one);
    __m256i inside = _mm256_cmpeq_epi32(_mm256_subs_epu16(whole, rules.last), zero);
    __m256i unsure = _mm256_subs_epu16(_mm256_sub_epi16(fraction, rules.margin), rules.sure_up_to);
    if (!all) {
        inside = _mm256_and_si256(inside, valid);
        unsure = _mm256_and_si256(unsure, valid);
    }
    std::uint32_t* to = job.row + x + job.ox;
    const int in = _mm256_movemask_ps(_mm256_castsi256_ps(inside));
    alignas(32) std::int32_t o[8];
    if (!_mm256_testz_si256(unsure, unsure)) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(o), offset);
        const int doubt = ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(unsure, zero)));
        bool out[8], doubtful[8];
        for (int i = 0; i < 8; ++i) {
            out[i] = ((in >> i) & 1) == 0;
            doubtful[i] = ((doubt >> i) & 1) != 0;
        }
        one_by_one(job, x, n, o, out, doubtful);
        return;
    }
    if (in == 0) return; // groups wholly outside the picture are left alone
    if (all && in == 0xFF) {
        // The corner of the window from the first and the last lane, which
        // hold the extremes where the columns step linearly; every lane is
        // checked to lie in it, column and row in their 16-bit halves.
        const __m256i corner = _mm256_min_epu16(_mm256_permutevar8x32_epi32(whole, zero),
                                                _mm256_permutevar8x32_epi32(whole, rules.seven));
        const __m256i d = _mm256_sub_epi16(whole, corner);
        const int base = _mm256_cvtsi256_si32(_mm256_madd_epi16(corner, rules.row_and_one));
        // The rows below are asked for ahead: the next rows of the block
        // read them where the picture's rows run with the block's.
        _mm_prefetch(reinterpret_cast<const char*>(from + base + 2 * job.sw), _MM_HINT_T0);
        if (_mm256_testz_si256(_mm256_subs_epu16(d, rules.wide), rules.all) &&
            base + job.sw <= rules.window_limit) {
            const __m256i dx = _mm256_srli_epi32(d, 16);
            const __m256i lower = _mm256_cmpeq_epi32(_mm256_and_si256(d, rules.one), rules.one);
            __m256i pixels;
            if (_mm256_testz_si256(_mm256_subs_epu16(d, rules.narrow), rules.all)) {
                pixels = eight_wide(from + base, dx);
                if (!_mm256_testz_si256(lower, lower))
                    pixels = _mm256_blendv_epi8(pixels, eight_wide(from + base + job.sw, dx), lower);
            } else {
                const __m256i high = _mm256_cmpgt_epi32(dx, rules.seven);
                pixels = sixteen_wide(from + base, dx, high);
                if (!_mm256_testz_si256(lower, lower))
                    pixels = _mm256_blendv_epi8(pixels, sixteen_wide(from + base + job.sw, dx, high), lower);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), pixels);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_i32gather_epi32(from, offset, 4));
        }
        return;
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(o), offset);
    for (long i = 0; i < n; ++i) {
        if ((in >> i) & 1) to[i] = job.src[o[i]];
    }
}

// One row eight columns at a time. First the fixed-point values of every
// column, cell by cell: column k of a cell row starting at column lo holds
// T(P) + k * T(Q), T the truncation of the cell row's P and Q (at lo); each
// truncation is off by less than one unit, so column k is off by less than
// k + 1 <= step units, within the margin. Then the groups of eight columns
// across the cells, the last one masked to the row. A row with a cell that
// is not in fixed point goes cell by cell through copy_cell_of_row.
__attribute__((target("avx2"))) void copy_row_avx2(const RowJob& job, const Cell* cells, long lo, long hi) {
    const FixedRules r = fixed_rules(job);
    const EightRules rules{_mm256_set1_epi32(r.last),
                           _mm256_set1_epi32(r.row_and_one),
                           _mm256_set1_epi16(r.margin),
                           _mm256_set1_epi16(r.sure_up_to),
                           job.sw * job.sh - 16,
                           _mm256_set1_epi32(7),
                           _mm256_set1_epi32(15 << 16 | 1),
                           _mm256_set1_epi32(7 << 16 | 1),
                           _mm256_set1_epi32(1),
                           _mm256_set1_epi32(-1)};
    const __m256i zero = _mm256_setzero_si256(), ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128d c = _mm_set1_pd(job.wc), d = _mm_set1_pd(job.wd), half = _mm_set1_pd(kUnit / 2);
    const long step = job.step;
    for (long h = lo / step; h * step < hi; ++h) {
        const Cell& cell = cells[h];
        const long first = h * step;
        if (!cell.fixed) {
            for (long k = lo / step; k * step < hi; ++k)
                copy_cell_of_row(job, cells[k], k * step, std::max(lo, k * step),
                                 std::min(hi, (k + 1) * step));
            return;
        }
        const long cell_lo = std::max(lo, first), cell_hi = std::min(hi, first + step);
        const __m128d q = _mm_add_pd(_mm_mul_pd(c, _mm_loadu_pd(cell.top_step)),
                                     _mm_mul_pd(d, _mm_loadu_pd(cell.bottom_step)));
        const __m128d p = _mm_add_pd(
            _mm_add_pd(_mm_mul_pd(c, _mm_loadu_pd(cell.top)), _mm_mul_pd(d, _mm_loadu_pd(cell.bottom))),
            _mm_add_pd(_mm_mul_pd(q, _mm_set1_pd(static_cast<double>(cell_lo - first))), half));
        // T(P) and T(Q) of x in the lowest lane, of y in the next.
        const __m128i tp = _mm_cvttpd_epi32(p), tq = _mm_cvttpd_epi32(q);
        const __m256i qx = _mm256_broadcastd_epi32(tq), qy = _mm256_broadcastd_epi32(_mm_srli_si128(tq, 4));
        __m256i vx = _mm256_add_epi32(_mm256_broadcastd_epi32(tp), _mm256_mullo_epi32(ramp, qx));
        __m256i vy =
            _mm256_add_epi32(_mm256_broadcastd_epi32(_mm_srli_si128(tp, 4)), _mm256_mullo_epi32(ramp, qy));
        const __m256i step_x = _mm256_slli_epi32(qx, 3), step_y = _mm256_slli_epi32(qy, 3);
        // Up to seven values past the cell row: the next cell's overwrite
        // them, the room after the row's last takes them.
        for (long x = cell_lo; x < cell_hi; x += 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(job.fixed_x + x), vx);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(job.fixed_y + x), vy);
            vx = _mm256_add_epi32(vx, step_x);
            vy = _mm256_add_epi32(vy, step_y);
        }
    }
    long x = lo;
    for (; x + 8 <= hi; x += 8) {
        eight_columns(job, rules, x, 8, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(job.fixed_x + x)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(job.fixed_y + x)), zero, true);
    }
    if (x < hi) {
        const long n = hi - x;
        const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), ramp);
        eight_columns(job, rules, x, n, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(job.fixed_x + x)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(job.fixed_y + x)), valid, false);
    }
}

#endif

// Copies the columns [lo, hi) of a row whose band has these cells: eight
// at a time in the AVX2 form, cell by cell in the SSE2 one, a column at a
// time in doubles in the plain one.
void copy_row_of_cells(Kernel form, const RowJob& job, const Cell* cells, long lo, long hi) {
#if defined(__SSE2__)
    if (form == Kernel::kAvx2) {
        copy_row_avx2(job, cells, lo, hi);
        return;
    }
    if (form == Kernel::kSse2) {
        const long step = job.step;
        for (long h = lo / step; h * step < hi; ++h)
            copy_cell_of_row(job, cells[h], h * step, std::max(lo, h * step), std::min(hi, (h + 1) * step));
        return;
    }
#endif
    (void)cells;
    exact_offsets(Kernel::kPlain, job.offsets, *job.edges, job.wc, job.wd, job.sw, job.sh, lo, hi);
    copy_row(job.row, job.src, job.offsets, lo, hi, job.ox);
}

} // namespace

extern "C" message_code ReprojectTable(const mpj_projection8* src_projection, const mpj_region8* src_region,
                                       const mpj_projection8* dst_projection, const mpj_region8* dst_region,
                                       rpj_table* table) noexcept {
    rpj_node* nodes = nodes_of(table);
    for (int i = 0; i < table->columns; ++i) {
        for (int j = 0; j < table->rows; ++j) {
            const XYPoint8 dst{static_cast<double>(i) * table->step, static_cast<double>(j) * table->step};
            latlon8 earth{};
            message_code status = mpj_pixel_to_earth(dst_projection, dst_region, &dst, &earth);
            if (status != MESSAGE_SUCCESS) return status;
            XYPoint8 src{};
            status = mpj_earth_to_pixel(src_projection, src_region, &earth, &src, nullptr);
            if (status != MESSAGE_SUCCESS) return status;
            rpj_node& n = nodes[static_cast<std::ptrdiff_t>(j) * table->columns + i];
            n.x = src.x;
            n.y = src.y;
        }
    }
    bool overlap = false;
    const std::ptrdiff_t count =
        table->columns > 0 && table->rows > 0 ? static_cast<std::ptrdiff_t>(table->columns) * table->rows : 0;
    for (std::ptrdiff_t k = 0; k < count && !overlap; ++k) {
        overlap = nodes[k].x >= 0 && nodes[k].x <= src_region->pixels_x && nodes[k].y >= 0 &&
                  nodes[k].y <= src_region->pixels_y;
    }
    table->overlap = overlap ? 1 : 0;
    return MESSAGE_SUCCESS;
}

namespace zarn::drawsubs::detail {

Kernel best_copy_kernel() noexcept {
    static const Kernel best = why_not(Kernel::kAvx2) == nullptr   ? Kernel::kAvx2
                               : why_not(Kernel::kSse2) == nullptr ? Kernel::kSse2
                                                                   : Kernel::kPlain;
    return best;
}

void reproject_copy(Kernel form, unsigned src_unit, unsigned dst_unit, const double* origin,
                    const rpj_table* table) noexcept {
    const int su = static_cast<int>(src_unit), du = static_cast<int>(dst_unit);
    const std::uint32_t* src = VscreenGetDataPointer(su, 0, 0);
    std::uint32_t* dst = VscreenGetDataPointer(du, 0, 0);
    if (src == nullptr || dst == nullptr || table->step <= 0) return;
    int sw = 0, sh = 0, dw = 0, dh = 0;
    vscreen_get_size(su, &sw, &sh);
    vscreen_get_size(du, &dw, &dh);
    const long step = table->step;
    // The columns of the block that the cells cover.
    const long span = table->columns >= 2 ? std::min<long>(table->width, (table->columns - 1L) * step) : 0;
    // The step weights, then for one band of cells the top and bottom
    // interpolants of every column and the cells, so that the rows are
    // written in order, and the source offsets of one row.
    const std::size_t columns = static_cast<std::size_t>(std::max(span, 0L));
    const std::size_t cells_across =
        (columns + static_cast<std::size_t>(step) - 1) / static_cast<std::size_t>(step);
    const std::size_t bytes = (static_cast<std::size_t>(step) * 2 + columns * 4) * sizeof(double) +
                              cells_across * sizeof(Cell) + (3 * columns + 19) * sizeof(std::int32_t);
    if (bytes > UINT32_MAX) {
        qor_signal(errno_to_message(ENOMEM));
        return;
    }
    double* weights = nullptr;
    message_code status = qor_malloc(static_cast<std::uint32_t>(bytes), reinterpret_cast<void**>(&weights));
    if (status != MESSAGE_SUCCESS) {
        qor_signal(status);
        return;
    }
    const Edges edges{weights + 2 * step, weights + 2 * step + columns, weights + 2 * step + 2 * columns,
                      weights + 2 * step + 3 * columns};
    auto* cells = reinterpret_cast<Cell*>(weights + 2 * step + 4 * columns);
    auto* offsets = reinterpret_cast<std::int32_t*>(cells + cells_across);
    std::int32_t* fixed_x = offsets + columns + 3;
    std::int32_t* fixed_y = fixed_x + columns + 8;
    for (long k = 0; k < step; ++k) {
        weights[2 * k] = 1.0 - static_cast<double>(k) / static_cast<double>(step);
        weights[2 * k + 1] = static_cast<double>(k) / static_cast<double>(step);
    }
    const long ox = round_pixel(origin[0]), oy = round_pixel(origin[1]);
    // Only columns of the destination screen are written.
    const long x_lo = std::clamp(-ox, 0L, std::max(span, 0L));
    const long x_hi = std::clamp(static_cast<long>(dw) - ox, x_lo, std::max(span, 0L));
    const rpj_node* nodes = nodes_of(table);
    const auto node = [&](long i, long j) -> const rpj_node& { return nodes[j * table->columns + i]; };
    for (long m = 0; m + 1 < table->rows; ++m) {
        for (long h = 0; h + 1 < table->columns; ++h) {
            const rpj_node &a = node(h, m), &b = node(h + 1, m), &c = node(h, m + 1), &d = node(h + 1, m + 1);
            if (h * step < span) cells[h] = cell_of(a, b, c, d, step);
            for (long k = 0; k < step && h * step + k < span; ++k) {
                const double wa = weights[2 * k], wb = weights[2 * k + 1];
                const long x = h * step + k;
                edges.top_x[x] = wa * a.x + wb * b.x;
                edges.top_y[x] = wa * a.y + wb * b.y;
                edges.bottom_x[x] = wa * c.x + wb * d.x;
                edges.bottom_y[x] = wa * c.y + wb * d.y;
            }
        }
        for (long l = 0; l < step && m * step + l < table->height; ++l) {
            const long dy = m * step + l + oy;
            if (dy < 0 || dy >= dh) continue;
            const RowJob job{dst + dy * dw,      ox,   src,     sw,      sh,     &edges, weights[2 * l],
                             weights[2 * l + 1], step, offsets, fixed_x, fixed_y};
            copy_row_of_cells(form, job, cells, x_lo, x_hi);
        }
    }
    status = qor_free(weights);
    if (status != MESSAGE_SUCCESS) qor_signal(status);
}

} // namespace zarn::drawsubs::detail

extern "C" void ReprojectVscreenCopy(unsigned src_unit, unsigned dst_unit, const double* origin,
                                     const rpj_table* table) noexcept {
    zarn::drawsubs::detail::reproject_copy(zarn::drawsubs::detail::best_copy_kernel(), src_unit, dst_unit,
                                           origin, table);
}

extern "C" message_code ReprojectVscreen(unsigned src_unit, const mpj_projection8* src_projection,
                                         const mpj_region8* src_region, unsigned dst_unit,
                                         const mpj_projection8* dst_projection, const mpj_region8* dst_region,
                                         const double* origin) noexcept {
    const int w = round_pixel(dst_region->pixels_x), h = round_pixel(dst_region->pixels_y);
    const int columns = w / 20 + 2, rows = h / 20 + 2;
    if (columns <= 0 || rows <= 0) return MESSAGE_SUCCESS; // a negative block has no pixels
    const std::size_t bytes = offsetof(rpj_table, nodes) + static_cast<std::size_t>(columns) *
                                                               static_cast<std::size_t>(rows) *
                                                               sizeof(rpj_node);
    if (bytes > UINT32_MAX) return errno_to_message(ENOMEM);
    rpj_table* table = nullptr;
    const message_code status =
        qor_malloc(static_cast<std::uint32_t>(bytes), reinterpret_cast<void**>(&table));
    if (status != MESSAGE_SUCCESS) return status;
    table->columns = columns;
    table->rows = rows;
    table->width = w;
    table->height = h;
    table->step = 20;
    table->overlap = 0;
    const message_code built = ReprojectTable(src_projection, src_region, dst_projection, dst_region, table);
    if (built == MESSAGE_SUCCESS) ReprojectVscreenCopy(src_unit, dst_unit, origin, table);
    qor_free(table);
    return built;
}
