// Whole-screen fills from data: a pseudo-colour picture through its palette,
// raw 8- and 16-bit values, and their nearest-neighbour resampled forms.
//
// Resampling picks, for destination column i of n from a source of w
// columns, column ((i + 1) * w - w / 2) / n (at most w - 1): 10 into 5 gives
// 1, 3, 5, 7, 9; 5 into 10 gives 0, 0, 1, 1, 2, 2, 3, 3, 4, 4. Rows likewise.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <array>
#include <cstdint>

#include "detail/pixel_math.hpp"
#include "detail/messages.hpp"
#include "detail/screen_state.hpp"

namespace {

using namespace zarn::vscreen::detail;
namespace msg = zarn::vscreen::msg;

constexpr std::uint32_t kPseudoColourClass = 251;

template <class T>
void fill_with_data(int unit, const T* data) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr || data == nullptr) return;
    const std::size_t n = static_cast<std::size_t>(s->width) * s->height;
    std::copy_n(data, n, s->pixels);
}

// The sampled source index of each destination index; the running sum is
// kept in 64 bits, the index bounded to the source's last.
void sample_table(std::int64_t src, std::int64_t dst, std::int64_t count, std::uint32_t* out) noexcept {
    std::int64_t c = -(src / 2);
    for (std::int64_t i = 0; i < count; ++i) {
        c += src;
        out[i] = static_cast<std::uint32_t>(std::min(c / dst, src - 1));
    }
}

template <class T>
void fill_with_ratio(int unit, const T* data, int src_w, int src_h, int dst_w, int dst_h) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr || data == nullptr) return;
    if (src_w <= 0 || src_h <= 0 || dst_w <= 0 || dst_h <= 0) return;
    if (dst_w > VSCREEN_MAX_SIZE || dst_h > VSCREEN_MAX_SIZE) {
        raise(msg::kBadRepeat);
        return;
    }
    // The sampling follows the requested size; only what fits the screen is written.
    const int cols = std::min(dst_w, static_cast<int>(s->width));
    const int rows = std::min(dst_h, static_cast<int>(s->height));
    std::array<std::uint32_t, VSCREEN_MAX_SIZE> column;
    std::array<std::uint32_t, VSCREEN_MAX_SIZE> row_of;
    std::array<std::uint32_t, VSCREEN_MAX_SIZE> line;
    sample_table(src_w, dst_w, cols, column.data());
    sample_table(src_h, dst_h, rows, row_of.data());
    std::int64_t previous = -1;
    for (int j = 0; j < rows; ++j) {
        if (row_of[j] != previous) {
            previous = row_of[j];
            const T* src = data + static_cast<std::size_t>(row_of[j]) * static_cast<std::size_t>(src_w);
            for (int k = 0; k < cols; ++k) line[k] = src[column[k]];
        }
        std::copy_n(line.data(), cols, s->pixels + static_cast<std::size_t>(j) * s->width);
    }
}

} // namespace

extern "C" void VscreenFillImageWithPseudoColor8(int unit, const unsigned char* indexes,
                                                 const unsigned char* palette) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr || indexes == nullptr || palette == nullptr) return;
    const Channels c = channels_of(*s);
    std::array<std::uint32_t, 256> value;
    for (std::size_t i = 0; i < value.size(); ++i)
        value[i] = pixel_of(c, palette + 4 * i, kPseudoColourClass);
    const std::size_t n = static_cast<std::size_t>(s->width) * s->height;
    for (std::size_t i = 0; i < n; ++i) s->pixels[i] = value[indexes[i]];
}

extern "C" void VscreenFillImageWithData8(int unit, const unsigned char* data) noexcept {
    fill_with_data(unit, data);
}

extern "C" void VscreenFillImageWithData16(int unit, const std::uint16_t* data) noexcept {
    fill_with_data(unit, data);
}

extern "C" void VscreenFillImageWithDataRatio8(int unit, const unsigned char* data, int src_w, int src_h,
                                               int dst_w, int dst_h) noexcept {
    fill_with_ratio(unit, data, src_w, src_h, dst_w, dst_h);
}

extern "C" void VscreenFillImageWithDataRatio16(int unit, const std::uint16_t* data, int src_w, int src_h,
                                                int dst_w, int dst_h) noexcept {
    fill_with_ratio(unit, data, src_w, src_h, dst_w, dst_h);
}
