// Underlay reprojection: every pixel of a destination block mapped back to
// a pixel of the picture, the projections evaluated only on a grid of nodes
// 20 pixels apart and the pixels between them interpolated.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "detail/drawing.hpp"
#include "drawsubs.h"
#include "qor_files.h"
#include "vscreen.h"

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

// exact_offset for the columns [lo, hi) of a row.
void exact_offsets(std::int32_t* out, const Edges& e, double wc, double wd, int sw, int sh, long lo,
                   long hi) {
    long x = lo;
#if defined(__SSE2__)
    // Two columns at a time, the same operations per lane.
    const __m128d c = _mm_set1_pd(wc), d = _mm_set1_pd(wd), half = _mm_set1_pd(0.5);
    const __m128d zero = _mm_setzero_pd(), width = _mm_set1_pd(sw), height = _mm_set1_pd(sh);
    const __m128i row_length = _mm_set1_epi32(sw), none = _mm_set1_epi32(-1);
    for (; x + 2 <= hi; x += 2) {
        const __m128d tx = _mm_add_pd(
            _mm_add_pd(_mm_mul_pd(c, _mm_loadu_pd(e.top_x + x)), _mm_mul_pd(d, _mm_loadu_pd(e.bottom_x + x))),
            half);
        const __m128d ty = _mm_add_pd(
            _mm_add_pd(_mm_mul_pd(c, _mm_loadu_pd(e.top_y + x)), _mm_mul_pd(d, _mm_loadu_pd(e.bottom_y + x))),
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
#endif
    for (; x < hi; ++x) out[x] = exact_offset(e, x, wc, wd, sw, sh);
}

// Inside one cell the value at column k of a row is, in exact arithmetic,
// P + k * Q, and that is stepped in 16.16 fixed point four columns at a
// time. Each lane starts at the truncated value of its first column and
// moves by the truncated 4Q, so after g steps it is off by less than g + 1
// units of 2^-16; the doubles are off by far less than one unit. Where the
// fraction of the fixed-point value is at least step + 2 units from a whole
// number, both therefore round to the same pixel; the other columns take
// exact_offset.
constexpr double kUnit = 65536;
// Cells whose corners all lie within this many pixels of the origin, so that
// the fixed-point values of up to step + 3 columns fit in 32 bits and their
// whole parts in 16.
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

#if defined(__SSE2__)
// Copies the columns [lo, hi) of one row of a fixed-point cell whose left
// corners are at column first, four at a time. Four neighbouring source
// pixels, the common case, are moved at once, other columns one by one;
// spare holds four offsets.
void copy_cell_row(std::uint32_t* row, long ox, const std::uint32_t* src, const Cell& cell, long first,
                   long step, double wc, double wd, const Edges& e, int sw, int sh, long lo, long hi,
                   std::int32_t* spare) {
    // P + k * Q of the first column, and Q, for x and y at once.
    const __m128d c = _mm_set1_pd(wc), d = _mm_set1_pd(wd);
    const __m128d q =
        _mm_add_pd(_mm_mul_pd(c, _mm_loadu_pd(cell.top_step)), _mm_mul_pd(d, _mm_loadu_pd(cell.bottom_step)));
    const __m128d p = _mm_add_pd(
        _mm_add_pd(_mm_mul_pd(c, _mm_loadu_pd(cell.top)), _mm_mul_pd(d, _mm_loadu_pd(cell.bottom))),
        _mm_add_pd(_mm_mul_pd(q, _mm_set1_pd(static_cast<double>(lo - first))), _mm_set1_pd(kUnit / 2)));
    // Lanes j = 0..3: p + j * q, x in the low half of the pairs (x, y).
    const __m128i v01 = _mm_unpacklo_epi64(_mm_cvttpd_epi32(p), _mm_cvttpd_epi32(_mm_add_pd(p, q)));
    const __m128i v23 = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_add_pd(p, _mm_add_pd(q, q))),
                                           _mm_cvttpd_epi32(_mm_add_pd(p, _mm_mul_pd(q, _mm_set1_pd(3)))));
    __m128i vx = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(v01), _mm_castsi128_ps(v23), 0x88));
    __m128i vy = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(v01), _mm_castsi128_ps(v23), 0xDD));
    const __m128i q4 = _mm_cvttpd_epi32(_mm_mul_pd(q, _mm_set1_pd(4)));
    const __m128i step_x = _mm_shuffle_epi32(q4, 0), step_y = _mm_shuffle_epi32(q4, 0x55);
    // Pairs of 16-bit halves per column: (sy, sx) whole parts, (fy, fx)
    // fractions. A whole part is outside where, taken unsigned, it exceeds
    // the last row or column; a fraction f is unsure where f - margin,
    // wrapped to 16 bits, exceeds 2^16 - 2 * margin.
    const __m128i last = _mm_set1_epi32(((sw - 1) << 16) | (sh - 1));
    const __m128i margin = _mm_set1_epi16(static_cast<short>(step + 2));
    const __m128i sure_up_to = _mm_set1_epi16(static_cast<short>(65536 - 2 * (step + 2)));
    const __m128i ramp = _mm_setr_epi32(0, 1, 2, 3);
    // sy * sw + sx; screens are at most 5000 pixels wide and high.
    const __m128i row_and_one = _mm_set1_epi32((1 << 16) | sw);
    struct Group {
        __m128i offset, outside, unsure;
    };
    const auto group = [&] {
        const __m128i whole =
            _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(vx, 16), 16), _mm_srli_epi32(vy, 16));
        const __m128i fraction =
            _mm_or_si128(_mm_slli_epi32(vx, 16), _mm_srli_epi32(_mm_slli_epi32(vy, 16), 16));
        return Group{_mm_madd_epi16(whole, row_and_one), _mm_subs_epu16(whole, last),
                     _mm_subs_epu16(_mm_sub_epi16(fraction, margin), sure_up_to)};
    };
    // Columns x to x + n - 1 one by one, unsure ones in doubles.
    const auto one_by_one = [&](const Group& g, long x, long n) {
        const __m128i none = _mm_set1_epi32(-1), inside = _mm_cmpeq_epi32(g.outside, _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(spare),
                         _mm_or_si128(g.offset, _mm_andnot_si128(inside, none)));
        const int unsure = ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(g.unsure, _mm_setzero_si128())));
        for (long i = 0; i < n; ++i) {
            if ((unsure >> i) & 1) spare[i] = exact_offset(e, x + i, wc, wd, sw, sh);
        }
        for (long i = 0; i < n; ++i) {
            if (spare[i] >= 0) row[x + i + ox] = src[spare[i]];
        }
    };
    long x = lo;
    for (; x + 4 <= hi; x += 4) {
        const Group g = group();
        const __m128i zero = _mm_setzero_si128();
        const int sure = _mm_movemask_epi8(_mm_cmpeq_epi16(g.unsure, zero));
        const int inside = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(g.outside, zero)));
        if (sure == 0xFFFF && inside == 15) {
            const std::int32_t first_offset = _mm_cvtsi128_si32(g.offset);
            const int run = _mm_movemask_epi8(
                _mm_cmpeq_epi32(g.offset, _mm_add_epi32(_mm_shuffle_epi32(g.offset, 0), ramp)));
            if (run == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + ox),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + first_offset)));
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(spare), g.offset);
                row[x + ox] = src[first_offset];
                row[x + 1 + ox] = src[spare[1]];
                row[x + 2 + ox] = src[spare[2]];
                row[x + 3 + ox] = src[spare[3]];
            }
        } else if (sure != 0xFFFF || inside != 0) {
            // Groups wholly outside the picture are left alone.
            one_by_one(g, x, 4);
        }
        vx = _mm_add_epi32(vx, step_x);
        vy = _mm_add_epi32(vy, step_y);
    }
    if (x < hi) one_by_one(group(), x, hi - x);
}
#endif

// Copies the columns [lo, hi) of a row whose band has these cells, cell by
// cell; offsets has room for the row.
void copy_row_of_cells(std::uint32_t* row, long ox, const std::uint32_t* src, std::int32_t* offsets,
                       const Cell* cells, long step, const Edges& e, double wc, double wd, int sw, int sh,
                       long lo, long hi) {
#if defined(__SSE2__)
    for (long h = lo / step; h * step < hi; ++h) {
        const Cell& cell = cells[h];
        const long cell_lo = std::max(lo, h * step), cell_hi = std::min(hi, (h + 1) * step);
        if (cell.fixed) {
            copy_cell_row(row, ox, src, cell, h * step, step, wc, wd, e, sw, sh, cell_lo, cell_hi, offsets);
        } else {
            exact_offsets(offsets, e, wc, wd, sw, sh, cell_lo, cell_hi);
            copy_row(row, src, offsets, cell_lo, cell_hi, ox);
        }
    }
#else
    (void)cells;
    (void)step;
    exact_offsets(offsets, e, wc, wd, sw, sh, lo, hi);
    copy_row(row, src, offsets, lo, hi, ox);
#endif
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

extern "C" void ReprojectVscreenCopy(unsigned src_unit, unsigned dst_unit, const double* origin,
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
                              cells_across * sizeof(Cell) + (columns + 3) * sizeof(std::int32_t);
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
            const double wc = weights[2 * l], wd = weights[2 * l + 1];
            copy_row_of_cells(dst + dy * dw, ox, src, offsets, cells, step, edges, wc, wd, sw, sh, x_lo,
                              x_hi);
        }
    }
    status = qor_free(weights);
    if (status != MESSAGE_SUCCESS) qor_signal(status);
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
