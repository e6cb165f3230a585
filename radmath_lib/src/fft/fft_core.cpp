// The transform core: a radix-2 constant-geometry (Pease) FFT in single
// precision. Its first stage reads the input in bit-reversed order and does
// the first butterflies; every later stage j reads the pairs (2m, 2m + 1) of
// one buffer and writes m and m + n/2 of the other, with the twiddle
// exp(+-2 pi i t/N), t = (m >> (k - j)) * N/2^j. The first two stages run in
// one pass, later stages two at a time, two butterflies at once with SSE or
// four with AVX from 32 points on (fft_core_avx.cpp; the kernel the caller
// chooses): the products and sums are those of the stages one by one, in
// fewer passes over the buffers, so every path gives the same bits.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <utility>

#include <immintrin.h>

#include "detail/fft_core.hpp"
#include "fft_core_kernels.hpp"
#include "zarn/common/cpu_features.hpp"

static_assert(zarn::common::kX86Kernels, "the FFT core is written for x86-64 (SSE)");

namespace zarn::radmath::detail {

using namespace fft;

namespace {

const FftWorkspace& ws = g_fft_workspace;

// Two butterflies m, m + 1 at once, twiddles (c0, s0) and (c1, s1) with the
// sign already applied: the same products and sums as butterfly().
inline void butterfly_pair(const float* src, float* dst, float* dst_hi, long m, __m128 c, __m128 s) noexcept {
    const __m128 a = _mm_loadu_ps(src + 4 * m);     // u0 v0
    const __m128 b = _mm_loadu_ps(src + 4 * m + 4); // u1 v1
    const __m128 u = _mm_movelh_ps(a, b);
    const __m128 v = _mm_movehl_ps(b, a);
    const __m128 swapped = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)); // (vi, vr) pairs
    const __m128 w = _mm_add_ps(_mm_mul_ps(v, c), _mm_mul_ps(swapped, s));
    _mm_storeu_ps(dst + 2 * m, _mm_add_ps(u, w));
    _mm_storeu_ps(dst_hi + 2 * m, _mm_sub_ps(u, w));
}

// Twiddles of two lanes, sign applied, laid out for butterfly_pair.
struct LaneTwiddles {
    __m128 c, s;
};

inline LaneTwiddles lane_twiddles(long t0, long t1, float sign) noexcept {
    const float* sine = ws.sine;
    const float* cosine = ws.sine + ws.size / 4;
    const __m128 c = _mm_unpacklo_ps(_mm_load_ss(cosine + t0), _mm_load_ss(cosine + t1)); // c0 c1 . .
    const __m128 s = _mm_unpacklo_ps(_mm_load_ss(sine + t0), _mm_load_ss(sine + t1));
    const __m128 signs = _mm_setr_ps(-sign, sign, -sign, sign);
    return {_mm_unpacklo_ps(c, c), _mm_mul_ps(_mm_unpacklo_ps(s, s), signs)}; // c0 c0 c1 c1, -s0 s0 -s1 s1
}

inline __m128 rotate(__m128 v, const LaneTwiddles& w) noexcept {
    const __m128 swapped = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_add_ps(_mm_mul_ps(v, w.c), _mm_mul_ps(swapped, w.s));
}

// Stages j and j + 1 in one pass (n >= 8): butterflies 2p and 2p + 1 of
// stage j give the inputs of butterflies p and p + n/4 of stage j + 1, so
// their results stay in registers. The products and sums are those of the
// two stages one after the other.
// Butterflies 2p .. 2p + 3 of stage j and p, p + 1, p + n/4, p + 1 + n/4 of
// stage j + 1, with the twiddles of those lanes.
inline void fused_pair(const float* src, float* dst, long p, long quarter, const LaneTwiddles& wj,
                       const LaneTwiddles& lo, const LaneTwiddles& hi) noexcept {
    const float* in = src + 8 * p;
    const __m128 x0 = _mm_loadu_ps(in);      // u, v of butterfly 2p
    const __m128 x1 = _mm_loadu_ps(in + 4);  // of 2p + 1
    const __m128 x2 = _mm_loadu_ps(in + 8);  // of 2p + 2
    const __m128 x3 = _mm_loadu_ps(in + 12); // of 2p + 3
    const __m128 ua = _mm_movelh_ps(x0, x2), va = rotate(_mm_movehl_ps(x2, x0), wj);
    const __m128 ub = _mm_movelh_ps(x1, x3), vb = rotate(_mm_movehl_ps(x3, x1), wj);
    const __m128 a_plus = _mm_add_ps(ua, va), a_minus = _mm_sub_ps(ua, va);
    const __m128 b_plus = _mm_add_ps(ub, vb), b_minus = _mm_sub_ps(ub, vb);
    const __m128 w_lo = rotate(b_plus, lo);
    const __m128 w_hi = rotate(b_minus, hi);
    _mm_storeu_ps(dst + 2 * p, _mm_add_ps(a_plus, w_lo));
    _mm_storeu_ps(dst + 2 * (p + 2 * quarter), _mm_sub_ps(a_plus, w_lo));
    _mm_storeu_ps(dst + 2 * (p + quarter), _mm_add_ps(a_minus, w_hi));
    _mm_storeu_ps(dst + 2 * (p + 3 * quarter), _mm_sub_ps(a_minus, w_hi));
}

} // namespace

namespace fft {

// Stages j and j + 1 in one pass (n >= 8): butterflies 2p and 2p + 1 of
// stage j give the inputs of butterflies p and p + n/4 of stage j + 1, so
// their results stay in registers. The products and sums are those of the
// two stages one after the other. Within a group of stage j + 1 all three
// twiddles stay the same.
void stage_pair(const float* src, float* dst, long n, int k, int j, bool forward) noexcept {
    const long quarter = n / 4;
    const float sign = forward ? -1.0f : 1.0f;
    const int shift = k - j - 1; // of stage j + 1; stage j's is one more
    const long step_j = ws.size >> j;
    const long step_j1 = ws.size >> (j + 1);
    const long group = 1L << shift;
    if (group >= 2) {
        for (long p0 = 0, q = 0; p0 < quarter; p0 += group, ++q) {
            const long tj = q * step_j;
            const long tlo = q * step_j1;
            const long thi = ((p0 + quarter) >> shift) * step_j1;
            const LaneTwiddles wj = lane_twiddles(tj, tj, sign);
            const LaneTwiddles lo = lane_twiddles(tlo, tlo, sign);
            const LaneTwiddles hi = lane_twiddles(thi, thi, sign);
            for (long p = p0; p < p0 + group; p += 2) fused_pair(src, dst, p, quarter, wj, lo, hi);
        }
        return;
    }
    for (long p = 0; p < quarter; p += 2) {
        const LaneTwiddles wj = lane_twiddles(p * step_j, (p + 1) * step_j, sign); // m = 2p, 2p + 2
        const LaneTwiddles lo = lane_twiddles(p * step_j1, (p + 1) * step_j1, sign);
        const LaneTwiddles hi = lane_twiddles((p + quarter) * step_j1, (p + 1 + quarter) * step_j1, sign);
        fused_pair(src, dst, p, quarter, wj, lo, hi);
    }
}

// Stage with 2^shift butterflies a twiddle, the twiddle index stepping by
// tstep from one group to the next.
void stage(const float* src, float* dst, long n, int shift, long tstep, bool forward) noexcept {
    const long half = n / 2;
    const long group = 1L << shift;
    const float* sine = ws.sine;
    const float* cosine = ws.sine + ws.size / 4;
    float* dst_hi = dst + n; // complex m + n/2
    const float sign = forward ? -1.0f : 1.0f;
    if (group >= 2) {
        for (long m0 = 0, t = 0; m0 < half; m0 += group, t += tstep) {
            const float wc = cosine[t];
            const float wsin = sign * sine[t];
            const __m128 c = _mm_set1_ps(wc);
            const __m128 s = _mm_setr_ps(-wsin, wsin, -wsin, wsin);
            for (long m = m0; m < m0 + group; m += 2) butterfly_pair(src, dst, dst_hi, m, c, s);
        }
    } else {
        for (long m = 0, t = 0; m < half; m += 2, t += 2 * tstep) {
            const float c0 = cosine[t], c1 = cosine[t + tstep];
            const float s0 = sign * sine[t], s1 = sign * sine[t + tstep];
            butterfly_pair(src, dst, dst_hi, m, _mm_setr_ps(c0, c0, c1, c1), _mm_setr_ps(-s0, s0, -s1, s1));
        }
    }
}

} // namespace fft

namespace {

// The first stage alone (k = 1 needs no more): f = ibitrev(2i', k), pairs f
// and f + n/2 into A[i'] and A[i' + n/2], scaled by c.
void first_stage(const float* re, long rs, const float* im, long is, int k, float c, float* A) noexcept {
    const long half = (1L << k) / 2;
    const int shift = 32 - k;
    for (long i = 0; i < half; ++i) {
        const long f = static_cast<long>(reverse32(static_cast<std::uint32_t>(2 * i)) >> shift);
        const float ar = re[f * rs], ai = im[f * is];
        const float br = re[(f + half) * rs], bi = im[(f + half) * is];
        A[2 * i] = (ar + br) * c;
        A[2 * i + 1] = (ai + bi) * c;
        A[2 * (i + half)] = (ar - br) * c;
        A[2 * (i + half) + 1] = (ai - bi) * c;
    }
}

// The first stage and stage 2 in one pass (k >= 2), into A: the first
// stage's pairs i' = 2m and 2m + 1 (inputs f, f + n/2, f + n/4, f + 3n/4 with
// f = ibitrev(4m, k)) are the inputs of stage 2's butterflies m and
// m + n/4, with the same products and sums as the stages one by one.
template <bool Scaled>
void first_two_stages(const float* re, long rs, const float* im, long is, int k, float c, bool forward,
                      float* A) noexcept {
    const long n = 1L << k;
    const long quarter = n / 4;
    const long half = n / 2;
    const int shift = 32 - k;
    const float* sine = ws.sine;
    const float* cosine = ws.sine + ws.size / 4;
    const long t1 = ws.size / 4; // stage 2's second twiddle; the first is index 0
    const float sign = forward ? -1.0f : 1.0f;
    const float c0 = cosine[0], s0 = sign * sine[0];
    const float c1 = cosine[t1], s1 = sign * sine[t1];
    float* hi = A + n; // complex m + n/2
    long m = 0;
    // Lanes m and m + 1, whose inputs lie n/8 apart.
    const LaneTwiddles w0 = lane_twiddles(0, 0, sign);
    const LaneTwiddles w1 = lane_twiddles(t1, t1, sign);
    const __m128 cv = _mm_set1_ps(c);
    const long eighth = n / 8;
    const auto gather = [&](long f) {
        return _mm_setr_ps(re[f * rs], im[f * is], re[(f + eighth) * rs], im[(f + eighth) * is]);
    };
    for (; quarter >= 2 && m < quarter; m += 2) {
        const long f = static_cast<long>(reverse32(static_cast<std::uint32_t>(4 * m)) >> shift);
        const __m128 x0 = gather(f), x1 = gather(f + half);
        const __m128 x2 = gather(f + quarter), x3 = gather(f + 3 * quarter);
        __m128 p = _mm_add_ps(x0, x1), q = _mm_sub_ps(x0, x1);
        __m128 r = _mm_add_ps(x2, x3), t = _mm_sub_ps(x2, x3);
        if (Scaled) {
            p = _mm_mul_ps(p, cv), q = _mm_mul_ps(q, cv), r = _mm_mul_ps(r, cv), t = _mm_mul_ps(t, cv);
        }
        const __m128 w = rotate(r, w0);
        const __m128 v = rotate(t, w1);
        _mm_storeu_ps(A + 2 * m, _mm_add_ps(p, w));
        _mm_storeu_ps(hi + 2 * m, _mm_sub_ps(p, w));
        _mm_storeu_ps(A + 2 * (m + quarter), _mm_add_ps(q, v));
        _mm_storeu_ps(hi + 2 * (m + quarter), _mm_sub_ps(q, v));
    }
    for (; m < quarter; ++m) {
        const long f = static_cast<long>(reverse32(static_cast<std::uint32_t>(4 * m)) >> shift);
        const float x0r = re[f * rs], x0i = im[f * is];
        const float x1r = re[(f + half) * rs], x1i = im[(f + half) * is];
        const float x2r = re[(f + quarter) * rs], x2i = im[(f + quarter) * is];
        const float x3r = re[(f + 3 * quarter) * rs], x3i = im[(f + 3 * quarter) * is];
        // Unscaled, c is 1: leaving the product out changes no value.
        const auto scale = [c](float v) { return Scaled ? v * c : v; };
        const float pr = scale(x0r + x1r), pi = scale(x0i + x1i); // A[2m]
        const float qr = scale(x0r - x1r), qi = scale(x0i - x1i); // A[2m + n/2]
        const float rr = scale(x2r + x3r), ri = scale(x2i + x3i); // A[2m + 1]
        const float sr = scale(x2r - x3r), si = scale(x2i - x3i); // A[2m + 1 + n/2]
        const float wr = rr * c0 - ri * s0, wi = rr * s0 + ri * c0;
        const float vr = sr * c1 - si * s1, vi = sr * s1 + si * c1;
        A[2 * m] = pr + wr;
        A[2 * m + 1] = pi + wi;
        hi[2 * m] = pr - wr;
        hi[2 * m + 1] = pi - wi;
        A[2 * (m + quarter)] = qr + vr;
        A[2 * (m + quarter) + 1] = qi + vi;
        hi[2 * (m + quarter)] = qr - vr;
        hi[2 * (m + quarter) + 1] = qi - vi;
    }
}

} // namespace

const char* why_not(Kernel kernel) noexcept {
    switch (kernel) {
    case Kernel::kSse:
        return nullptr; // part of every x86-64 processor
    case Kernel::kAvx:
        return common::why_not(common::InstructionSet::kAvx);
    }
    return "no such kernel";
}

Kernel best_kernel() noexcept {
    static const Kernel best = why_not(Kernel::kAvx) == nullptr ? Kernel::kAvx : Kernel::kSse;
    return best;
}

float* fft_core(Kernel kernel, const float* re, long re_stride, const float* im, long im_stride, int k,
                unsigned flags) noexcept {
    const float c = (flags & FFT_SCALE) ? 1.0f / static_cast<float>(1L << k) : 1.0f;
    const bool forward = (flags & FFT_FORWARD) != 0;
    if (k == 1) {
        first_stage(re, re_stride, im, im_stride, k, c, ws.a);
        return ws.a;
    }
    const bool wide = kernel == Kernel::kAvx && k >= 5;
    if (wide) {
        if (flags & FFT_SCALE) {
            first_two_stages_scaled_avx(re, re_stride, im, im_stride, k, c, forward, ws.a);
        } else {
            first_two_stages_avx(re, re_stride, im, im_stride, k, c, forward, ws.a);
        }
    } else if (flags & FFT_SCALE) {
        first_two_stages<true>(re, re_stride, im, im_stride, k, c, forward, ws.a);
    } else {
        first_two_stages<false>(re, re_stride, im, im_stride, k, c, forward, ws.a);
    }

    // Stages 3 to k alternate between the buffers.
    const long n = 1L << k;
    const int N = ws.size;
    float* cur = ws.a;
    float* other = ws.b;
    int j = 3;
    if ((k - 2) % 2 == 1) {
        if (wide) {
            stage_avx(cur, other, n, k - j, N >> j, forward);
        } else {
            stage(cur, other, n, k - j, N >> j, forward);
        }
        std::swap(cur, other);
        ++j;
    }
    for (; j < k; j += 2) {
        if (wide) {
            stage_pair_avx(cur, other, n, k, j, forward);
        } else {
            stage_pair(cur, other, n, k, j, forward);
        }
        std::swap(cur, other);
    }
    return cur;
}

void deinterleave(Kernel kernel, const float* z, long n, float* re, float* im, long stride) noexcept {
    long j = 0;
    if (kernel == Kernel::kAvx && stride == 1 && n >= 32) j = deinterleave_avx(z, n, re, im);
    if (stride == 1) {
        for (; j + 4 <= n; j += 4) {
            const __m128 a = _mm_loadu_ps(z + 2 * j);
            const __m128 b = _mm_loadu_ps(z + 2 * j + 4);
            _mm_storeu_ps(re + j, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(im + j, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    }
    for (; j < n; ++j) {
        re[j * stride] = z[2 * j];
        im[j * stride] = z[2 * j + 1];
    }
}

} // namespace zarn::radmath::detail
