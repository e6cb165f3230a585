// Taking a screen out as a picture: red, green, blue (24 bits), the same
// with alpha and an optional replacement colour for classes 14 to 19, or
// the class codes alone. The blocks are the caller's, released with free.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "detail/pixel_math.hpp"
#include "detail/screen_state.hpp"

namespace {

using namespace zarn::vscreen::detail;

constexpr std::uint32_t kReplaceFirstClass = 14;
constexpr std::uint32_t kReplaceLastClass = 19;

// The block of bytes_per_pixel bytes a pixel, or nullptr after raising the
// allocator's errno with the function's name.
unsigned char* new_picture(const vscreen_info& s, std::size_t bytes_per_pixel, const char* name) noexcept {
    errno = 0;
    auto* block = static_cast<unsigned char*>(
        std::malloc(static_cast<std::size_t>(s.width) * s.height * bytes_per_pixel));
    if (block == nullptr) raise(errno_to_message_va(errno != 0 ? errno : ENOMEM, 1, "%s", name));
    return block;
}

} // namespace

extern "C" unsigned char* VscreenExtractPic24Image(int unit) noexcept {
    const vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return nullptr;
    unsigned char* out = new_picture(*s, 3, "VscreenExtractPic24Image()");
    if (out == nullptr) return nullptr;
    const Channels c = channels_of(*s);
    const std::size_t n = static_cast<std::size_t>(s->width) * s->height;
    unsigned char rgbc[4];
    for (std::size_t i = 0; i < n; ++i) {
        colour_of(c, s->pixels[i], rgbc);
        out[3 * i] = rgbc[0];
        out[3 * i + 1] = rgbc[1];
        out[3 * i + 2] = rgbc[2];
    }
    return out;
}

extern "C" unsigned char* VscreenExtractPic32Image(int unit, int replace, std::uint32_t colour) noexcept {
    const vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return nullptr;
    unsigned char* out = new_picture(*s, 4, "VscreenExtractPic32Image()");
    if (out == nullptr) return nullptr;
    const bool replacing = (replace & 0xFF) != 0;
    const Channels c = channels_of(*s);
    const std::size_t n = static_cast<std::size_t>(s->width) * s->height;
    unsigned char rgbc[4];
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t p = s->pixels[i];
        const std::uint32_t cls = p >> 24;
        unsigned char* o = out + 4 * i;
        if (replacing && cls >= kReplaceFirstClass && cls <= kReplaceLastClass) {
            for (int b = 0; b < 4; ++b) o[b] = static_cast<unsigned char>(colour >> (8 * b));
            continue;
        }
        colour_of(c, p, rgbc);
        o[0] = rgbc[0];
        o[1] = rgbc[1];
        o[2] = rgbc[2];
        o[3] = 255;
    }
    return out;
}

extern "C" unsigned char* VscreenExtractAux8Image(int unit) noexcept {
    const vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return nullptr;
    unsigned char* out = new_picture(*s, 1, "VscreenExtractAux8Image()");
    if (out == nullptr) return nullptr;
    const std::size_t n = static_cast<std::size_t>(s->width) * s->height;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(s->pixels[i] >> 24);
    return out;
}
