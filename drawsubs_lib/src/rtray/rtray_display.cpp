// The real-time ray display: each ray a fan of radial lines from the end of
// the previous ray to its own end, the near part and 1000 bins beyond the
// ray restored to the background, the newest ray optionally marked; the
// changed wedge announced by synthetic Expose events.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "binary_angles.h"
#include "detail/rtray_painter.hpp"
#include "detail/rtray_wedge.hpp"
#include "drawsubs.h"
#include "rtray.h"
#include "vscreen.h"

namespace zarn::drawsubs::detail {
namespace {

// Draws a sweep of rays into an image, line by line, and sends Expose events for the areas it
// changed. One shared state holds the painter, the geometry and the lines that still carry a
// marker; insert_rtray_init fills it, and until that succeeds the other insert_rtray functions
// return without drawing. insert_rtray first repairs the old marker lines, asks calcstep how
// finely to turn between lines, paints data and background, then exposes the wedge.
// insert_rtray_end repairs the last markers, and insert_rtray_blank puts the background back
// everywhere.
struct PendingLine {
    RtrayLine line;
    bool pending = false;
};

struct RtrayState {
    bool configured = false;
    RtrayPainter painter;
    RtrayGeometry geometry;
    rtray_config config{};
    // The window as the steps see it: the configured one within the screen.
    double origin[2] = {0, 0};
    double size[2] = {2, 2};
    double first_bin = 0;
    std::int16_t first_bin_rounded = 0;
    std::uint32_t previous_angle = 0;
    bool first_ray = true;
    PendingLine data_marker, near_marker, far_marker;
    unsigned char saved_data[1024] = {};
};

// One instance serves the whole process and nothing locks it, so calls into this display must not
// overlap.
RtrayState& state() {
    static RtrayState s;
    return s;
}

// Puts a 16-bit angle into the top half of a 32-bit one, where a full circle is 2^32 and wrapping
// is harmless. Directions count with screen y pointing down: azimuth 0x4000 gives 0, to the right,
// and azimuth 0 gives 0xC000, straight up. An elevation is only negated, so 0x2000 becomes 0xE000.
std::uint32_t screen_direction(std::uint16_t az, std::uint16_t el, bool rhi) {
    const std::uint32_t b2 =
        rhi ? (0x10000u - el) & 0xFFFFu : (static_cast<std::uint32_t>(az) - 0x4000u) & 0xFFFFu;
    return b2 << 16;
}

void send_expose(Display* display, Window window, const RepaintRect& r) {
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xexpose.type = Expose;
    ev.xexpose.send_event = True;
    ev.xexpose.display = display;
    ev.xexpose.window = window;
    ev.xexpose.x = r.x;
    ev.xexpose.y = r.y;
    ev.xexpose.width = r.width;
    ev.xexpose.height = r.height;
    ev.xexpose.count = 0;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, whatever events it selected.
    XSendEvent(display, window, False, 0, &ev);
}

void expose_wedge(Display* display, Window window, std::uint32_t angle, std::int32_t span) {
    rtray_wedge_rects(state().geometry, angle, span,
                      [&](const RepaintRect& r) { send_expose(display, window, r); });
    // Flushes the queued events and waits for the server; False keeps incoming events in the
    // queue.
    XSync(display, False);
}

// The product is formed in 64 bits and then reduced modulo 2^32, so a negative step turns
// backwards and a turn past the full circle wraps.
std::uint32_t turned(std::uint32_t angle, std::int64_t i, std::int32_t step) {
    return angle + static_cast<std::uint32_t>(i * step);
}

// Replaces the marked lines by what belongs under them: the saved data for the ray, the background
// for the near and far parts. With expose_last it also announces the line at previous_angle, so it
// must run before that angle moves on to the new ray.
void flush_marker(Display* display, Window window, bool expose_last) {
    RtrayState& s = state();
    if (s.data_marker.pending) {
        rtray_paint(s.painter, s.data_marker.line, s.saved_data);
        s.data_marker.pending = false;
    }
    for (PendingLine* m : {&s.near_marker, &s.far_marker}) {
        if (m->pending) {
            rtray_restore(s.painter, m->line);
            m->pending = false;
        }
    }
    if (expose_last) expose_wedge(display, window, s.previous_angle, 0);
}

void restore_part(std::uint32_t angle, std::int32_t span, std::int16_t bins, std::int32_t step,
                  double start) {
    RtrayState& s = state();
    if (bins <= 0) return;
    const bool marker = s.config.show_marker != 0;
    const std::int64_t r = step != 0 ? span / step : 0;
    for (std::int64_t i = r; i >= (marker ? 1 : 0); --i)
        rtray_restore(s.painter, rtray_line_setup(s.painter, turned(angle, i, step), bins, start));
    if (marker) {
        PendingLine& m = start == 0 ? s.near_marker : s.far_marker;
        m.line = rtray_line_setup(s.painter, angle, bins, start);
        rtray_marker(s.painter, m.line);
        m.pending = true;
    }
}

void step_of(std::uint32_t angle, double start, std::int16_t bins, std::uint32_t& step, std::uint16_t& miss) {
    RtrayState& s = state();
    const double centre[2] = {s.config.center_x, s.config.center_y};
    const double scale[2] = {s.painter.bins_per_px_x, s.painter.bins_per_px_y};
    // calcstep leaves the step alone when the line misses the window, so it needs a usable value
    // beforehand.
    step = 1;
    calcstep(angle, centre, start, bins, scale, s.origin, s.size, &step, &miss);
}

void say(std::FILE* stream, const char* line) {
    std::fputs(line, stream);
    std::fflush(stream);
}

} // namespace
} // namespace zarn::drawsubs::detail

using namespace zarn::drawsubs::detail;

// Finds the largest turn that still leaves no gaps between neighbouring lines: it cuts the line at
// the window, then measures how fast its far end moves. The angle counts with y pointing up, and
// scale is in bins per pixel. Sets miss to 1 and leaves step alone if the line never meets the
// window.
extern "C" void calcstep(uint32_t angle, const double* centre, double start, int16_t bins,
                         const double* scale, const double* origin, const double* size, uint32_t* step,
                         uint16_t* miss) noexcept {
    if (centre == nullptr || scale == nullptr || origin == nullptr || size == nullptr || step == nullptr ||
        miss == nullptr)
        return;
    const double theta = fRadianFromBin4(angle);
    const double mx = std::cos(theta) / scale[0], my = std::sin(theta) / scale[1];
    double end = start + bins;
    const XYPoint8 p1{centre[0] + start * mx, centre[1] + start * my};
    const XYPoint8 p2{centre[0] + end * mx, centre[1] + end * my};
    *miss = 0;
    const bool out1 = inside_test(&p1, origin, size) != 0;
    const bool out2 = inside_test(&p2, origin, size) != 0;
    if (out1 && out2) {
        double f1 = 0, f2 = 0;
        std::uint16_t rejected = 0;
        bothout_reduce(&p1, &p2, &f1, &f2, origin, size, &rejected);
        if (rejected) {
            *miss = 1;
            return;
        }
        // f2 is the share cut off at the far end: from 0 to 1000 bins with f2 = 0.25, the end
        // becomes 750.
        end = start + (end - start) * (1 - f2);
    } else if (out2) {
        double f = 0;
        one_out_reduce(&p1, &p2, &f, origin, size);
        end = end - (end - start) * f;
    }
    // The pixels the far end travels per radian. At m = 500 the step is 0.99 / 500 = 0.00198
    // radian, so the ends of adjacent lines lie just under a pixel apart.
    const double m = std::hypot(end * std::sin(theta) / scale[0], end * std::cos(theta) / scale[1]);
    std::uint32_t s = m > 1 ? iBin4FromRadian(0.99 / m) : iBin4FromRadian(1.0);
    *step = s == 0 ? 1 : s;
}

extern "C" void insert_rtray_init(unsigned char* image, uint32_t unit, const rtd_v1_vol_header* volume,
                                  const rtray_config* config, const uint32_t* pixel_table) noexcept {
    RtrayState& s = state();
    // Cleared first and set only at the very end, so a return halfway leaves the display switched
    // off rather than half configured.
    s.configured = false;
    if (image == nullptr || volume == nullptr || config == nullptr || pixel_table == nullptr) return;
    int width = 0, height = 0;
    vscreen_get_size(static_cast<int>(unit), &width, &height);
    const std::uint32_t* background = VscreenGetDataPointer(static_cast<int>(unit), 0, 0);
    if (width <= 0 || height <= 0 || background == nullptr) return;

    RtrayPainter& p = s.painter;
    // Only the pointers are kept, so the image and the background must stay valid as long as rays
    // are drawn.
    p.image = image;
    p.background = background;
    p.screen_width = width;
    p.screen_height = height;
    rtray_config c = *config;
    // Moves the centre to the middle of its pixel row: 300.0 and 300.9 both become 300.5.
    c.center_y = std::floor(c.center_y) + 0.5;
    p.center_sx = c.center_x;
    p.center_sy = height - 1 - c.center_y;
    set_window_limits(p, c.win_x, c.win_y, c.win_width, c.win_height);
    std::memcpy(p.pixel_table, pixel_table, sizeof p.pixel_table);
    p.marker_pixel = c.marker_pixel;
    p.image_depth = c.image_depth;

    // Negated tests, so that NaN is corrected too.
    if (!(c.win_width >= 2)) {
        say(stderr, "Bad window size.\n");
        c.win_width = 2;
    }
    if (!(c.win_height >= 2)) {
        say(stderr, "Bad window size.\n");
        c.win_height = 2;
    }
    RtrayGeometry& g = s.geometry;
    g.win_x = c.win_x;
    g.win_y = c.win_y;
    g.win_width = c.win_width;
    g.win_height = c.win_height;
    g.center_x = c.center_x;
    g.center_y = c.center_y;
    g.center_sx = p.center_sx;
    g.center_sy = p.center_sy;
    g.screen_width = width;
    set_corners(g);

    if (c.max_range_km < 1) say(stderr, "Bad maximum range.\n");
    // Centimetres per pixel, the window width spanning the range on both sides of the centre: 200
    // km over 800 pixels gives 50000.
    double h = c.max_range_km * 200000 / c.win_width;
    double v = h;
    if (c.rhi_mode) {
        if (!(c.max_height_km >= 1)) {
            say(stderr, "Bad maximum height.\n");
            c.max_height_km = 1;
        }
        if (c.min_height_km > 0) {
            say(stderr, "Bad minimum height.\n");
            c.min_height_km = 0;
        }
        v = (c.max_height_km - c.min_height_km) * 100000 / c.win_height;
        // One-sided, the width spans the range only once, so a pixel covers half as much.
        if (c.rhi_one_sided) h *= 0.5;
    }
    if (volume->bin_step_cm == 0) {
        say(stdout, "Bad range bin step.\n");
        return;
    }
    const double step = volume->bin_step_cm;
    // At least 1 cm per pixel is assumed, which also catches a NaN or a range that was only
    // reported as bad. With 50000 cm per pixel and 25000 cm bins this gives 2 bins per pixel.
    p.bins_per_px_x = std::max(1.0, h) / step;
    p.bins_per_px_y = std::max(1.0, v) / step;
    s.first_bin = volume->first_bin_cm / step;
    // Rounded to the nearest bin and capped to fit 16 bits, 2.4 becoming 2; this is the length of
    // the near part.
    s.first_bin_rounded =
        static_cast<std::int16_t>(saturate_i32(std::trunc(std::min(s.first_bin + 0.5, 32767.0))));
    g.aspect = p.bins_per_px_x / p.bins_per_px_y;
    s.config = c;
    // The steps look at the part of the window that lies on the screen.
    const double x0 = std::max(c.win_x, 0.0), y0 = std::max(c.win_y, 0.0);
    const double x1 = std::min(c.win_x + c.win_width, static_cast<double>(width));
    const double y1 = std::min(c.win_y + c.win_height, static_cast<double>(height));
    s.origin[0] = x0;
    s.origin[1] = y0;
    // A window wholly off the screen gets size 0 instead of a negative one.
    s.size[0] = std::max(x1 - x0, 0.0);
    s.size[1] = std::max(y1 - y0, 0.0);
    s.configured = true;
}

extern "C" void insert_rtray_blank(Display* display, Window window) noexcept {
    RtrayState& s = state();
    if (!s.configured || display == nullptr) return;
    s.first_ray = true;
    // The marked lines are about to be overwritten, so a later flush must not paint their old data
    // back.
    s.data_marker.pending = s.near_marker.pending = s.far_marker.pending = false;
    const RtrayPainter& p = s.painter;
    // The copy runs over width times height pixels in one go, so the image rows must follow each
    // other without padding.
    const std::size_t n =
        static_cast<std::size_t>(p.screen_width) * static_cast<std::size_t>(p.screen_height);
    if (p.image_depth == 32) {
        std::memcpy(p.image, p.background, n * 4);
    } else if (p.image_depth == 16) {
        auto* out = reinterpret_cast<std::uint16_t*>(p.image);
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint16_t>(p.background[i]);
    } else {
        for (std::size_t i = 0; i < n; ++i) p.image[i] = static_cast<unsigned char>(p.background[i]);
    }
    send_expose(display, window, RepaintRect{0, 0, p.screen_width, p.screen_height});
    XSync(display, False);
}

extern "C" void insert_rtray(Display* display, Window window, const unsigned char* data,
                             const rtd_v1_ray_header* ray) noexcept {
    RtrayState& s = state();
    if (!s.configured || display == nullptr || ray == nullptr || (data == nullptr && ray->bin_count > 0))
        return;
    const bool rhi = s.config.rhi_mode != 0;
    const std::uint32_t c = screen_direction(ray->end_az, ray->end_el, rhi);
    std::int64_t span;
    if (s.first_ray) {
        s.previous_angle = screen_direction(ray->start_az, ray->start_el, rhi);
        const std::int32_t d = static_cast<std::int32_t>(s.previous_angle - c);
        // The first ray has no predecessor, so its wedge reaches from its end back past its start
        // by half its width: d = -1000 gives -1500.
        span = static_cast<std::int32_t>(static_cast<std::uint32_t>(d) + static_cast<std::uint32_t>(d >> 1));
    } else {
        // The signed difference takes the shorter way round, also across zero: 0x00010000 -
        // 0xFFFF0000 is 0x20000.
        span = static_cast<std::int32_t>(s.previous_angle - c);
    }
    s.first_ray = false;

    const std::int16_t bins = ray->bin_count;
    // calcstep counts angles with y up, the painter with y down, hence the negated direction.
    const std::uint32_t up = 0u - c;
    std::uint32_t step_data = 1, step_near = 1, step_far = 1;
    std::uint16_t miss_data = 1, miss_near = 1, miss_far = 1;
    step_of(up, s.first_bin, bins, step_data, miss_data);
    step_of(up, 0, s.first_bin_rounded, step_near, miss_near);
    step_of(up, static_cast<std::uint16_t>(bins) + s.first_bin, 30000, step_far, miss_far);
    std::int32_t sd = static_cast<std::int32_t>(step_data), sn = static_cast<std::int32_t>(step_near),
                 sf = static_cast<std::int32_t>(step_far);

    bool cut = false;
    const std::int64_t gap = s.config.max_gap;
    if (span >= 0) {
        if (span > gap) {
            span = gap;
            cut = true;
        }
    } else {
        if (span < -gap) {
            span = -gap;
            cut = true;
        }
        // The steps take the sign of the span: for span -1000 and step 300, r is 3 and the lines
        // lie at -900, -600, -300 and 0 from the new ray.
        sd = -sd, sn = -sn, sf = -sf;
    }
    const std::int32_t span32 =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(span, INT32_MIN, INT32_MAX));
    // Must come before any new line, or the repair would paint over fresh data. The old line needs
    // its own Expose only when the span was cut, since the new wedge then stops short of it.
    flush_marker(display, window, cut);

    const bool marker = s.config.show_marker != 0;
    if (bins > 0 && miss_data == 0) {
        const std::int64_t r = span32 / sd;
        for (std::int64_t i = r; i >= (marker ? 1 : 0); --i)
            rtray_paint(s.painter, rtray_line_setup(s.painter, turned(c, i, sd), bins, s.first_bin), data);
        if (marker) {
            const std::int16_t n = std::min<std::int16_t>(bins, 1024);
            s.data_marker.line = rtray_line_setup(s.painter, c, n, s.first_bin);
            rtray_marker(s.painter, s.data_marker.line);
            // The caller's data is not kept after this call, so the bins under the marker are
            // copied for flush_marker, at most as many as saved_data holds.
            std::memcpy(s.saved_data, data, static_cast<std::size_t>(n));
            s.data_marker.pending = true;
        }
    }
    if (miss_near == 0) restore_part(c, span32, s.first_bin_rounded, sn, 0);
    if (miss_far == 0) restore_part(c, span32, 1000, sf, bins + s.first_bin);
    s.previous_angle = c;
    expose_wedge(display, window, c, span32);
}

extern "C" void insert_rtray_end(Display* display, Window window) noexcept {
    RtrayState& s = state();
    if (!s.configured || display == nullptr) return;
    flush_marker(display, window, true);
    XSync(display, False);
    // The next ray then starts a new sweep from its own start angles instead of joining up with
    // this one.
    s.first_ray = true;
}
