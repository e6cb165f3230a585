// Points, dashed one-pixel lines, rectangle outlines and circles.
//
// Lines step by Bresenham on pixel addresses: along the major axis one pixel
// a step, the error starting at D / 2 (D the major distance) and gaining the
// minor distance d each step; at D or more it moves one minor step and loses
// D. dx = 4, dy = 1 from (0, 0) paints (0,0) (1,0) (2,1) (3,1) (4,1).
//
// The dash pattern is a 12-bit ring read at bit 0 and rotated left after
// each pixel (bits 0, 11, 10, ... 1 in turn). A line of D + 1 pixels leaves
// it rotated D times, in the state that served its last pixel, so the next
// line of a polyline, starting on that pixel, runs on without a jump.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "detail/screen_state.hpp"

namespace {

using namespace zarn::vscreen::detail;

constexpr std::uint32_t kRing = 0xFFFu;
constexpr int kRingBits = 12;

// Pixels a line asks for ahead of the one it paints. Unless a line is
// nearly level, most of its steps land on a cache line of their own, a row
// apart from the last, which the hardware's prefetch does not follow; with
// the next pixels already on their way the stores do not wait in turn.
constexpr unsigned kAhead = 32;

// A walk along a line: a pixel's address and its error. Each step moves
// major, and minor when the error reaches distance. Compilers make branches
// of the selects, which measured faster than masks: a predicted branch
// does not wait on the error's chain.
struct Walk {
    std::uint32_t* p;
    unsigned error;

    void step(std::ptrdiff_t major, std::ptrdiff_t minor, unsigned distance,
              unsigned minor_distance) noexcept {
        error += minor_distance;
        const bool across = error >= distance;
        p += major + (across ? minor : 0);
        error -= across ? distance : 0;
    }
};

// Steps distance + 1 pixels from p, painting those whose turn of the
// pattern's ring has bit 0 set. Returns the pattern after distance
// rotations (within its low 12 bits; higher bits stay). A solid ring is the
// same in every rotation, so it skips the per-pixel bit test. Lines longer
// than kAhead whose minor distance is at most the major one (all that are
// drawn in a window) ask for their pixels ahead.
template <bool Solid>
std::uint32_t step_line_as(std::uint32_t* p, std::ptrdiff_t major, std::ptrdiff_t minor, unsigned distance,
                           unsigned minor_distance, std::uint32_t pixel, std::uint32_t pattern) noexcept {
    Walk at{p, distance / 2};
    std::uint32_t ring = pattern & kRing;
    const auto paint = [&] {
        if (Solid || (ring & 1u)) *at.p = pixel;
    };
    const auto next = [&] {
        if (!Solid) ring = ((ring << 1) | (ring >> (kRingBits - 1))) & kRing;
        at.step(major, minor, distance, minor_distance);
    };
    paint();
    unsigned k = 0;
    if (distance > kAhead && minor_distance <= distance) {
        // The pixel kAhead steps on lies off + minor further when the
        // error is at least over, else off: the minor moves in kAhead
        // steps are (error + kAhead * minor_distance) / distance, which
        // takes one of two values while the error stays below distance
        // (minor_distance at most distance).
        const std::uint64_t sum = std::uint64_t{kAhead} * minor_distance;
        const std::ptrdiff_t off =
            static_cast<std::ptrdiff_t>(kAhead) * major + static_cast<std::ptrdiff_t>(sum / distance) * minor;
        const unsigned over = distance - static_cast<unsigned>(sum % distance);
        for (; k < distance - kAhead; ++k) {
            __builtin_prefetch(at.p + (off + (at.error >= over ? minor : 0)), 1);
            next();
            paint();
        }
    }
    for (; k < distance; ++k) {
        next();
        paint();
    }
    return Solid ? pattern : (pattern & ~kRing) | ring;
}

std::uint32_t step_line(std::uint32_t* p, std::ptrdiff_t major, std::ptrdiff_t minor, unsigned distance,
                        unsigned minor_distance, std::uint32_t pixel, std::uint32_t pattern) noexcept {
    if ((pattern & kRing) == kRing)
        return step_line_as<true>(p, major, minor, distance, minor_distance, pixel, pattern);
    return step_line_as<false>(p, major, minor, distance, minor_distance, pixel, pattern);
}

unsigned magnitude(int v) noexcept {
    return v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
}

// A line whose ends may lie anywhere, drawn only when both are in the window.
void line_checked(vscreen_info& s, long long x0, long long y0, long long x1, long long y1) noexcept {
    if (!inside(s, x0, y0) || !inside(s, x1, y1)) return;
    line_in_window(s, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1));
}

} // namespace

namespace zarn::vscreen::detail {

void line_in_window(vscreen_info& s, int x0, int y0, int x1, int y1) noexcept {
    std::uint32_t* first = s.pixels + static_cast<std::size_t>(y0) * s.width + static_cast<std::size_t>(x0);
    const int row_step = static_cast<int>(s.width) * (y1 >= y0 ? 1 : -1);
    const int dx = x1 - x0;
    const int ady = std::abs(y1 - y0);
    if (std::abs(dx) < ady) {
        line_long_y(first, row_step, ady, dx, s.foreground, &s.dashes);
    } else {
        line_long_x(first, row_step, dx, ady, s.foreground, &s.dashes);
    }
}

} // namespace zarn::vscreen::detail

extern "C" std::uint32_t line_long_x(std::uint32_t* first, int row_step, int dx, int ady, std::uint32_t pixel,
                                     std::uint32_t* dashes) noexcept {
    if (first == nullptr || dashes == nullptr) return 0;
    const unsigned distance = magnitude(dx);
    *dashes = step_line(first, dx < 0 ? -1 : 1, row_step, distance, magnitude(ady), pixel, *dashes);
    return *dashes;
}

extern "C" std::uint32_t line_long_y(std::uint32_t* first, int row_step, int ady, int dx, std::uint32_t pixel,
                                     std::uint32_t* dashes) noexcept {
    if (first == nullptr || dashes == nullptr) return 0;
    const unsigned distance = magnitude(ady);
    *dashes = step_line(first, row_step, dx < 0 ? -1 : 1, distance, magnitude(dx), pixel, *dashes);
    return *dashes;
}

extern "C" void VscreenSetForeground(int unit, std::uint32_t pixel) noexcept {
    if (vscreen_info* s = vscreen_valid_unit(unit)) s->foreground = pixel;
}

extern "C" std::uint32_t VscreenGetForeground(int unit) noexcept {
    const vscreen_info* s = vscreen_valid_unit(unit);
    return s != nullptr ? s->foreground : 0;
}

extern "C" void vscreen_set_dashes(int unit, std::uint32_t pattern) noexcept {
    if (vscreen_info* s = vscreen_valid_unit(unit)) s->dashes = pattern;
}

extern "C" void vscreen_set_line_width(int unit, std::int32_t width) noexcept {
    if (vscreen_info* s = vscreen_valid_unit(unit)) s->line_width = width;
}

extern "C" void vscreen_draw_point(int unit, int x, int y) noexcept {
    if (vscreen_info* s = vscreen_valid_unit(unit)) put_clamped(*s, x, y, s->foreground);
}

extern "C" void vscreen_draw_line(int unit, int x0, int y0, int x1, int y1) noexcept {
    if (vscreen_info* s = vscreen_valid_unit(unit)) line_checked(*s, x0, y0, x1, y1);
}

extern "C" void vscreen_draw_rectangle(int unit, int x, int y, int w, int h) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return;
    const long long x1 = static_cast<long long>(x) + w;
    const long long y1 = static_cast<long long>(y) + h;
    line_checked(*s, x, y, x1, y);
    line_checked(*s, x1, y, x1, y1);
    line_checked(*s, x1, y1, x, y1);
    line_checked(*s, x, y1, x, y);
}

extern "C" void vscreen_draw_circle(int unit, int x, int y, double radius) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr || !std::isfinite(radius)) return;
    // Every vertex lies within a pixel of the radius from the centre; when
    // the whole window is nearer than that, no side can be drawn.
    const double far_x = std::max(std::abs(double(x)), std::abs(double(x) - (s->width - 1.0)));
    const double far_y = std::max(std::abs(double(y)), std::abs(double(y) - (s->height - 1.0)));
    if (std::abs(radius) > std::hypot(far_x, far_y) + 2.0) return;
    const int n = radius <= 4.0 ? 8 : 8 + static_cast<int>(std::floor(52.0 * (radius - 4.0) / 96.0 + 0.5));
    const double turn = 6.28318530717958;
    long long px = x + static_cast<long long>(std::floor(radius + 0.5));
    long long py = y;
    for (int i = 1; i <= n; ++i) {
        const double a = i * turn / n;
        const long long qx = x + static_cast<long long>(std::floor(radius * std::cos(a) + 0.5));
        const long long qy = y + static_cast<long long>(std::floor(radius * std::sin(a) + 0.5));
        line_checked(*s, px, py, qx, qy);
        px = qx;
        py = qy;
    }
}
