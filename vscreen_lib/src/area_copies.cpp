// Area copies, the three merges and the zooms between screens. Every
// rectangle is clipped to both screens first, so no row runs past a
// screen's edge or buffer.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "area_copies_kernels.hpp"
#include "detail/kernels.hpp"
#include "detail/messages.hpp"
#include "detail/pixel_math.hpp"
#include "detail/screen_state.hpp"
#include "zarn/common/cpu_features.hpp"

namespace {

using namespace zarn::vscreen::detail;
namespace msg = zarn::vscreen::msg;

constexpr int kRowLimit = VSCREEN_MAX_SIZE;

// The offsets k in [first, last) of a run of len pixels for which source
// start + k lies in [0, source extent) and destination start + k in
// [0, destination extent).
struct Span {
    long long first = 0;
    long long last = 0;
    bool empty() const { return last <= first; }
};

Span clip(long long src_start, long long dst_start, long long len, long long src_extent,
          long long dst_extent) {
    Span s;
    s.first = std::max({0LL, -src_start, -dst_start});
    s.last = std::min({len, src_extent - src_start, dst_extent - dst_start});
    return s;
}

std::uint32_t* row(const vscreen_info& s, long long x, long long y) {
    return s.pixels + static_cast<std::size_t>(y) * s.width + static_cast<std::size_t>(x);
}

// Both units in use, the source checked first, each raising 0x690009.
bool two_screens(int src, int dst, vscreen_info*& s, vscreen_info*& d) {
    s = vscreen_valid_unit(src);
    if (s == nullptr) return false;
    d = vscreen_valid_unit(dst);
    return d != nullptr;
}

// The merges: source from its pixel (0, 0), each clipped row through
// rows(in, out, count, same_screen).
template <typename Rows>
void merge(int src, int dst, int w, int h, int dx, int dy, Rows rows) {
    vscreen_info* s = nullptr;
    vscreen_info* d = nullptr;
    if (!two_screens(src, dst, s, d) || w <= 0 || h <= 0) return;
    const Span cx = clip(0, dx, w, s->width, d->width);
    const Span cy = clip(0, dy, h, s->height, d->height);
    if (cx.empty() || cy.empty()) return;
    const auto n = static_cast<std::size_t>(cx.last - cx.first);
    for (long long i = cy.first; i < cy.last; ++i)
        rows(row(*s, cx.first, i), row(*d, dx + cx.first, dy + i), n, s == d);
}

template <typename Op>
void each_pixel(const std::uint32_t* in, std::uint32_t* out, std::size_t n, Op op) {
    for (std::size_t k = 0; k < n; ++k) out[k] = op(in[k], out[k]);
}

inline bool protected_class(std::uint32_t p) {
    return (p >> 24) <= 11;
}

// The blend of one row whose three colour fields are its three low bytes:
// out[k] keeps its class byte and takes (q * out + p * in) / 100 in each
// colour byte, unless its class is protected or in[k] is of class 254. The
// rows do not overlap. The vector forms (area_copies_kernels.hpp) do
// pixels from k on and return where they stopped.
std::size_t blend_bytes_scalar(const std::uint32_t* in, std::uint32_t* out, std::size_t k, std::size_t n,
                               std::uint32_t p) {
    const std::uint32_t q = 100u - p;
    for (; k < n; ++k) {
        const std::uint32_t a = in[k];
        const std::uint32_t b = out[k];
        if (protected_class(b) || (a >> 24) == 254) continue;
        std::uint32_t v = b & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            v |= ((q * ((b >> shift) & 0xFFu) + p * ((a >> shift) & 0xFFu)) / 100u) << shift;
        }
        out[k] = v;
    }
    return k;
}

void blend_byte_fields(Kernel form, const std::uint32_t* in, std::uint32_t* out, std::size_t n,
                       std::uint32_t p) {
    std::size_t k = 0;
    if constexpr (zarn::common::kX86Kernels) {
        // The narrower forms take the rest of the row, so rows of every
        // length run through each form below the one chosen.
        if (form == Kernel::kAvx2) k = blend_bytes_avx2(in, out, n, p);
        if (form != Kernel::kPlain) k = blend_bytes_sse2(in, out, k, n, p);
    } else {
        (void)form;
    }
    blend_bytes_scalar(in, out, k, n, p);
}

template <typename Pixel>
void expand_rows(const unsigned char* src, std::size_t src_w, unsigned char* dst, std::size_t dst_w,
                 std::size_t ox, std::size_t oy, std::size_t f, std::size_t cols, std::size_t rows) {
    const auto* in = reinterpret_cast<const Pixel*>(src);
    auto* out = reinterpret_cast<Pixel*>(dst);
    for (std::size_t band = 0; band * f < rows; ++band) {
        const Pixel* from = in + (oy + band) * src_w + ox;
        Pixel* first = out + band * f * dst_w;
        std::size_t x = 0;
        for (std::size_t k = 0; x < cols; ++k) {
            const Pixel v = from[k];
            for (std::size_t r = 0; r < f && x < cols; ++r) first[x++] = v;
        }
        for (std::size_t r = 1; r < f && band * f + r < rows; ++r) {
            std::memcpy(first + r * dst_w, first, cols * sizeof(Pixel));
        }
    }
}

} // namespace

extern "C" void VscreenCopyArea(int src, int dst, int sx, int sy, int w, int h, int dx, int dy) noexcept {
    vscreen_info* s = nullptr;
    vscreen_info* d = nullptr;
    if (!two_screens(src, dst, s, d) || w <= 0 || h <= 0) return;
    const Span cx = clip(sx, dx, w, s->width, d->width);
    const Span cy = clip(sy, dy, h, s->height, d->height);
    if (cx.empty() || cy.empty()) return;
    const std::size_t bytes = static_cast<std::size_t>(cx.last - cx.first) * sizeof(std::uint32_t);
    const auto copy_row = [&](long long i) {
        std::memmove(row(*d, dx + cx.first, dy + i), row(*s, sx + cx.first, sy + i), bytes);
    };
    // Within one screen, rows moving up are copied from the top down, so
    // that no source row is overwritten before it is read.
    if (s == d && dy > sy) {
        for (long long i = cy.last - 1; i >= cy.first; --i) copy_row(i);
    } else {
        for (long long i = cy.first; i < cy.last; ++i) copy_row(i);
    }
}

namespace zarn::vscreen::detail {

Kernel best_blend_kernel() noexcept {
    static const Kernel best = common::widest_form();
    return best;
}

void copy_area_merge1(Kernel form, int src, int dst, int w, int h, int dx, int dy,
                      std::uint32_t percent) noexcept {
    const vscreen_info* d = screen_of(dst);
    if (d == nullptr) {
        merge(src, dst, w, h, dx, dy, [](const std::uint32_t*, std::uint32_t*, std::size_t, bool) {});
        return;
    }
    const std::uint32_t p = percent > 100u ? 100u : percent;
    const std::uint32_t q = 100u - p;
    const std::uint64_t m[3] = {d->visual.red_mask, d->visual.green_mask, d->visual.blue_mask};
    const auto blend = [&](std::uint32_t in, std::uint32_t out) {
        if (protected_class(out) || (in >> 24) == 254) return out;
        std::uint32_t v = out & 0xFF000000u;
        for (const std::uint64_t mask : m) {
            v |= static_cast<std::uint32_t>(((q * (out & mask) + p * (in & mask)) / 100u) & mask);
        }
        return v;
    };
    // With the three colour fields in the three low bytes, a field's blend
    // is the blend of its byte, and the class rule picks per pixel.
    std::uint64_t bytes = 0;
    for (const std::uint64_t mask : m) bytes |= mask;
    const bool byte_fields =
        bytes == 0xFFFFFF && std::all_of(std::begin(m), std::end(m), [](std::uint64_t mask) {
            return mask == 0xFF || mask == 0xFF00 || mask == 0xFF0000;
        });
    merge(src, dst, w, h, dx, dy, [&](const std::uint32_t* in, std::uint32_t* out, std::size_t n, bool same) {
        if (!byte_fields || same) {
            each_pixel(in, out, n, blend);
            return;
        }
        blend_byte_fields(form, in, out, n, p);
    });
}

} // namespace zarn::vscreen::detail

extern "C" void VscreenCopyAreaMerge1(int src, int dst, int w, int h, int dx, int dy,
                                      std::uint32_t percent) noexcept {
    copy_area_merge1(best_blend_kernel(), src, dst, w, h, dx, dy, percent);
}

extern "C" void VscreenCopyAreaMerge3(int src, int dst, int w, int h, int dx, int dy) noexcept {
    const vscreen_info* d = screen_of(dst);
    const unsigned long r = d ? d->visual.red_mask : 0;
    const unsigned long g = d ? d->visual.green_mask : 0;
    const unsigned long b = d ? d->visual.blue_mask : 0;
    merge(src, dst, w, h, dx, dy, [&](const std::uint32_t* in, std::uint32_t* out, std::size_t n, bool) {
        each_pixel(in, out, n, [&](std::uint32_t s, std::uint32_t o) {
            const std::uint32_t c = s >> 24;
            if (protected_class(o) || c == 254) return o;
            if (c == 255) return darken_pixel(o, r, g, b);
            return s;
        });
    });
}

extern "C" void VscreenCopyAreaMerge3NoDark(int src, int dst, int w, int h, int dx, int dy) noexcept {
    merge(src, dst, w, h, dx, dy, [](const std::uint32_t* in, std::uint32_t* out, std::size_t n, bool) {
        each_pixel(in, out, n, [](std::uint32_t s, std::uint32_t o) {
            return protected_class(o) || (s >> 24) >= 254 ? o : s;
        });
    });
}

extern "C" void vscreen_copy_area_rep(int src, int dst, int sx, int sy, int w, int h, int dx, int dy,
                                      int x_factor, int y_factor) noexcept {
    vscreen_info* s = nullptr;
    vscreen_info* d = nullptr;
    if (!two_screens(src, dst, s, d) || w <= 0 || h <= 0) return;
    if (x_factor < 1 || x_factor > 100 || y_factor < 1 || y_factor > 100) {
        raise(msg::kBadRepeat);
        return;
    }
    w = std::min(w, kRowLimit / x_factor);
    const long long xf = x_factor;
    const long long yf = y_factor;
    // Source columns inside the source, then the destination columns they
    // expand to, cut to the destination.
    const Span cx = clip(sx, 0, w, s->width, w);
    const Span cy = clip(sy, 0, h, s->height, h);
    if (cx.empty() || cy.empty()) return;
    const long long out_first = std::max(dx + cx.first * xf, 0LL);
    const long long out_last = std::min(dx + cx.last * xf, static_cast<long long>(d->width));
    if (out_last <= out_first) return;
    const auto count = static_cast<int>(cx.last - cx.first);
    const std::size_t skip = static_cast<std::size_t>(out_first - (dx + cx.first * xf));
    const std::size_t bytes = static_cast<std::size_t>(out_last - out_first) * sizeof(std::uint32_t);
    std::uint32_t buffer[kRowLimit];
    for (long long i = cy.first; i < cy.last; ++i) {
        vscreen_expand_pixels(row(*s, sx + cx.first, sy + i), count, x_factor - 1, buffer);
        for (long long k = 0; k < yf; ++k) {
            const long long y = dy + i * yf + k;
            if (y < 0 || y >= static_cast<long long>(d->height)) continue;
            std::memmove(row(*d, out_first, y), buffer + skip, bytes);
        }
    }
}

extern "C" void vscreen_copy_area_ratio(int src, int dst, int sx, int sy, int sw, int sh, int dx, int dy,
                                        int dw, int dh) noexcept {
    vscreen_info* s = nullptr;
    vscreen_info* d = nullptr;
    if (!two_screens(src, dst, s, d) || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    if (dw > kRowLimit || dh > kRowLimit) {
        raise(msg::kBadRepeat);
        return;
    }
    // Sampled near the centre of each destination pixel.
    const auto sample = [](long long i, long long from, long long to) {
        return std::min(((i + 1) * from - from / 2) / to, from - 1);
    };
    // Both the destination and the sampled source column grow with i, so
    // the columns inside both screens are one run.
    std::uint16_t column[kRowLimit];
    long long i0 = dw;
    long long i1 = 0;
    for (long long i = 0; i < dw; ++i) {
        column[i] = static_cast<std::uint16_t>(sample(i, sw, dw));
        const long long from = sx + column[i];
        const long long to = dx + i;
        if (from >= 0 && from < static_cast<long long>(s->width) && to >= 0 &&
            to < static_cast<long long>(d->width)) {
            i0 = std::min(i0, i);
            i1 = i + 1;
        }
    }
    if (i1 <= i0) return;
    const std::size_t bytes = static_cast<std::size_t>(i1 - i0) * sizeof(std::uint32_t);
    std::uint32_t buffer[kRowLimit];
    long long previous = -1;
    for (long long j = 0; j < dh; ++j) {
        const long long r = sample(j, sh, dh);
        const long long from = sy + r;
        const long long to = dy + j;
        if (from < 0 || from >= static_cast<long long>(s->height) || to < 0 ||
            to >= static_cast<long long>(d->height)) {
            continue;
        }
        if (r != previous) {
            // Indexed from the row's start: sx may lie left of the screen,
            // and a pointer before the row is out of bounds.
            const std::uint32_t* in = row(*s, 0, from);
            for (long long i = i0; i < i1; ++i) buffer[i] = in[sx + column[i]];
            previous = r;
        }
        std::memmove(row(*d, dx + i0, to), buffer + i0, bytes);
    }
}

extern "C" void vscreen_expand_pixels(const std::uint32_t* in, int count, int n,
                                      std::uint32_t* out) noexcept {
    if (in == nullptr || out == nullptr || count <= 0 || n < 0) return;
    if (n == 0) {
        std::memmove(out, in, static_cast<std::size_t>(count) * sizeof(std::uint32_t));
        return;
    }
    for (int k = 0; k < count; ++k) {
        const std::uint32_t v = in[k];
        for (int r = 0; r <= n; ++r) *out++ = v;
    }
}

extern "C" void vscreen_expand_image(const void* src, int src_w, int src_h, void* dst, int dst_w, int dst_h,
                                     int ox, int oy, int factor, int bits_per_pixel) noexcept {
    if (src == nullptr || dst == nullptr || src_w < 1 || src_h < 1 || dst_w < 1 || dst_h < 1) return;
    // An origin outside the source, on either side, reads nothing.
    if (ox < 0 || oy < 0 || ox >= src_w || oy >= src_h) return;
    const std::size_t f = factor > 5 ? 5 : (factor < 1 ? 1 : static_cast<std::size_t>(factor));
    const std::size_t cols =
        std::min(static_cast<std::size_t>(src_w - ox) * f, static_cast<std::size_t>(dst_w));
    const std::size_t rows =
        std::min(static_cast<std::size_t>(src_h - oy) * f, static_cast<std::size_t>(dst_h));
    const auto* in = static_cast<const unsigned char*>(src);
    auto* out = static_cast<unsigned char*>(dst);
    const auto sw = static_cast<std::size_t>(src_w);
    const auto dw = static_cast<std::size_t>(dst_w);
    const auto x = static_cast<std::size_t>(ox);
    const auto y = static_cast<std::size_t>(oy);
    switch (bits_per_pixel) {
    case 16:
        expand_rows<std::uint16_t>(in, sw, out, dw, x, y, f, cols, rows);
        break;
    case 32:
        expand_rows<std::uint32_t>(in, sw, out, dw, x, y, f, cols, rows);
        break;
    default:
        expand_rows<std::uint8_t>(in, sw, out, dw, x, y, f, cols, rows);
        break;
    }
}
