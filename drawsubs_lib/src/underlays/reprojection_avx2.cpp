// The AVX2 form of the copy of ReprojectVscreenCopy: rows eight columns at a
// time in fixed point, the source pixels read by loads and permutes or by
// gathers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <algorithm>
#include <cstdint>

#include <immintrin.h>

#include "reprojection_kernels.hpp"

namespace zarn::drawsubs::detail::underlay {

namespace {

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

} // namespace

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
            copy_cells_sse2(job, cells, lo, hi);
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

} // namespace zarn::drawsubs::detail::underlay

#endif // ZARN_X86_KERNELS
