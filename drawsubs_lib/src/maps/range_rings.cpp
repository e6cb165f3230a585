// Range rings about a site on a map of any projection: arcs of 100 chords,
// solid and dashed rings over the shown part of the map, twelve spokes and
// distance labels on a filled box.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "detail/drawing.hpp"
#include "detail/polyline.hpp"
#include "drawsubs.h"
#include "vscreen.h"

using zarn::drawsubs::detail::kPi;
using zarn::drawsubs::detail::kTwoPi;
using zarn::drawsubs::detail::Polyline;

namespace {

// The screen point at range and azimuth from the site; false (reported)
// when the projection fails.
bool screen_point(const double* origin, const mpj_projection8* projection, const mpj_region8* region,
                  const latlon8* site, double range, double azimuth, XYPoint8& out) {
    latlon8 earth{};
    polar_to_earth(site, &earth, range, azimuth);
    XYPoint8 pixel{};
    const message_code status = mpj_earth_to_pixel(projection, region, &earth, &pixel, nullptr);
    if (status != MESSAGE_SUCCESS) {
        qor_signal(status);
        return false;
    }
    out = {origin[0] + pixel.x, origin[1] + pixel.y};
    return true;
}

void add_point(Polyline& line, const double* origin, const mpj_projection8* projection,
               const mpj_region8* region, const latlon8* site, double range, double azimuth) {
    XYPoint8 p;
    line.add(screen_point(origin, projection, region, site, range, azimuth, p) ? &p : nullptr);
}

} // namespace

extern "C" void draw_single_rangering(const double* origin, const double* size,
                                      const mpj_projection8* projection, const mpj_region8* region,
                                      const latlon8* site, double range, double first, double last,
                                      uint32_t colour, unsigned unit) noexcept {
    const double step = (last - first) / 100;
    Polyline line(origin, size, colour, unit);
    add_point(line, origin, projection, region, site, range, first);
    const double span = std::floor((last - first) / step + 0.5);
    if (!(span >= 1)) return;
    const int n = span > 100 ? 100 : static_cast<int>(span);
    for (int i = 1; i <= n; ++i) add_point(line, origin, projection, region, site, range, first + i * step);
}

namespace {

// What the rings, spokes and labels are drawn on.
struct RingMap {
    unsigned unit;
    const double* origin;
    const double* size;
    const mpj_projection8* projection;
    const mpj_region8* region;
    const latlon8* site;
};

// The range and azimuth span of the shown area about the site: ranges
// rmin to rmax, azimuths a0 + dmin to a0 + dmax.
struct ShownSpan {
    double rmin = 6371.0, rmax = 0, a0 = 0, dmin = 0, dmax = 0;
};

// The span from the area's border, sampled at tenths of its sides; the
// whole circle from range 0 when the site itself is shown.
ShownSpan shown_span(const RingMap& map) {
    ShownSpan span;
    bool first_on_earth = true;
    const double w = map.size[0], h = map.size[1];
    const auto sample = [&](double x, double y) {
        const XYPoint8 pixel{x, y};
        latlon8 earth{};
        if (mpj_pixel_to_earth(map.projection, map.region, &pixel, &earth) != MESSAGE_SUCCESS) return;
        if ((earth.flags & LATLON8_INVALID) != 0) {
            span.rmax = 6371.0;
            return;
        }
        double r = 0, a = 0, back = 0;
        earth_to_polar(map.site, &earth, &r, &a, &back);
        if (first_on_earth) {
            span.a0 = a;
            first_on_earth = false;
        }
        double d = a - span.a0;
        if (d > kPi) d -= kTwoPi;
        if (d < -kPi) d += kTwoPi;
        span.dmin = std::fmin(span.dmin, d);
        span.dmax = std::fmax(span.dmax, d);
        span.rmin = std::fmin(span.rmin, r);
        span.rmax = std::fmax(span.rmax, r);
    };
    for (int i = 0; i <= 10; ++i) {
        sample(0, i * h / 10);
        sample(w, i * h / 10);
    }
    for (int j = 1; j <= 9; ++j) {
        sample(j * w / 10, 0);
        sample(j * w / 10, h);
    }
    XYPoint8 site_pixel{};
    unsigned char visible = 0;
    const message_code site_status =
        mpj_earth_to_pixel(map.projection, map.region, map.site, &site_pixel, &visible);
    if (site_status != MESSAGE_SUCCESS) {
        qor_signal(site_status);
    } else if (visible != 0 && site_pixel.x >= 0 && site_pixel.x <= w && site_pixel.y >= 0 &&
               site_pixel.y <= h) {
        span.rmin = 0;
        span.dmin = -kPi;
        span.dmax = kPi;
    }
    return span;
}

// The rings' distances in the chosen unit: the step between rings, the
// range the spokes start from and the last ring.
struct RingSteps {
    std::int64_t step, inner, last;
};

// The distance label centred on p, on a filled box half hh high; none when
// the box would not lie inside the area.
void draw_range_label(const RingMap& map, const XYPoint8& p, std::int64_t value, double hh, uint32_t colour,
                      uint32_t label_background) {
    const int u = static_cast<int>(map.unit);
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    const double hw = vscreen_text_width(u, text) * 0.5;
    const double* origin = map.origin;
    const double* size = map.size;
    if (!(origin[0] < p.x - hw && p.x + hw < origin[0] + size[0] && origin[1] < p.y - hh &&
          p.y + hh < origin[1] + size[1])) {
        return;
    }
    const int x0 = static_cast<int>(std::floor(p.x - hw + 0.5));
    const int y0 = static_cast<int>(std::floor(p.y - hh + 0.5));
    VscreenSetForeground(u, label_background);
    vscreen_fill_rectangle(u, x0, y0, static_cast<int>(std::floor(2 * hw + 0.5)),
                           static_cast<int>(std::floor(2 * hh + 0.5)));
    VscreenSetForeground(u, colour);
    const int n = static_cast<int>(std::strlen(text));
    vscreen_draw_string(u, x0, y0 + 1, text, n < 7 ? n : 7);
}

// The twelve dashed spokes, every third from the inner range and the others
// from one step out, to a fifth of a step beyond the last ring; with labels,
// every second ring of a spoke (in turn from spoke to spoke) is labelled.
void draw_spokes(const RingMap& map, const RingSteps& rings, double f, uint32_t colour,
                 uint32_t label_background, unsigned short labels) {
    const int u = static_cast<int>(map.unit);
    const std::int64_t s = rings.step, inner = rings.inner, last = rings.last;
    vscreen_set_dashes(u, 0xAAA);
    vscreen_set_font(u, 0);
    vscreen_font_info font{};
    vscreen_get_fontinfo(u, &font);
    const double hh = (font.digit_height + 2) * 0.5;
    for (int spoke = 1; spoke <= 12; ++spoke) {
        const double azimuth = spoke * kPi / 6.0;
        const std::int64_t b = spoke % 3 == 0 ? inner : (s > inner ? s : inner);
        Polyline line(map.origin, map.size, colour, map.unit);
        for (std::int64_t fifths = 5 * b; fifths <= 5 * (last + s); fifths += s) {
            add_point(line, map.origin, map.projection, map.region, map.site,
                      static_cast<double>(fifths) / 5.0 * f, azimuth);
        }
        if (labels == 0) continue;
        for (std::int64_t v = b; v <= last; v += s) {
            if (v <= s || (v / s + spoke) % 2 != 0) continue;
            XYPoint8 p;
            if (!screen_point(map.origin, map.projection, map.region, map.site, static_cast<double>(v) * f,
                              azimuth, p))
                continue;
            if (inside_test(&p, map.origin, map.size) != 0) continue;
            draw_range_label(map, p, v, hh, colour, label_background);
        }
    }
}

} // namespace

extern "C" void draw_rangerings(unsigned unit, const double* origin, const double* size,
                                const mpj_projection8* projection, const mpj_region8* region,
                                const latlon8* site, uint32_t colour, uint32_t label_background,
                                unsigned short labels, unsigned spacing, unsigned distance_unit) noexcept {
    const int u = static_cast<int>(unit);
    const double f = distance_unit == 1 ? 1.852 : 1.0;
    std::int64_t s = static_cast<std::int32_t>(spacing);
    if (spacing == 0) s = GetGridStep(2 * mpj_get_earth_de(region) / region->pixels_x / f, 70.0, 0);
    if (s <= 0) return;

    const RingMap map{unit, origin, size, projection, region, site};
    const ShownSpan span = shown_span(map);
    const double d = static_cast<double>(s) * f;
    const auto k = static_cast<std::int64_t>(std::ceil(span.rmin / d));
    const std::int64_t first = k == 0 ? s : k * s;
    const std::int64_t inner = k == 0 ? 0 : (k - 1) * s;
    const std::int64_t last = static_cast<std::int64_t>(std::floor(span.rmax / d)) * s;

    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(s));
    const std::int64_t solid = text[0] == '5' ? 2 * s : 5 * s;
    for (std::int64_t v = first; v <= last; v += s) {
        vscreen_set_dashes(u, v % solid == 0 ? 0xFFF : 0xAAA);
        draw_single_rangering(origin, size, projection, region, site, static_cast<double>(v) * f,
                              span.a0 + span.dmin, span.a0 + span.dmax, colour, unit);
    }
    draw_spokes(map, RingSteps{s, inner, last}, f, colour, label_background, labels);
}
