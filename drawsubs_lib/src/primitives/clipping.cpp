// Clipping of points and segments against a drawing area, the pen with its
// one current point, markers, the arrow and the clipped line.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>

#include "detail/drawing.hpp"
#include "drawsubs.h"
#include "vscreen.h"

using zarn::drawsubs::detail::kPi;
using zarn::drawsubs::detail::round_pixel;

namespace {

// Shared by moveto_vscreen and moveto_vscreen_wide.
std::int32_t g_current[2] = {0, 0};

// Clips a copy of the segment; false when nothing of it is inside.
bool clip_both(XYPoint8 a, XYPoint8 b, const double* origin, const double* size, XYPoint8& ca, XYPoint8& cb) {
    // A segment of no length is rejected even when its point lies inside, since it has no slope to
    // cut along.
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    if (dx == 0.0 && dy == 0.0) return false;
    const double x0 = origin[0], x1 = origin[0] + size[0];
    const double y0 = origin[1], y1 = origin[1] + size[1];

    // Each edge first rejects a segment with both ends beyond it. After that, an end still beyond
    // the edge has its partner on the other side, so the divisor below cannot be zero.
    if (a.x < x0 && b.x < x0) return false;
    if (a.x < x0) {
        // The end moves along the segment to the edge. With x0 = 0, a = (-10, 0) and b = (10, 20),
        // the slope is 1 and a becomes (0, 20 + (0 - 10) * 1) = (0, 10). The original dx and dy
        // stay valid, as a cut keeps the slope.
        a = {x0, b.y + (x0 - b.x) * dy / dx};
    } else if (b.x < x0) {
        b = {x0, a.y + (x0 - a.x) * dy / dx};
    }
    if (a.x > x1 && b.x > x1) return false;
    if (a.x > x1) {
        a = {x1, b.y + (x1 - b.x) * dy / dx};
    } else if (b.x > x1) {
        b = {x1, a.y + (x1 - a.x) * dy / dx};
    }
    // The y tests must see the ends already cut in x, because that is how a segment passing
    // outside a corner is found. For an area from 0 to 10, (-6, 2) to (2, -6) is cut to (0, -4) to
    // (2, -6) and rejected here.
    if (a.y < y0 && b.y < y0) return false;
    if (a.y < y0) {
        a = {b.x + (y0 - b.y) * dx / dy, y0};
    } else if (b.y < y0) {
        b = {a.x + (y0 - a.y) * dx / dy, y0};
    }
    if (a.y > y1 && b.y > y1) return false;
    if (a.y > y1) {
        a = {b.x + (y1 - b.y) * dx / dy, y1};
    } else if (b.y > y1) {
        b = {a.x + (y1 - a.y) * dx / dy, y1};
    }
    ca = a;
    cb = b;
    return true;
}

// Draws from the current point to the new one, without clipping. The current point is kept in
// whole pixels and not per unit, so each separate polyline has to start with a DRAWSUBS_MOVE_ONLY
// call.
void pen(const XYPoint8* point, std::uint32_t colour, unsigned unit, bool wide) {
    const std::int32_t x = round_pixel(point->x);
    const std::int32_t y = round_pixel(point->y);
    if (colour != DRAWSUBS_MOVE_ONLY) {
        const int u = static_cast<int>(unit);
        VscreenSetForeground(u, colour);
        if (wide) {
            vscreen_draw_wide_line(u, g_current[0], g_current[1], x, y);
        } else {
            vscreen_draw_line(u, g_current[0], g_current[1], x, y);
        }
    }
    // The point advances after a plain move as well as after a line, so the next segment starts
    // where this call ended.
    g_current[0] = x;
    g_current[1] = y;
}

XYPoint8 middle(const XYPoint8& a, const XYPoint8& b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

} // namespace

// Returns 0 for a point inside or exactly on an edge, otherwise one bit per edge crossed: 8 below
// the x range, 4 above it, 1 below the y range, 2 above it. A point beyond both lower edges gives
// 8 + 1 = 9.
extern "C" uint16_t inside_test(const XYPoint8* p, const double* origin, const double* size) noexcept {
    uint16_t code = 0;
    if (p->x < origin[0]) {
        code = 8;
    } else if (p->x > origin[0] + size[0]) {
        code = 4;
    }
    if (p->y < origin[1]) {
        code += 1;
    } else if (p->y > origin[1] + size[1]) {
        code += 2;
    }
    return code;
}

// Expects in to lie inside the area and out outside it. Then the two differ along the axis being
// cut and the divisions are defined.
extern "C" void one_out_point(const XYPoint8* in, const XYPoint8* out, XYPoint8* result, const double* origin,
                              const double* size) noexcept {
    // Both points are copied and the result is stored last, so result may be the same object as in
    // or out.
    const XYPoint8 p = *in;
    XYPoint8 r = *out;
    const double x0 = origin[0], x1 = origin[0] + size[0];
    const double y0 = origin[1], y1 = origin[1] + size[1];
    if (r.x < x0) {
        r = {x0, p.y + (r.y - p.y) / (r.x - p.x) * (x0 - p.x)};
    } else if (r.x > x1) {
        r = {x1, p.y + (r.y - p.y) / (r.x - p.x) * (x1 - p.x)};
    }
    // The y test works on the point already cut in x, so two cuts can follow each other. For an
    // area from 0 to 10, in (5, 5) and out (-5, 25), the x cut gives (0, 15) and the y cut then
    // gives (2.5, 10).
    if (r.y < y0) {
        r = {p.x + (r.x - p.x) / (r.y - p.y) * (y0 - p.y), y0};
    } else if (r.y > y1) {
        r = {p.x + (r.x - p.x) / (r.y - p.y) * (y1 - p.y), y1};
    }
    *result = r;
}

// Gives the share of the segment that is cut away, measured from the outer end. For an area from 0
// to 10, in (5, 5) and out (15, 5) give (15 - 10) / 10 = 0.5.
extern "C" void one_out_reduce(const XYPoint8* in, const XYPoint8* out, double* fraction,
                               const double* origin, const double* size) noexcept {
    XYPoint8 r;
    one_out_point(in, out, &r, origin, size);
    // The axis with the larger extent is the divisor, which avoids dividing by zero on horizontal
    // and vertical segments.
    const double dx = out->x - in->x;
    const double dy = out->y - in->y;
    *fraction = std::fabs(dx) > std::fabs(dy) ? (out->x - r.x) / dx : (out->y - r.y) / dy;
}

// The outputs c1 and c2 are written only when some of the segment remains, so a caller must look
// at rejected before using them.
extern "C" void bothout_points(const XYPoint8* p1, const XYPoint8* p2, XYPoint8* c1, XYPoint8* c2,
                               const double* origin, const double* size, uint16_t* rejected) noexcept {
    *rejected = 1;
    XYPoint8 a, b;
    if (!clip_both(*p1, *p2, origin, size, a, b)) return;
    *c1 = a;
    *c2 = b;
    *rejected = 0;
}

// f1 is the share cut off at p1 and f2 the share cut off at p2, both of the full length. For an
// area from 0 to 10, (-10, 5) to (30, 5) gives 10 / 40 = 0.25 and 20 / 40 = 0.5. Both stay
// unwritten when the segment is rejected.
extern "C" void bothout_reduce(const XYPoint8* p1, const XYPoint8* p2, double* f1, double* f2,
                               const double* origin, const double* size, uint16_t* rejected) noexcept {
    XYPoint8 a, b;
    bothout_points(p1, p2, &a, &b, origin, size, rejected);
    if (*rejected != 0) return;
    const double dx = p2->x - p1->x;
    const double dy = p2->y - p1->y;
    if (std::fabs(dx) > std::fabs(dy)) {
        *f1 = (a.x - p1->x) / dx;
        *f2 = (p2->x - b.x) / dx;
    } else {
        *f1 = (a.y - p1->y) / dy;
        *f2 = (p2->y - b.y) / dy;
    }
}

// Clamps the point in place against the area rounded to pixels and returns 1 only if it did not
// have to move. Each axis is clamped by itself, so a moved point generally leaves the line it was
// on.
extern "C" int16_t linside_move(int32_t* point, const double* origin, const double* size) noexcept {
    const std::int32_t xl = round_pixel(origin[0]), xh = round_pixel(origin[0] + size[0]);
    const std::int32_t yl = round_pixel(origin[1]), yh = round_pixel(origin[1] + size[1]);
    int16_t inside = 1;
    if (point[0] < xl) {
        point[0] = xl;
        inside = 0;
    } else if (point[0] > xh) {
        point[0] = xh;
        inside = 0;
    }
    if (point[1] < yl) {
        point[1] = yl;
        inside = 0;
    } else if (point[1] > yh) {
        point[1] = yh;
        inside = 0;
    }
    return inside;
}

// Same clamping and result as linside_move, but on doubles and against the unrounded edges.
extern "C" int lInsideMove(double* point, const double* origin, const double* size) noexcept {
    int inside = 1;
    if (point[0] < origin[0]) {
        point[0] = origin[0];
        inside = 0;
    } else if (point[0] > origin[0] + size[0]) {
        point[0] = origin[0] + size[0];
        inside = 0;
    }
    if (point[1] < origin[1]) {
        point[1] = origin[1];
        inside = 0;
    } else if (point[1] > origin[1] + size[1]) {
        point[1] = origin[1] + size[1];
        inside = 0;
    }
    return inside;
}

// The angle is measured from the positive y axis towards positive x, since x takes the sine and y
// the cosine. The tip lies dims[2] behind the point, the shaft has length dims[0] and the barbs
// dims[1].
extern "C" void draw_arrow(const int32_t* point, const double* origin, const double* size, const double* dims,
                           double angle, unsigned unit, drawsubs_line_fn line) noexcept {
    const auto end = [&](const std::int32_t* from, double length, double turn, std::int32_t* out) {
        out[0] = from[0] + round_pixel(length * std::sin(angle + turn));
        out[1] = from[1] + round_pixel(length * std::cos(angle + turn));
    };
    std::int32_t tip[2], shaft[2], barb1[2], barb2[2];
    end(point, dims[2], kPi, tip);
    // A tip outside the area suppresses the whole arrow, while a shaft end outside is only
    // clamped.
    if (linside_move(tip, origin, size) == 0) return;
    end(tip, dims[0], kPi, shaft);
    linside_move(shaft, origin, size);
    // The barbs leave the tip at 5/4 pi and 3/4 pi, which is 45 degrees to either side of the
    // shaft at pi.
    end(tip, dims[1], 3.9269908169872374, barb1);
    linside_move(barb1, origin, size);
    end(tip, dims[1], 2.3561944901923426, barb2);
    const int u = static_cast<int>(unit);
    line(u, tip[0], tip[1], shaft[0], shaft[1]);
    line(u, tip[0], tip[1], barb1[0], barb1[1]);
    line(u, tip[0], tip[1], barb2[0], barb2[1]);
}

extern "C" void convert_point(const mpj_projection8* projection, const mpj_region8* region,
                              const overlay_point8* point, const double* offset, XYPoint8* result) noexcept {
    latlon8 earth{};
    earth.lat = point->lat;
    earth.lon = point->lon;
    // A failed projection writes no position: the offset itself is taken.
    XYPoint8 local{0.0, 0.0};
    unsigned char visible = 0;
    const message_code status = mpj_earth_to_pixel(projection, region, &earth, &local, &visible);
    // The failure is signalled but does not end the call, so result is written in every case.
    if (status != MESSAGE_SUCCESS) qor_signal(status);
    result->x = offset[0] + local.x;
    result->y = offset[1] + local.y;
}

extern "C" void moveto_vscreen(const XYPoint8* point, uint32_t colour, unsigned unit) noexcept {
    pen(point, colour, unit, false);
}

extern "C" void moveto_vscreen_wide(const XYPoint8* point, uint32_t colour, unsigned unit) noexcept {
    pen(point, colour, unit, true);
}

// Style 0 draws a small rectangle, style 2 a diamond reaching 2 pixels from the centre, and every
// other style the four direct neighbours with the centre left untouched. No clipping is done here.
extern "C" void overlaydot(int32_t x, int32_t y, unsigned style, unsigned unit) noexcept {
    const int u = static_cast<int>(unit);
    if (style == 0) {
        vscreen_draw_rectangle(u, x - 1, y - 1, 2, 2);
    } else if (style == 2) {
        vscreen_draw_line(u, x - 2, y, x, y + 2);
        vscreen_draw_line(u, x, y + 2, x + 2, y);
        vscreen_draw_line(u, x + 2, y, x, y - 2);
        vscreen_draw_line(u, x, y - 2, x - 2, y);
    } else {
        vscreen_draw_point(u, x, y + 1);
        vscreen_draw_point(u, x + 1, y);
        vscreen_draw_point(u, x, y - 1);
        vscreen_draw_point(u, x - 1, y);
    }
}

// Returns 1 when a line was drawn and 0 when nothing of it is inside. The midpoint is that of the
// visible part, so a label placed there belongs to what is seen.
extern "C" int draw_clipped_line(unsigned unit, const XYPoint8* p1, const XYPoint8* p2, const double* origin,
                                 const double* size, drawsubs_line_fn line, XYPoint8* midpoint) noexcept {
    const uint16_t c1 = inside_test(p1, origin, size);
    const uint16_t c2 = inside_test(p2, origin, size);
    XYPoint8 a = *p1;
    XYPoint8 b = *p2;
    if (c1 == 0 && c2 != 0) {
        one_out_point(p1, p2, &b, origin, size);
    } else if (c1 != 0 && c2 == 0) {
        // The inner point has to be passed first, hence the swapped order.
        one_out_point(p2, p1, &a, origin, size);
    } else if (c1 != 0 && c2 != 0) {
        // A shared bit means both ends lie beyond the same edge, as with codes 8 and 9. Codes 8
        // and 1 share none, yet the segment may still miss the corner, which clip_both decides.
        if ((c1 & c2) != 0 || !clip_both(*p1, *p2, origin, size, a, b)) {
            *midpoint = {0.0, 0.0};
            return 0;
        }
    }
    // Rounding waits until after the cut, and the midpoint is taken from the unrounded ends.
    line(static_cast<int>(unit), round_pixel(a.x), round_pixel(a.y), round_pixel(b.x), round_pixel(b.y));
    *midpoint = middle(a, b);
    return 1;
}
