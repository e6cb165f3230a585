// Clearing, filling and flipping a screen's window.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "detail/screen_state.hpp"
#include "qor_files.h"

namespace {

using namespace zarn::vscreen::detail;

// Fills the part of the rectangle inside the window; the ends are kept in
// 64 bits so that no coordinate sum overflows.
void fill(vscreen_info& s, long long x, long long y, long long w, long long h) noexcept {
    if (w <= 0 || h <= 0) return;
    const long long left = std::max(x, 0LL);
    const long long right = std::min(x + w, static_cast<long long>(s.width));
    if (right <= left) return;
    const long long bottom = std::max(y, 0LL);
    const long long top = std::min(y + h, static_cast<long long>(s.height));
    const auto span = static_cast<std::size_t>(right - left);
    // A copy: the pixels could alias the record, which would make every store reload it.
    const std::uint32_t pixel = s.foreground;
    for (long long row = bottom; row < top; ++row) {
        fill_pixels(s.pixels + static_cast<std::size_t>(row) * s.width + static_cast<std::size_t>(left), span,
                    pixel);
    }
}

} // namespace

extern "C" void vscreen_clear_window(int unit) noexcept {
    if (vscreen_info* s = vscreen_valid_unit(unit)) std::memset(s->pixels, 0, s->byte_size);
}

extern "C" void vscreen_fill_rectangle(int unit, int x, int y, int w, int h) noexcept {
    if (vscreen_info* s = vscreen_valid_unit(unit)) fill(*s, x, y, w, h);
}

extern "C" void vscreen_fill_window(int unit) noexcept {
    if (vscreen_info* s = vscreen_valid_unit(unit)) fill(*s, 0, 0, s->width, s->height);
}

extern "C" void vscreen_flip_window(int unit) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return;
    const std::size_t row_bytes = static_cast<std::size_t>(s->width) * sizeof(std::uint32_t);
    void* buffer = nullptr;
    const message_code got = qor_malloc(static_cast<std::uint32_t>(row_bytes), &buffer);
    if (got != MESSAGE_SUCCESS) {
        raise(iMessageMod_va(got, 1, "%s", "vscreen_flip_window()"));
        return;
    }
    for (std::size_t i = 0, j = s->height - 1u; i < j; ++i, --j) {
        std::uint32_t* low = s->pixels + i * s->width;
        std::uint32_t* high = s->pixels + j * s->width;
        std::memcpy(buffer, low, row_bytes);
        std::memcpy(low, high, row_bytes);
        std::memcpy(high, buffer, row_bytes);
    }
    const message_code freed = qor_free(buffer);
    if (freed != MESSAGE_SUCCESS) raise(iMessageMod_va(freed, 1, "%s", "vscreen_flip_window()"));
}
