// The stages of the transform core (fft_core.cpp) four butterflies at once
// with AVX, from 32 points on: the lanes, products and sums are those of
// the SSE stages (no fused multiply-add), so both give the same bits.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/cpu_features.hpp"

#if ZARN_X86_KERNELS
#include <cstdint>

#include <immintrin.h>

#include "detail/fft_core.hpp"
#include "fft_core_kernels.hpp"

namespace zarn::radmath::detail::fft {

#define ZARN_AVX __attribute__((target("avx")))

namespace {

const FftWorkspace& ws = g_fft_workspace;

// Twiddles of four lanes, sign applied: c0 c0 c1 c1 | c2 c2 c3 c3 and
// -s0 s0 -s1 s1 | -s2 s2 -s3 s3.
struct QuadTwiddles {
    __m256 c, s;
};

ZARN_AVX inline __m256 lane_signs(float sign) noexcept {
    return _mm256_setr_ps(-sign, sign, -sign, sign, -sign, sign, -sign, sign);
}

ZARN_AVX inline QuadTwiddles quad_twiddles(long t, float sign) noexcept {
    const float* sine = ws.sine;
    const float* cosine = ws.sine + ws.size / 4;
    return {_mm256_set1_ps(cosine[t]), _mm256_mul_ps(_mm256_set1_ps(sine[t]), lane_signs(sign))};
}

// Lanes t0, t0 + dt, t0 + 2dt, t0 + 3dt; consecutive and every second
// entry straight from the table.
ZARN_AVX inline __m256 table_lanes(const float* table, long t0, long dt) noexcept {
    if (dt == 1) {
        const __m128 x = _mm_loadu_ps(table + t0);
        return _mm256_permutevar_ps(_mm256_set_m128(x, x), _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
    }
    if (dt == 2) return _mm256_moveldup_ps(_mm256_loadu_ps(table + t0));
    const float a = table[t0], b = table[t0 + dt], c = table[t0 + 2 * dt], d = table[t0 + 3 * dt];
    return _mm256_setr_ps(a, a, b, b, c, c, d, d);
}

ZARN_AVX inline QuadTwiddles quad_twiddles(const float* sine, const float* cosine, long t0, long dt,
                                           float sign) noexcept {
    return {table_lanes(cosine, t0, dt), _mm256_mul_ps(table_lanes(sine, t0, dt), lane_signs(sign))};
}

ZARN_AVX inline __m256 rotate(__m256 v, const QuadTwiddles& w) noexcept {
    const __m256 swapped = _mm256_permute_ps(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm256_add_ps(_mm256_mul_ps(v, w.c), _mm256_mul_ps(swapped, w.s));
}

// Two complex values at lo and two at hi.
ZARN_AVX inline __m256 load_halves(const float* lo, const float* hi) noexcept {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

// The complex values a, a + 1 of one pair of 64-bit lanes and b, b + 1 of the
// other: (u, v) pairs of two butterflies each into u and v of four.
ZARN_AVX inline __m256 low_halves(__m256 a, __m256 b) noexcept {
    return _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
}
ZARN_AVX inline __m256 high_halves(__m256 a, __m256 b) noexcept {
    return _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
}

// Butterflies m .. m + 3 of one stage (butterfly_pair twice).
ZARN_AVX inline void butterfly_quad(const float* src, float* dst, float* dst_hi, long m,
                                    const QuadTwiddles& w) noexcept {
    const float* in = src + 4 * m;
    const __m256 a = load_halves(in, in + 8);      // butterflies m, m + 2
    const __m256 b = load_halves(in + 4, in + 12); // m + 1, m + 3
    const __m256 u = low_halves(a, b);
    const __m256 v = rotate(high_halves(a, b), w);
    _mm256_storeu_ps(dst + 2 * m, _mm256_add_ps(u, v));
    _mm256_storeu_ps(dst_hi + 2 * m, _mm256_sub_ps(u, v));
}

// fused_pair twice: butterflies 2p .. 2p + 7 of stage j and p .. p + 3,
// p + n/4 .. p + 3 + n/4 of stage j + 1.
ZARN_AVX inline void fused_quad(const float* src, float* dst, long p, long quarter, const QuadTwiddles& wj,
                                const QuadTwiddles& lo, const QuadTwiddles& hi) noexcept {
    const float* in = src + 8 * p;
    const __m256 a = load_halves(in, in + 16);      // butterflies 2p, 2p + 4
    const __m256 b = load_halves(in + 8, in + 24);  // 2p + 2, 2p + 6
    const __m256 c = load_halves(in + 4, in + 20);  // 2p + 1, 2p + 5
    const __m256 d = load_halves(in + 12, in + 28); // 2p + 3, 2p + 7
    const __m256 ua = low_halves(a, b), va = rotate(high_halves(a, b), wj);
    const __m256 ub = low_halves(c, d), vb = rotate(high_halves(c, d), wj);
    const __m256 a_plus = _mm256_add_ps(ua, va), a_minus = _mm256_sub_ps(ua, va);
    const __m256 b_plus = _mm256_add_ps(ub, vb), b_minus = _mm256_sub_ps(ub, vb);
    const __m256 w_lo = rotate(b_plus, lo);
    const __m256 w_hi = rotate(b_minus, hi);
    _mm256_storeu_ps(dst + 2 * p, _mm256_add_ps(a_plus, w_lo));
    _mm256_storeu_ps(dst + 2 * (p + 2 * quarter), _mm256_sub_ps(a_plus, w_lo));
    _mm256_storeu_ps(dst + 2 * (p + quarter), _mm256_add_ps(a_minus, w_hi));
    _mm256_storeu_ps(dst + 2 * (p + 3 * quarter), _mm256_sub_ps(a_minus, w_hi));
}

} // namespace

// stage_pair for n >= 32. Its shift is even (the pairs end with stage k), so
// the four lanes share all three twiddles (shift >= 2) or have four of each.
ZARN_AVX void stage_pair_avx(const float* src, float* dst, long n, int k, int j, bool forward) noexcept {
    const long quarter = n / 4;
    const float sign = forward ? -1.0f : 1.0f;
    const int shift = k - j - 1;
    const long step_j = ws.size >> j;
    const long step_j1 = ws.size >> (j + 1);
    const long group = 1L << shift;
    if (group >= 4) {
        for (long p0 = 0, q = 0; p0 < quarter; p0 += group, ++q) {
            const QuadTwiddles wj = quad_twiddles(q * step_j, sign);
            const QuadTwiddles lo = quad_twiddles(q * step_j1, sign);
            const QuadTwiddles hi = quad_twiddles(((p0 + quarter) >> shift) * step_j1, sign);
            for (long p = p0; p < p0 + group; p += 4) fused_quad(src, dst, p, quarter, wj, lo, hi);
        }
        return;
    }
    if (group == 2) return stage_pair(src, dst, n, k, j, forward);
    // The last pass: four twiddles of each kind a step, entries p * step_j1
    // on. A table larger than the transform is read at a step: its n/2
    // entries are copied together first, after the end of what dst holds
    // (a buffer of 2N + 2 floats, N >= 2n then), so every pass reads them
    // in a row.
    const float* sine = ws.sine;
    const float* cosine = ws.sine + ws.size / 4;
    long step = step_j1;
    if (step > 1) {
        float* near_cosine = dst + 2 * n + 2;
        float* near_sine = near_cosine + n / 2;
        for (long i = 0; i < n / 2; ++i) {
            near_cosine[i] = cosine[i * step];
            near_sine[i] = sine[i * step];
        }
        sine = near_sine;
        cosine = near_cosine;
        step = 1;
    }
    for (long p = 0; p < quarter; p += 4) {
        const QuadTwiddles wj =
            quad_twiddles(sine, cosine, 2 * p * step, 2 * step, sign); // m = 2p, 2p + 2, ...
        const QuadTwiddles lo = quad_twiddles(sine, cosine, p * step, step, sign);
        const QuadTwiddles hi = quad_twiddles(sine, cosine, (p + quarter) * step, step, sign);
        fused_quad(src, dst, p, quarter, wj, lo, hi);
    }
}

// stage for groups of at least four butterflies.
ZARN_AVX void stage_avx(const float* src, float* dst, long n, int shift, long tstep, bool forward) noexcept {
    const long half = n / 2;
    const long group = 1L << shift;
    if (group < 4) return stage(src, dst, n, shift, tstep, forward);
    const float sign = forward ? -1.0f : 1.0f;
    for (long m0 = 0, t = 0; m0 < half; m0 += group, t += tstep) {
        const QuadTwiddles w = quad_twiddles(t, sign);
        for (long m = m0; m < m0 + group; m += 4) butterfly_quad(src, dst, dst + n, m, w);
    }
}

namespace {

// first_two_stages for n >= 32, lanes m .. m + 3, whose inputs lie n/8 and
// n/16 apart.
template <bool Scaled>
ZARN_AVX void first_two_stages_quad(const float* re, long rs, const float* im, long is, int k, float c,
                                    bool forward, float* A) noexcept {
    const long n = 1L << k;
    const long quarter = n / 4;
    const long half = n / 2;
    const long eighth = n / 8;
    const long sixteenth = n / 16;
    const int shift = 32 - k;
    const float sign = forward ? -1.0f : 1.0f;
    float* hi = A + n;
    const QuadTwiddles w0 = quad_twiddles(0, sign);
    const QuadTwiddles w1 = quad_twiddles(ws.size / 4, sign);
    const __m256 cv = _mm256_set1_ps(c);
    for (long m = 0; m < quarter; m += 4) {
        const long f = static_cast<long>(reverse32(static_cast<std::uint32_t>(4 * m)) >> shift);
        __m256 x[4];
        for (int g = 0; g < 4; ++g) {
            const long f0 = f + (g == 0 ? 0 : g == 1 ? half : g == 2 ? quarter : 3 * quarter);
            const long f1 = f0 + eighth, f2 = f0 + sixteenth, f3 = f0 + sixteenth + eighth;
            x[g] = _mm256_setr_ps(re[f0 * rs], im[f0 * is], re[f1 * rs], im[f1 * is], re[f2 * rs],
                                  im[f2 * is], re[f3 * rs], im[f3 * is]);
        }
        __m256 p = _mm256_add_ps(x[0], x[1]), q = _mm256_sub_ps(x[0], x[1]);
        __m256 r = _mm256_add_ps(x[2], x[3]), t = _mm256_sub_ps(x[2], x[3]);
        if (Scaled) {
            p = _mm256_mul_ps(p, cv), q = _mm256_mul_ps(q, cv), r = _mm256_mul_ps(r, cv),
            t = _mm256_mul_ps(t, cv);
        }
        const __m256 w = rotate(r, w0);
        const __m256 v = rotate(t, w1);
        _mm256_storeu_ps(A + 2 * m, _mm256_add_ps(p, w));
        _mm256_storeu_ps(hi + 2 * m, _mm256_sub_ps(p, w));
        _mm256_storeu_ps(A + 2 * (m + quarter), _mm256_add_ps(q, v));
        _mm256_storeu_ps(hi + 2 * (m + quarter), _mm256_sub_ps(q, v));
    }
}

} // namespace

ZARN_AVX void first_two_stages_scaled_avx(const float* re, long rs, const float* im, long is, int k, float c,
                                          bool forward, float* A) noexcept {
    first_two_stages_quad<true>(re, rs, im, is, k, c, forward, A);
}

ZARN_AVX void first_two_stages_avx(const float* re, long rs, const float* im, long is, int k, float c,
                                   bool forward, float* A) noexcept {
    first_two_stages_quad<false>(re, rs, im, is, k, c, forward, A);
}

// Eight values a step: complex j .. j + 1 and j + 4 .. j + 5 in one
// register, j + 2 .. j + 3 and j + 6 .. j + 7 in the other.
ZARN_AVX long deinterleave_avx(const float* z, long n, float* re, float* im) noexcept {
    long j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256 a = load_halves(z + 2 * j, z + 2 * j + 8);
        const __m256 b = load_halves(z + 2 * j + 4, z + 2 * j + 12);
        _mm256_storeu_ps(re + j, _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm256_storeu_ps(im + j, _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    return j;
}

} // namespace zarn::radmath::detail::fft

#endif // ZARN_X86_KERNELS
