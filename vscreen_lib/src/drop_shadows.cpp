// Drop shadows: the ground pixels below and to the right of solid shapes
// shaded, up to three pixels deep.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>

#include "detail/pixel_math.hpp"
#include "detail/screen_state.hpp"
#include "vscreen.h"

using zarn::vscreen::detail::inside;
using zarn::vscreen::detail::kClassMask;

// Scans the rectangle row by row and, from solid pixels just inside a lower right edge, paints the
// ground beyond that edge with shadow. Each gate further down the loop body asks for more solid
// neighbours before a deeper layer is painted. It works in place, so later tests see the pixels
// painted earlier. The corners are inclusive and must lie in the image, since they are not checked
// here.
extern "C" void drop_shadow_kernel(std::uint32_t* pixels, int width, int x0, int y0, int x1, int y1,
                                   std::uint32_t ground_top, std::uint32_t shadow, std::uint32_t other_top,
                                   int size) noexcept {
    if (size <= 0 || pixels == nullptr) return;
    const int n = size > 3 ? 3 : size;
    const std::uint32_t ground = ground_top & kClassMask;
    const std::uint32_t other = other_top & kClassMask;
    const std::ptrdiff_t w = width;
    // The margins keep the offsets below inside the rectangle: for n = 3 the lowest row touched is
    // b - 4, which is y0 at the first b, and the rightmost column is i + 4, at most x1 - 1.
    for (int b = y0 + n + 1; b <= y1 - n - 1; ++b) {
        for (int i = x0 + n; i <= x1 - n - 2; ++i) {
            std::uint32_t* const p = pixels + static_cast<std::ptrdiff_t>(b) * w + i;
            // Offsets are (columns, rows); negative rows lie below.
            const auto at = [p, w](int dx, int dy) -> std::uint32_t& { return p[dy * w + dx]; };
            const auto solid = [&](int dx, int dy) {
                const std::uint32_t v = at(dx, dy);
                const std::uint32_t c = v & kClassMask;
                // Shadow is compared as a whole pixel, so that shadow already laid is not taken
                // for a shape, whatever its class.
                return c != ground && c != other && v != shadow;
            };
            const auto shade = [&](int dx, int dy) {
                std::uint32_t& v = at(dx, dy);
                if ((v & kClassMask) == ground) v = shadow;
            };
            if (!solid(0, 0)) continue;
            bool deep = false;
            // Two solid pixels along the diagonal mean the edge is still further off. In a square
            // of columns and rows 10 to 19, pixel (18, 11) finds (19, 10) solid and (20, 9) not,
            // so it is deep and shades (20, 9).
            if (solid(1, -1)) {
                if (solid(2, -2)) continue;
                deep = true;
            }
            if (!solid(-1, 0) || !solid(1, 0) || !solid(0, -1) || !solid(0, 1)) continue;
            shade(1, -2);
            shade(2, -1);
            const bool lower_left = solid(-1, -1);
            if (lower_left) shade(0, -2);
            const bool upper_right = solid(1, 1);
            if (upper_right) shade(2, 0);
            if (deep) {
                shade(2, -2);
            } else {
                shade(1, -1);
            }
            if (n == 1 || !lower_left || !upper_right || !solid(-1, 1)) continue;
            shade(1, -3);
            shade(2, -3);
            shade(2, -2);
            shade(3, -1);
            shade(3, -2);
            if (deep) shade(3, -3);
            if (n == 2 || !solid(-2, 0) || !solid(-2, 1) || !solid(-1, 2) || !solid(0, 2)) continue;
            shade(2, -4);
            shade(3, -4);
            shade(4, -3);
            if (deep) shade(4, -4);
        }
    }
}

extern "C" void vscreen_drop_shadows(int unit, int x, int y, int w, int h, std::uint32_t ground_class,
                                     std::uint32_t shadow, std::uint32_t other_class, int size) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return;
    const long long right = static_cast<long long>(x) + w - 1;
    const long long top = static_cast<long long>(y) + h - 1;
    if (!inside(*s, x, y) || !inside(*s, right, top)) return;
    // Tested with the size as given, before the kernel cuts it to 3: a size of 10 needs w and h of
    // at least 15.
    if (!(static_cast<long long>(size) + 4 < w && static_cast<long long>(size) + 4 < h)) return;
    drop_shadow_kernel(s->pixels, static_cast<int>(s->width), x, y, static_cast<int>(right),
                       static_cast<int>(top), (ground_class & 0xFFu) << 24, shadow,
                       (other_class & 0xFFu) << 24, size);
}
