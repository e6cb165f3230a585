// Conversions between 8-bit red, green and blue and the pixels of a visual:
// each channel sits under its mask, moved by the shift of the mask's highest
// bit within the visual's depth (shift = top bit - 7); the class code is the
// pixel's top byte. Darkening scales each channel by 180/256.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <bit>
#include <cstdint>

#include "detail/pixel_math.hpp"
#include "detail/screen_state.hpp"

namespace {

using namespace zarn::vscreen::detail;

// Finds the highest mask bit below depth and returns its distance from bit 7, the top bit of an
// 8-bit channel. Mask 0xF800 at depth 16 has top bit 15 and gives 8; mask 0x1F gives 4 - 7 = -3, a
// move to the right.
int mask_shift(unsigned long mask, int depth) noexcept {
    std::uint64_t window = 0;
    // A shift by 64 or more is undefined, so such depths take the full window directly.
    if (depth >= 64) {
        window = ~std::uint64_t{0};
    } else if (depth > 0) {
        window = (std::uint64_t{1} << depth) - 1u;
    }
    const std::uint64_t inside = static_cast<std::uint64_t>(mask) & window;
    // With no mask bit in the window, the channel is placed as if its top bit were depth - 1. This
    // also keeps a zero from reaching the top bit formula.
    if (inside == 0) return depth - 8;
    return (63 - std::countl_zero(inside)) - 7;
}

Channels channels_of(const XVisualInfo& v) noexcept {
    Channels c;
    c.mask[0] = v.red_mask;
    c.mask[1] = v.green_mask;
    c.mask[2] = v.blue_mask;
    c.shift[0] = mask_shift(v.red_mask, v.depth);
    c.shift[1] = mask_shift(v.green_mask, v.depth);
    c.shift[2] = mask_shift(v.blue_mask, v.depth);
    return c;
}

} // namespace

namespace zarn::vscreen::detail {

// Takes the shifts stored in the record instead of deriving them, so they must agree with the
// masks of its visual.
Channels channels_of(const vscreen_info& s) noexcept {
    Channels c;
    c.mask[0] = s.visual.red_mask;
    c.mask[1] = s.visual.green_mask;
    c.mask[2] = s.visual.blue_mask;
    c.shift[0] = s.red_shift;
    c.shift[1] = s.green_shift;
    c.shift[2] = s.blue_shift;
    return c;
}

} // namespace zarn::vscreen::detail

extern "C" void VscreenPrivateComputePixelShifts(const XVisualInfo* visual, int* red, int* green,
                                                 int* blue) noexcept {
    if (visual == nullptr) return;
    if (red != nullptr) *red = mask_shift(visual->red_mask, visual->depth);
    if (green != nullptr) *green = mask_shift(visual->green_mask, visual->depth);
    if (blue != nullptr) *blue = mask_shift(visual->blue_mask, visual->depth);
}

extern "C" std::uint32_t VscreenPixelFromColor(int unit, const unsigned char* rgb,
                                               std::uint32_t class_code) noexcept {
    const vscreen_info* s = vscreen_valid_unit(unit);
    // 0 is also the pixel of black in class 0, so the result alone does not tell a failure.
    if (s == nullptr || rgb == nullptr) return 0;
    return pixel_of(channels_of(*s), rgb, class_code);
}

extern "C" std::uint32_t VscreenColorFromPixel(int unit, unsigned char* out, std::uint32_t pixel) noexcept {
    const vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return 0;
    unsigned char c[4];
    // Bits that a narrow channel dropped come back as zeros: under mask 0x1F with shift -3, 255 is
    // stored as 31 and read back as 248.
    colour_of(channels_of(*s), pixel, c);
    if (out != nullptr) {
        for (int i = 0; i < 4; ++i) out[i] = c[i];
    }
    return pixel >> 24;
}

extern "C" std::uint32_t VscreenPixelFromColorInfo(const unsigned char* rgb, std::uint32_t class_code,
                                                   const XVisualInfo* visual) noexcept {
    if (rgb == nullptr || visual == nullptr) return 0;
    return pixel_of(channels_of(*visual), rgb, class_code);
}

extern "C" void VscreenPixelsFromColorInfo(std::uint32_t* pixels, const unsigned char* colours,
                                           std::uint32_t class_code, const XVisualInfo* visual,
                                           int count) noexcept {
    if (pixels == nullptr || colours == nullptr || visual == nullptr) return;
    const Channels c = channels_of(*visual);
    // Colours lie four bytes apart and the fourth is not read; class_code serves the whole run. A
    // count of zero or less writes nothing.
    for (int i = 0; i < count; ++i)
        pixels[i] = pixel_of(c, colours + 4 * static_cast<std::size_t>(i), class_code);
}

extern "C" void VscreenDarkenColor(unsigned char* out, const unsigned char* in) noexcept {
    if (out == nullptr || in == nullptr) return;
    // The three results are computed before the first store, so out may be the same array as in.
    // 255 becomes 45900 / 256 = 179.
    const unsigned char r = darken_channel(in[0]);
    const unsigned char g = darken_channel(in[1]);
    const unsigned char b = darken_channel(in[2]);
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = 0;
}

extern "C" std::uint32_t VscreenPrivateDarkenPixel(std::uint32_t pixel, const XVisualInfo* visual) noexcept {
    if (visual == nullptr) return pixel;
    // Channels are scaled in place under their masks and the class byte is kept: 0xFF0000 under a
    // mask of the same value gives 0xB34C00, cut by the mask to 0xB30000.
    return darken_pixel(pixel, visual->red_mask, visual->green_mask, visual->blue_mask);
}
