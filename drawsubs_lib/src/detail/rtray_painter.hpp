// The radial line painter of the real-time ray display: a direction, a bin
// range and a start range become a 16.16 fixed-point walk over the image,
// which paints the ray's bytes through the pixel table over the background,
// restores the background, or draws the marker. One kernel a way and a
// pixel size; the walk uses integer additions only and never leaves the
// window limits, which are kept inside the image.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "binary_angles.h"

namespace zarn::drawsubs::detail {

// A double as a 32-bit value, saturating (NaN gives 0): products of
// unbounded values must not make the conversion undefined.
inline std::int32_t saturate_i32(double v) {
    if (!(v == v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

// floor(v * 65536 + 0.5), the 16.16 form of a pixel coordinate.
inline std::int32_t to_fixed16(double v) {
    return saturate_i32(std::floor(v * 65536.0 + 0.5));
}

struct RtrayPainter {
    unsigned char* image = nullptr;
    const std::uint32_t* background = nullptr;
    std::int32_t screen_width = 0;
    std::int32_t screen_height = 0;
    std::int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0; // 16.16, rows downward
    double center_sx = 0, center_sy = 0;
    double bins_per_px_x = 1, bins_per_px_y = 1;
    std::uint32_t pixel_table[256] = {};
    std::uint32_t marker_pixel = 0;
    std::int32_t image_depth = 8;
};

struct RtrayLine {
    std::int32_t x16 = 0, y16 = 0;
    std::int32_t dx = 0, dy = 0;
    std::int16_t repeat = 0;
    // Wide enough for 32767 bins of 128 sub-steps.
    std::int32_t count = 0;
};

// The window limits from the upward window (left column, bottom row counted
// from the screen's bottom, width, height), kept within the screen so that
// no walk can reach outside the buffers.
inline void set_window_limits(RtrayPainter& p, double win_x, double win_y, double win_width,
                              double win_height) {
    const double h = p.screen_height;
    const std::int32_t wmax = p.screen_width * 65536;
    const std::int32_t hmax = p.screen_height * 65536;
    p.xmin = std::clamp(to_fixed16(win_x), 0, wmax);
    p.xmax = std::clamp(to_fixed16(win_x + win_width), 0, wmax);
    p.ymin = std::clamp(to_fixed16(h - win_y - win_height), 0, hmax);
    p.ymax = std::clamp(to_fixed16(h - win_y), 0, hmax);
}

inline bool inside_limits(const RtrayPainter& p, std::int32_t px, std::int32_t py) {
    return p.xmin < px && px < p.xmax && p.ymin < py && py < p.ymax;
}

inline RtrayLine rtray_line_setup(const RtrayPainter& p, std::uint32_t angle, std::int16_t bins,
                                  double start) {
    RtrayLine l;
    const double theta = fRadianFromBin4(angle);
    const double ux = std::cos(theta) / p.bins_per_px_x;
    const double uy = std::sin(theta) / p.bins_per_px_y;
    const double sx = p.center_sx + start * ux;
    const double sy = p.center_sy + start * uy;
    // A scale of 0 or NaN gives no direction to walk: nothing is painted.
    if (!std::isfinite(ux) || !std::isfinite(uy)) return l;
    const double repeat = std::trunc(1.01 * std::max(std::fabs(ux), std::fabs(uy)));
    // Sub-steps stay below one pixel; only their number is capped.
    l.dx = to_fixed16(ux / (repeat + 1.0));
    l.dy = to_fixed16(uy / (repeat + 1.0));
    l.repeat = static_cast<std::int16_t>(repeat < 127.0 ? (repeat > 0.0 ? repeat : 0.0) : 127.0);
    l.x16 = to_fixed16(sx);
    l.y16 = to_fixed16(sy);
    const std::int64_t px = static_cast<std::int64_t>(l.x16) + 0x8000;
    const std::int64_t py = static_cast<std::int64_t>(l.y16) + 0x8000;
    if (!(p.xmin < px && px < p.xmax && p.ymin < py && py < p.ymax)) {
        l.count = 0;
        return l;
    }
    l.count = bins > 0 ? bins * (l.repeat + 1) : 0;
    return l;
}

enum class RtrayWay { Data, Restore, Marker };

inline bool stays_on_top(std::uint32_t background) {
    const std::uint32_t c = background >> 24;
    return c <= 2 || c == 11;
}

// The walk of one line. Data: data holds the ray's bytes, first_repeat and
// repeat the sub-steps minus one of the first and of every later byte.
template <typename Pixel, RtrayWay Way>
void rtray_walk(const RtrayPainter& p, const RtrayLine& l, const unsigned char* data = nullptr,
                int first_repeat = 0, int repeat = 0) {
    std::int32_t px = static_cast<std::int32_t>(static_cast<std::uint32_t>(l.x16) + 0x8000u);
    std::int32_t py = static_cast<std::int32_t>(static_cast<std::uint32_t>(l.y16) + 0x8000u);
    if (!inside_limits(p, px, py) || l.count <= 0) return;
    Pixel* const image = reinterpret_cast<Pixel*>(p.image);
    const std::uint32_t* const bg = p.background;
    const std::int32_t xmin = p.xmin, xmax = p.xmax, ymin = p.ymin, ymax = p.ymax;
    const std::int32_t dx = l.dx, dy = l.dy;
    const std::int32_t side = dx > 0 ? 1 : -1;
    const std::int32_t row = dy > 0 ? p.screen_width : -p.screen_width;
    std::int64_t at = static_cast<std::int64_t>(p.screen_width) * (py >> 16) + (px >> 16);
    std::uint32_t t = 0;
    int countdown = 0;
    if constexpr (Way == RtrayWay::Data) {
        t = p.pixel_table[*data];
        countdown = first_repeat + 1;
    }
    const auto put = [&](std::int64_t i) {
        if constexpr (Way == RtrayWay::Data) {
            const std::uint32_t b = bg[i];
            image[i] = static_cast<Pixel>((t >> 24) == 254 || stays_on_top(b) ? b : t);
        } else if constexpr (Way == RtrayWay::Restore) {
            image[i] = static_cast<Pixel>(bg[i]);
        } else {
            image[i] = static_cast<Pixel>(p.marker_pixel);
        }
    };
    for (std::int32_t n = l.count; n > 0; --n) {
        if constexpr (Way == RtrayWay::Data) {
            if (--countdown < 0) {
                t = p.pixel_table[*++data];
                countdown = repeat;
            }
        }
        put(at);
        const std::int32_t ox = px >> 16;
        px += dx;
        if (px <= xmin || px >= xmax) return;
        if ((px >> 16) != ox) {
            at += side;
            put(at);
        }
        const std::int32_t oy = py >> 16;
        py += dy;
        if (py <= ymin || py >= ymax) return;
        if ((py >> 16) != oy) at += row;
    }
}

// The nine kernels.
inline void rtray_paint_line8(const RtrayPainter& p, const RtrayLine& l, const unsigned char* d, int r1,
                              int r2) {
    rtray_walk<std::uint8_t, RtrayWay::Data>(p, l, d, r1, r2);
}
inline void rtray_paint_line16(const RtrayPainter& p, const RtrayLine& l, const unsigned char* d, int r1,
                               int r2) {
    rtray_walk<std::uint16_t, RtrayWay::Data>(p, l, d, r1, r2);
}
inline void rtray_paint_line32(const RtrayPainter& p, const RtrayLine& l, const unsigned char* d, int r1,
                               int r2) {
    rtray_walk<std::uint32_t, RtrayWay::Data>(p, l, d, r1, r2);
}
inline void rtray_restore_line8(const RtrayPainter& p, const RtrayLine& l) {
    rtray_walk<std::uint8_t, RtrayWay::Restore>(p, l);
}
inline void rtray_restore_line16(const RtrayPainter& p, const RtrayLine& l) {
    rtray_walk<std::uint16_t, RtrayWay::Restore>(p, l);
}
inline void rtray_restore_line32(const RtrayPainter& p, const RtrayLine& l) {
    rtray_walk<std::uint32_t, RtrayWay::Restore>(p, l);
}
inline void rtray_marker_line8(const RtrayPainter& p, const RtrayLine& l) {
    rtray_walk<std::uint8_t, RtrayWay::Marker>(p, l);
}
inline void rtray_marker_line16(const RtrayPainter& p, const RtrayLine& l) {
    rtray_walk<std::uint16_t, RtrayWay::Marker>(p, l);
}
inline void rtray_marker_line32(const RtrayPainter& p, const RtrayLine& l) {
    rtray_walk<std::uint32_t, RtrayWay::Marker>(p, l);
}

// The kernels of the painter's depth.
inline void rtray_paint(const RtrayPainter& p, const RtrayLine& l, const unsigned char* data) {
    if (p.image_depth == 32)
        rtray_paint_line32(p, l, data, l.repeat, l.repeat);
    else if (p.image_depth == 16)
        rtray_paint_line16(p, l, data, l.repeat, l.repeat);
    else
        rtray_paint_line8(p, l, data, l.repeat, l.repeat);
}
inline void rtray_restore(const RtrayPainter& p, const RtrayLine& l) {
    if (p.image_depth == 32)
        rtray_restore_line32(p, l);
    else if (p.image_depth == 16)
        rtray_restore_line16(p, l);
    else
        rtray_restore_line8(p, l);
}
inline void rtray_marker(const RtrayPainter& p, const RtrayLine& l) {
    if (p.image_depth == 32)
        rtray_marker_line32(p, l);
    else if (p.image_depth == 16)
        rtray_marker_line16(p, l);
    else
        rtray_marker_line8(p, l);
}

} // namespace zarn::drawsubs::detail
