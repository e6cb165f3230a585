// Pixel and colour arithmetic, inline for the fills and extractions.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <initializer_list>

#include "vscreen.h"

namespace zarn::vscreen::detail {

// The class code's bits of a pixel.
inline constexpr std::uint32_t kClassMask = 0xFF000000u;

// Masks and shifts of red, green and blue.
struct Channels {
    unsigned long mask[3] = {};
    int shift[3] = {};
};

Channels channels_of(const vscreen_info& s) noexcept;

// v shifted left by s (right by -s), in 64 bits so no shift count is too wide.
inline std::uint64_t shift_by(std::uint64_t v, int s) noexcept {
    if (s >= 64 || s <= -64) return 0;
    return s >= 0 ? v << s : v >> -s;
}

inline std::uint32_t pixel_of(const Channels& c, const unsigned char* rgb,
                              std::uint32_t class_code) noexcept {
    std::uint32_t p = (class_code & 0xFFu) << 24;
    for (int i = 0; i < 3; ++i) {
        p |= static_cast<std::uint32_t>(shift_by(rgb[i], c.shift[i]) & c.mask[i]);
    }
    return p;
}

// out receives red, green, blue and the class code.
inline void colour_of(const Channels& c, std::uint32_t pixel, unsigned char* out) noexcept {
    for (int i = 0; i < 3; ++i) {
        out[i] = static_cast<unsigned char>(shift_by(pixel & c.mask[i], -c.shift[i]) & 0xFFu);
    }
    out[3] = static_cast<unsigned char>(pixel >> 24);
}

inline unsigned char darken_channel(unsigned char v) noexcept {
    return static_cast<unsigned char>(v * 180u / 256u);
}

inline std::uint32_t darken_pixel(std::uint32_t pixel, unsigned long red, unsigned long green,
                                  unsigned long blue) noexcept {
    std::uint32_t p = pixel & 0xFF000000u;
    for (const std::uint64_t m : {std::uint64_t{red}, std::uint64_t{green}, std::uint64_t{blue}}) {
        p |= static_cast<std::uint32_t>(((pixel & m) * 180u / 256u) & m);
    }
    return p;
}

} // namespace zarn::vscreen::detail
