// Recolouring of the pixels of one class: with a tile of 24 x 24 pixels
// laid from the screen's corner, or with one value.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>

#include "detail/pixel_math.hpp"
#include "vscreen.h"

namespace {

using zarn::vscreen::detail::kClassMask;

// One pass over the pixels of a class.
template <typename Value>
void recolour(vscreen_info& s, std::uint32_t class_code, Value value_at) noexcept {
    const std::uint32_t cls = (class_code & 0xFFu) << 24;
    std::uint32_t* p = s.pixels;
    for (std::uint32_t y = 0; y < s.height; ++y) {
        for (std::uint32_t x = 0; x < s.width; ++x, ++p) {
            if ((*p & kClassMask) == cls) *p = value_at(x, y);
        }
    }
}

} // namespace

extern "C" void vscreen_color_region(int unit, std::uint32_t class_code, const std::uint32_t* tile) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr || tile == nullptr) return;
    recolour(*s, class_code,
             [tile](std::uint32_t x, std::uint32_t y) { return tile[(y % 24) * 24 + x % 24]; });
}

extern "C" void vscreen_replace_color(int unit, std::uint32_t class_code, std::uint32_t value) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return;
    recolour(*s, class_code, [value](std::uint32_t, std::uint32_t) { return value; });
}
