// Internal helpers shared by the screen library's sources: unit lookup,
// message raising and the pixel paths that skip the per-call unit check.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>

#include "vscreen.h"

namespace zarn::vscreen::detail {

// The record of a unit in use, or nullptr; raises nothing.
inline vscreen_info* screen_of(int unit) noexcept {
    const auto slot = static_cast<unsigned>(unit) - 1u;
    if (slot >= VSCREEN_UNITS || vsi_c[slot].pixels == nullptr) return nullptr;
    return &vsi_c[slot];
}

inline void raise(std::uint32_t code) noexcept {
    qor_signal(code);
}

// Writes one pixel as vscreen_draw_point does: a column or row outside the
// window is replaced by 0.
inline void put_clamped(vscreen_info& s, long long x, long long y, std::uint32_t pixel) noexcept {
    const std::size_t ux = x >= 0 && x < static_cast<long long>(s.width) ? static_cast<std::size_t>(x) : 0;
    const std::size_t uy = y >= 0 && y < static_cast<long long>(s.height) ? static_cast<std::size_t>(y) : 0;
    s.pixels[uy * s.width + ux] = pixel;
}

// Sets n pixels. Blocks of eight constant stores are vectorised at every
// optimisation level that vectorises straight-line code; a plain loop with a
// run-time count is not at -O2.
inline void fill_pixels(std::uint32_t* p, std::size_t n, std::uint32_t pixel) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (std::size_t k = 0; k < 8; ++k) p[i + k] = pixel;
    }
    for (; i < n; ++i) p[i] = pixel;
}

inline bool inside(const vscreen_info& s, long long x, long long y) noexcept {
    return x >= 0 && y >= 0 && x < static_cast<long long>(s.width) && y < static_cast<long long>(s.height);
}

// Draws a one-pixel dashed line whose ends lie in the window.
void line_in_window(vscreen_info& s, int x0, int y0, int x1, int y1) noexcept;

} // namespace zarn::vscreen::detail

// The one-time initialisation of the process: clears the screen and font
// tables and loads the fonts; 1 at once on every later call. Not exported.
extern "C" std::uint32_t vscreen_load_fonts(void) noexcept;
