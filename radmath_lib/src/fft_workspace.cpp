// The FFT workspace (fft_initmem), ibitrev and the transform core: a radix-2
// constant-geometry (Pease) FFT in single precision. Its first stage reads
// the input in bit-reversed order and does the first butterflies; every
// later stage j reads the pairs (2m, 2m + 1) of one buffer and writes m and
// m + n/2 of the other, with the twiddle exp(+-2 pi i t/N), t = (m >> (k - j))
// * N/2^j. The result lies in A for odd k and in B for even k.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "detail/constants.hpp"
#include "detail/fft_core.hpp"
#include "detail/messages.hpp"
#include "qor_files.h"

namespace zarn::radmath::detail {

namespace {

FftWorkspace g_ws;

void release() noexcept {
    const message_code rc = qor_free(g_ws.block);
    if (rc != MESSAGE_SUCCESS) qor_signal(iMessageMod_va(rc, 1, "%s", "fft_initmem free"));
    g_ws = FftWorkspace{};
}

std::uint32_t reverse32(std::uint32_t v) noexcept {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
}

} // namespace

const FftWorkspace& fft_workspace() noexcept {
    return g_ws;
}

float* fft_core(const float* re, long re_stride, const float* im, long im_stride, int k,
                unsigned flags) noexcept {
    const long n = 1L << k;
    const long half = n / 2;
    const float c = (flags & FFT_SCALE) ? 1.0f / static_cast<float>(n) : 1.0f;
    const bool forward = (flags & FFT_FORWARD) != 0;
    float* A = g_ws.a;
    float* B = g_ws.b;

    // First stage: f = ibitrev(2i', k), pairs f and f + n/2.
    const int shift = 32 - k;
    for (long i = 0; i < half; ++i) {
        const long f = static_cast<long>(reverse32(static_cast<std::uint32_t>(2 * i)) >> shift);
        const float ar = re[f * re_stride];
        const float ai = im[f * im_stride];
        const float br = re[(f + half) * re_stride];
        const float bi = im[(f + half) * im_stride];
        A[2 * i] = (ar + br) * c;
        A[2 * i + 1] = (ai + bi) * c;
        A[2 * (i + half)] = (ar - br) * c;
        A[2 * (i + half) + 1] = (ai - bi) * c;
    }

    const int N = g_ws.size;
    const float* sine = g_ws.sine;
    const float* cosine = g_ws.sine + N / 4;
    for (int j = 2; j <= k; ++j) {
        const float* src = (j % 2 == 0) ? A : B;
        float* dst = (j % 2 == 0) ? B : A;
        float* dst_hi = dst + n;          // complex m + n/2
        const long group = 1L << (k - j); // butterflies sharing a twiddle
        const long tstep = N >> j;
        for (long m0 = 0, t = 0; m0 < half; m0 += group, t += tstep) {
            const float wc = cosine[t];
            const float ws = forward ? -sine[t] : sine[t];
            for (long m = m0; m < m0 + group; ++m) {
                const float ur = src[4 * m];
                const float ui = src[4 * m + 1];
                const float vr = src[4 * m + 2];
                const float vi = src[4 * m + 3];
                const float wr = vr * wc - vi * ws;
                const float wi = vr * ws + vi * wc;
                dst[2 * m] = ur + wr;
                dst[2 * m + 1] = ui + wi;
                dst_hi[2 * m] = ur - wr;
                dst_hi[2 * m + 1] = ui - wi;
            }
        }
    }
    return (k % 2 == 1) ? A : B;
}

} // namespace zarn::radmath::detail

using zarn::radmath::detail::g_ws;

extern "C" message_code fft_initmem(int order) noexcept {
    namespace d = zarn::radmath::detail;
    if (g_ws.block != nullptr) {
        if (order >= 0 && order <= 29 && (1L << order) <= g_ws.size) return MESSAGE_SUCCESS;
        d::release();
    }
    if (order < 0) return MESSAGE_SUCCESS;
    if (order > FFT_MAX_ORDER) return zarn::radmath::msg::kFftBadSize;

    const int N = order < 3 ? 8 : 1 << order;
    const std::size_t floats = 4 * static_cast<std::size_t>(N) + 3 * static_cast<std::size_t>(N) / 4 + 5;
    void* block = nullptr;
    const message_code rc = qor_malloc(static_cast<std::uint32_t>(floats * sizeof(float)), &block);
    if (rc != MESSAGE_SUCCESS) return iMessageMod_va(rc, 1, "fft_initmem(%d)", order);

    auto* f = static_cast<float*>(block);
    g_ws.block = block;
    g_ws.size = N;
    g_ws.a = f;
    g_ws.b = f + 2 * N + 2;
    g_ws.sine = f + 4 * N + 4;
    for (int i = 0; i <= 3 * N / 4; ++i) {
        // The angle is rounded to single precision before the sine is taken.
        const float angle = static_cast<float>(i * d::kTwoPi / N);
        g_ws.sine[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
    }
    return MESSAGE_SUCCESS;
}

extern "C" int ibitrev(int value, unsigned bits) noexcept {
    bits &= 0x1Fu;
    unsigned v = static_cast<unsigned>(value);
    unsigned r = 0;
    for (unsigned i = 0; i < bits; ++i) {
        r = (r << 1) | (v & 1u);
        v >>= 1;
    }
    return static_cast<int>(r);
}
