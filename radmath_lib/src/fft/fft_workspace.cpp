// The FFT workspace (fft_initmem) and ibitrev. The workspace is one block
// of 4N + 3N/4 + 5 floats from qor_malloc: buffers A and B, then the sine
// table sin(2 pi i/N), i = 0 to 3N/4, of angles rounded to single precision.
// It only grows, until a negative order releases it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "detail/constants.hpp"
#include "detail/fft_core.hpp"
#include "detail/messages.hpp"
#include "qor_files.h"

namespace zarn::radmath::detail {

FftWorkspace g_fft_workspace;

namespace {

FftWorkspace& g_ws = g_fft_workspace;

void release() noexcept {
    const message_code rc = qor_free(g_ws.block);
    if (rc != MESSAGE_SUCCESS) qor_signal(iMessageMod_va(rc, 1, "%s", "fft_initmem free"));
    g_ws = FftWorkspace{};
}

} // namespace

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
