// The repaint rectangles of one wedge of the real-time ray display: bands
// of 40 rows, each as wide as the wedge is within it, or one rectangle when
// the wedge crosses the radar's row.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "binary_angles.h"
#include "detail/rtray_painter.hpp"

namespace zarn::drawsubs::detail {

struct RtrayGeometry {
    double win_x = 0, win_y = 0, win_width = 2, win_height = 2; // upward system
    double center_x = 0, center_y = 0.5;
    double center_sx = 0, center_sy = 0; // rows downward
    double aspect = 1;
    double corner_tr = 0, corner_br = 0, corner_bl = 0, corner_tl = 0;
    std::int32_t screen_width = 0;
};

struct RepaintRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

inline void set_corners(RtrayGeometry& g) {
    const auto dir = [&](double x, double y) { return -std::atan2(y - g.center_y, x - g.center_x); };
    const double r = g.win_x + g.win_width, t = g.win_y + g.win_height;
    g.corner_tr = dir(r, t);
    g.corner_br = dir(r, g.win_y);
    g.corner_bl = dir(g.win_x, g.win_y);
    g.corner_tl = dir(g.win_x, t);
}

// Heights turned positive, then the left or else the right overhang cut;
// rows are left to X, which shows only what lies in the window. A row above
// the top is the one exception: an Expose event carries its rows unsigned,
// so a band starting there would arrive below the screen and the rows of
// the band that lie on the screen would never be repainted.
inline void rtray_clip_rect(const RtrayGeometry& g, RepaintRect& r) {
    if (r.height < 0) {
        r.y += r.height;
        r.height = -r.height;
    }
    if (r.x < 0) {
        r.width += r.x;
        r.x = 0;
    } else if (static_cast<std::int64_t>(r.x) + r.width > g.screen_width) {
        r.width = g.screen_width - r.x;
    }
    if (r.y < 0) {
        r.height += r.y;
        r.y = 0;
    }
}

// Unbounded tangents are held to a size far beyond any screen, so that
// their products stay finite and convert to 32 bits.
inline double limit_extent(double v) {
    if (!(v == v)) return 0;
    return std::clamp(v, -1e8, 1e8);
}

inline constexpr std::int32_t kMaxRowsOfRoom = 65536;

inline std::int32_t floor_i32(double v) {
    return saturate_i32(std::floor(limit_extent(v)));
}

// Calls send(rect) for each clipped rectangle of the wedge between angle
// and angle + span; rectangles left without width or height are not sent.
template <typename Send>
void rtray_wedge_rects(const RtrayGeometry& g, std::uint32_t angle, std::int32_t span, Send&& send) {
    const double t1 = fRadianFromBin4(angle);
    const double t2 = fRadianFromBin4(angle + static_cast<std::uint32_t>(span));
    const double c1 = std::cos(t1), s1 = g.aspect * std::sin(t1);
    const double c2 = std::cos(t2), s2 = g.aspect * std::sin(t2);

    std::int32_t e =
        s1 > 0 ? floor_i32(g.center_y - g.win_y + 0.5) : floor_i32(g.win_y + g.win_height - g.center_y + 0.5);
    const double tangent = limit_extent(std::max(std::fabs(s1 / c1), std::fabs(s2 / c2)));
    const bool right = g.corner_tr < t1 && t1 < g.corner_br;
    if (right) {
        e = std::min(
            e, saturate_i32(std::trunc(limit_extent((g.win_x + g.win_width - g.center_x) * tangent))) + 1);
    } else if (t1 < g.corner_tl || t1 > g.corner_bl) {
        e = std::min(e, saturate_i32(std::trunc(limit_extent((g.center_x - g.win_x) * tangent))) + 2);
    }
    // No window is taller than the 16-bit rows of an event: a window set far
    // beyond them must not cost millions of events a ray.
    e = std::min(e, kMaxRowsOfRoom);

    double lo, hi;
    int flo, fhi;
    if (e <= 40) {
        const double d = c1 > 0 ? g.win_x + g.win_width - g.center_x : g.win_x - g.center_x;
        if (d < 0) {
            lo = d, hi = 0, flo = 1;
        } else {
            lo = 0, hi = d, flo = 0;
        }
        fhi = 1;
    } else {
        const double u = limit_extent(40 * c2 / std::fabs(s2));
        const double t = limit_extent(40 * c1 / std::fabs(s1));
        lo = std::min(u, t);
        hi = std::max(u, t);
        flo = lo < 0 ? 1 : 0;
        fhi = hi >= 0 ? 1 : 0;
    }
    lo = limit_extent(lo);
    hi = limit_extent(hi);
    const std::int32_t rrow = floor_i32(g.center_sy);
    const auto xl = [&](std::int32_t i) { return floor_i32(g.center_sx - 0.5 + (flo + i) * lo); };
    const auto xr = [&](std::int32_t i) { return floor_i32(g.center_sx + 2.5 + (fhi + i) * hi); };
    const auto emit = [&](std::int64_t x, std::int64_t w, std::int64_t y, std::int64_t h) {
        RepaintRect r{saturate_i32(static_cast<double>(x)), saturate_i32(static_cast<double>(y)),
                      saturate_i32(static_cast<double>(w)), saturate_i32(static_cast<double>(h))};
        rtray_clip_rect(g, r);
        if (r.width > 0 && r.height > 0) send(r);
    };

    if ((s1 >= 0 && s2 >= 0) || (s1 < 0 && s2 < 0)) {
        if (e <= 0) return;
        const std::int32_t n = (e + 39) / 40;
        const std::int32_t s = s1 >= 0 ? 1 : -1;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int64_t h = i + 1 < n ? 41 * s : static_cast<std::int64_t>(e - 40 * (n - 1)) * s;
            const std::int64_t x = xl(i);
            emit(x, static_cast<std::int64_t>(xr(i)) - x, static_cast<std::int64_t>(rrow) + 1 + 40 * s * i,
                 h);
        }
        return;
    }
    const double d = right ? g.win_x + g.win_width - g.center_x : g.center_x - g.win_x;
    const auto edge = [&](double s, double c) {
        const double slope = s / std::fabs(c);
        const std::int64_t y = floor_i32(d * slope + 0.5);
        return slope >= 0 ? y + 1 : y - 1;
    };
    const std::int64_t y1 = edge(s1, c1), y2 = edge(s2, c2);
    const std::int64_t x = xl(0);
    emit(x, static_cast<std::int64_t>(xr(0)) - x, rrow + std::min(y1, y2), y1 > y2 ? y1 - y2 : y2 - y1);
}

} // namespace zarn::drawsubs::detail
