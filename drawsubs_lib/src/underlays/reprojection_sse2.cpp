// The SSE2 form of the copy of ReprojectVscreenCopy (SSE2 is part of every
// x86-64 processor): the exact offsets two columns at a time, the cells in
// fixed point four columns at a time.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <algorithm>
#include <cstdint>

#include <emmintrin.h>

#include "reprojection_kernels.hpp"

namespace zarn::drawsubs::detail::underlay {

void exact_offsets_sse2(std::int32_t* out, const Edges& e, double wc, double wd, int sw, int sh, long lo,
                        long hi) {
    long x = lo;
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
    exact_offsets(out, e, wc, wd, sw, sh, x, hi);
}

namespace {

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
        exact_offsets_sse2(job.offsets, *job.edges, job.wc, job.wd, job.sw, job.sh, x, hi);
        copy_row(job.row, job.src, job.offsets, x, hi, job.ox);
    }
}

} // namespace

void copy_cells_sse2(const RowJob& job, const Cell* cells, long lo, long hi) {
    const long step = job.step;
    for (long h = lo / step; h * step < hi; ++h)
        copy_cell_of_row(job, cells[h], h * step, std::max(lo, h * step), std::min(hi, (h + 1) * step));
}

} // namespace zarn::drawsubs::detail::underlay

#endif // ZARN_X86_KERNELS
