// The frames of vertical-section displays: range and height axes with
// dotted grid lines (heights following the 4/3-earth curvature in the
// range-height display), and a frame of angle against a value.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>

#include "detail/drawing.hpp"
#include "detail/polyline.hpp"
#include "drawsubs.h"
#include "vscreen.h"

using zarn::drawsubs::detail::Polyline;
using zarn::drawsubs::detail::round_pixel;

namespace {

// Dash patterns for vscreen_set_dashes: the first has all twelve bits set, the second one bit in
// three. The drawing code below puts the solid pattern back after its dotted lines.
constexpr std::uint32_t kSolid = 0xFFF;
constexpr std::uint32_t kDotted = 0x924;

struct Frame {
    int xl, xr, yb, yt, w, h;
};

// Both edges are rounded on their own and belong to the frame, so the pixel counts are one more
// than the differences: origin 100 and size 200 give edges 100 and 300 and a width of 201.
Frame frame_of(const double* origin, const double* size) {
    Frame f{};
    f.xl = round_pixel(origin[0]);
    f.xr = round_pixel(origin[0] + size[0]);
    f.yb = round_pixel(origin[1]);
    f.yt = round_pixel(origin[1] + size[1]);
    f.w = f.xr - f.xl + 1;
    f.h = f.yt - f.yb + 1;
    return f;
}

// Ticks of an axis: the first value, its pixel offset and their count.
struct Ticks {
    int first = 0, offset = 0, count = 0;
};

// Base is the value at pixel 0, and the first tick is the multiple of step at or above it. Base 13
// at 0.5 units a pixel with step 20 and 201 pixels gives first 20, offset 14 and 5 ticks, up to
// 100. Step must not be 0.
Ticks ticks_of(double base, double units_per_pixel, int step, int pixels) {
    Ticks t;
    t.first = static_cast<int>(std::ceil(base / step)) * step;
    t.offset = round_pixel((t.first - base) / units_per_pixel);
    t.count = pixels < t.offset ? 0 : static_cast<int>((pixels - t.offset) * units_per_pixel) / step + 1;
    return t;
}

// The horizontal axis and its grid lines; the number of ticks.
int horizontal_part(unsigned unit, const Frame& f, double left_value, double sx, unsigned char ladder,
                    std::uint32_t grid, std::uint32_t axis, unsigned short lines, unsigned label_height,
                    unsigned flags, bool solid_first) {
    const int u = static_cast<int>(unit);
    const int step = GetGridStep(sx, 60, ladder);
    if (step == 0) return 0;
    // The search begins half a pixel left of the frame, so a tick that rounds onto the left edge
    // is kept: with left 20.3, scale 1 and step 20 it finds 20 instead of 40. Offset and count are
    // then taken again from the true left value.
    Ticks t = ticks_of(left_value - 0.5 * sx, sx, step, f.w);
    t.offset = round_pixel((t.first - left_value) / sx);
    t.count = f.w < t.offset ? 0 : static_cast<int>((f.w - t.offset) * sx) / step + 1;
    if (solid_first) vscreen_set_dashes(u, kSolid);
    VscreenSetForeground(u, axis);
    vscreen_set_font_by_height(u, static_cast<int>(label_height));
    // The axis lies 2 pixels below the frame, and with no plus flag its ticks and labels point
    // further away from the picture.
    draw_horz_axis(f.xl, f.yb - 2, f.w, sx, t.first, step, t.offset, t.count, flags, unit);
    if (lines != 0) {
        vscreen_set_dashes(u, kDotted);
        VscreenSetForeground(u, grid);
        for (int i = 0; i < t.count; ++i) {
            // The same rounding as in draw_axis, so each grid line meets its tick; lines that
            // would fall on the left or right edge are left out.
            const int x = f.xl + t.offset + round_pixel(static_cast<double>(i) * step / sx);
            if (x != f.xl && x != f.xr) vscreen_draw_line(u, x, f.yb, x, f.yt);
        }
        vscreen_set_dashes(u, kSolid);
    }
    // rhi_grid sets the fineness of its curves from this count.
    return t.count;
}

// Both flat vertical axes and their grid lines.
void flat_vertical_part(unsigned unit, const Frame& f, double bottom_value, double sy, unsigned char ladder,
                        std::uint32_t grid, std::uint32_t axis, unsigned short lines, unsigned label_height) {
    const int u = static_cast<int>(unit);
    const int step = GetGridStep(sy, 60, ladder);
    if (step == 0) return;
    const Ticks t = ticks_of(bottom_value, sy, step, f.h);
    VscreenSetForeground(u, axis);
    vscreen_set_font_by_height(u, static_cast<int>(label_height));
    draw_vert_axis(f.xl - 2, f.yb, f.h, sy, t.first, step, t.offset, t.count, 0, unit);
    if (lines != 0) {
        vscreen_set_dashes(u, kDotted);
        VscreenSetForeground(u, grid);
        for (int i = 0; i < t.count; ++i) {
            const int y = f.yb + t.offset + round_pixel(static_cast<double>(i) * step / sy);
            if (y != f.yb) vscreen_draw_line(u, f.xl, y, f.xr, y);
        }
        vscreen_set_dashes(u, kSolid);
    }
    // The grid lines may have left their own colour current, so the axis colour is set again
    // before the right axis.
    VscreenSetForeground(u, axis);
    vscreen_set_font_by_height(u, static_cast<int>(label_height));
    draw_vert_axis(f.xr + 2, f.yb, f.h, sy, t.first, step, t.offset, t.count, AXIS_TICKS_PLUS, unit);
}

struct Scales {
    double left, bottom, sx, sy;
};

// Left and bottom are the values at the frame's lower left corner, measured from centre: origin
// 100, centre 300 and scale 0.5 give -100. Mode 1 divides each offset and its scale by the same
// factor, so the units change but not the place of a value on the screen.
Scales section_scales(const double* origin, const double* scale, const double* centre, unsigned mode) {
    Scales s{(origin[0] - centre[0]) * scale[0], (origin[1] - centre[1]) * scale[1], scale[0], scale[1]};
    if (mode == 1) {
        s.left /= 1.852;
        s.sx /= 1.852;
        s.bottom /= 0.3048;
        s.sy /= 0.3048;
    }
    return s;
}

} // namespace

extern "C" void cross_grid(unsigned unit, const double* origin, const double* size, const double* scale,
                           const double* centre, unsigned grid, unsigned axis, unsigned short lines,
                           unsigned label_height, unsigned mode) noexcept {
    const Frame f = frame_of(origin, size);
    const Scales s = section_scales(origin, scale, centre, mode);
    horizontal_part(unit, f, s.left, s.sx, 0, grid, axis, lines, label_height, 0, false);
    flat_vertical_part(unit, f, s.bottom, s.sy, 0, grid, axis, lines, label_height);
}

extern "C" void beam_grid(unsigned unit, const double* origin, const double* size, const double* start,
                          const double* span, unsigned grid, unsigned axis, unsigned short lines,
                          unsigned label_height, unsigned mode, const unsigned char* ladders) noexcept {
    const Frame f = frame_of(origin, size);
    double bottom = start[1], vertical_span = span[1];
    // Only the plain ladder is converted; values on the minute and angle ladders keep their units
    // in mode 1. Bottom and span must change together to keep the scale right.
    if (mode == 1 && ladders[1] == 0) {
        bottom /= 1.852;
        vertical_span /= 1.852;
    }
    // Degree labels wrap at 360, so an axis from 300 to 420 ends at 60.
    horizontal_part(unit, f, start[0], span[0] / size[0], ladders[0], grid, axis, lines, label_height,
                    AXIS_LABEL_DEGREES, false);
    flat_vertical_part(unit, f, bottom, vertical_span / size[1], ladders[1], grid, axis, lines, label_height);
}

// Range ticks are straight, but a height is lowered by the curvature at its range, so the two
// height axes differ and the grid lines are drawn as curves of short segments.
extern "C" void rhi_grid(unsigned unit, const double* origin, const double* size, const double* scale,
                         const double* centre, unsigned grid, unsigned axis, unsigned short lines,
                         unsigned label_height, unsigned mode) noexcept {
    const int u = static_cast<int>(unit);
    const Frame f = frame_of(origin, size);
    const Scales s = section_scales(origin, scale, centre, mode);
    // Takes a range in the displayed units and returns a height in them: mode 1 converts the range
    // back for fearthcurve and the result forward again.
    const auto curve = [&](double r) { return mode == 1 ? fearthcurve(1.852 * r) / 0.3048 : fearthcurve(r); };
    const int range_ticks =
        horizontal_part(unit, f, s.left, s.sx, 0, grid, axis, lines, label_height, 0, true);
    // Two segments for each range tick, and at least 5 so that a frame with few ticks still shows
    // a bend.
    const int nseg = 2 * range_ticks > 5 ? 2 * range_ticks : 5;
    const int step = GetGridStep(s.sy, 60, 0);
    // The range axis and its lines are already drawn here; only the height part is dropped.
    if (step == 0) return;
    VscreenSetForeground(u, axis);
    vscreen_set_font_by_height(u, static_cast<int>(label_height));
    // The lowest row of an edge stands for the bottom value plus the curvature at that edge's
    // range, so the base of each axis is shifted by its own amount.
    const Ticks left = ticks_of(s.bottom + curve(s.left), s.sy, step, f.h);
    draw_vert_axis(f.xl - 2, f.yb, f.h, s.sy, left.first, step, left.offset, left.count, 0, unit);
    const double right_range = s.left + size[0] * s.sx;
    const Ticks right = ticks_of(s.bottom + curve(right_range), s.sy, step, f.h);
    draw_vert_axis(f.xr + 2, f.yb, f.h, s.sy, right.first, step, right.offset, right.count, AXIS_TICKS_PLUS,
                   unit);
    // The curves go up to the highest tick of either axis, since the side with the larger
    // curvature reaches greater heights. The wide type keeps the products from overflowing.
    long long highest = left.count > 0 ? left.first + static_cast<long long>(left.count - 1) * step : 0;
    if (right.count > 0) {
        const long long r = right.first + static_cast<long long>(right.count - 1) * step;
        if (r > highest) highest = r;
    }
    if (lines == 0) return;
    vscreen_set_dashes(u, kDotted);
    VscreenSetForeground(u, grid);
    // The lowest curve starts from the bottom value without curvature, because a height below the
    // ticks of both edges can still show where the curvature is smaller.
    const long long first_line = static_cast<long long>(std::ceil(s.bottom / step)) * step;
    const long long n = (highest - first_line) / step;
    if (highest - first_line >= 0) {
        for (long long k = 0; k <= n; ++k) {
            const double value = static_cast<double>(first_line + k * step);
            // One Polyline for each height keeps the end of a curve from being joined to the start
            // of the next.
            Polyline line(origin, size, grid, unit);
            for (int j = 0; j <= nseg; ++j) {
                const double dx = j * (size[0] / nseg);
                // The step dx is in pixels and is turned into a range for the curvature: 10
                // segments over 500 pixels sample every 50. The row comes from the height above
                // bottom less the curvature there.
                const XYPoint8 p{origin[0] + dx,
                                 origin[1] + (value - s.bottom - curve(s.left + dx * s.sx)) / s.sy};
                line.add(&p);
            }
        }
    }
    vscreen_set_dashes(u, kSolid);
}
