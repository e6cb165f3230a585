// The latitude/longitude graticule of a map window and the height grid of
// two side panels.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "detail/drawing.hpp"
#include "maps/map_grid.hpp"
#include "drawsubs_maps.h"
#include "vscreen.h"

using zarn::drawsubs::detail::claim_label_space;
using zarn::drawsubs::detail::grid_label;
using zarn::drawsubs::detail::kDegToRad;
using zarn::drawsubs::detail::kPi;
using zarn::drawsubs::detail::kTwoPi;
using zarn::drawsubs::detail::LabelTable;
using zarn::drawsubs::detail::round_pixel;

namespace {

// Cuts each meridian and parallel into straight pieces, projects the ends to pixels, clips them to
// an inset of the map area and draws what is left. Where a line crosses the edge of that inset its
// label is offered to a label table shared by the whole graticule; meridians are traced first, so
// they ask for room before the parallels do. The height grid works without a projection: it spaces
// its lines by a fixed number of pixels and computes the height each one stands for.
void draw_grid_segment(int unit, double x1, double y1, double x2, double y2) {
    vscreen_draw_line(unit, round_pixel(x1), round_pixel(y1), round_pixel(x2), round_pixel(y2));
}

// The text is measured in the font selected on the unit, so trace_grid_line has to select font 0
// before calling this. When claim_label_space answers 0 the label is dropped and the grid line is
// drawn without it.
void place_grid_label(const char* text, const double* clip_origin, const double* clip_size, int unit,
                      LabelTable& table, double x, double y) {
    vscreen_font_info font{};
    vscreen_get_fontinfo(unit, &font);
    const int width = vscreen_text_width(unit, text);
    int bx = 0, by = 0;
    zarn::drawsubs::detail::label_base(x, y, clip_origin, clip_size, width, font.digit_height, &bx, &by);
    if (claim_label_space(bx, by, width, table) != 0) {
        vscreen_draw_string(unit, bx, by, text, static_cast<int>(std::strlen(text)));
    }
}

// One projected end of a segment, already shifted by the map origin so that it compares directly
// with the clip area. The code is 0 inside that area; visible comes from the projection and is a
// separate condition.
struct GridPoint {
    XYPoint8 at;
    bool visible;
    std::uint16_t code;
};

void trace_grid_line(const double* start, const double* step, int segments, const double* origin,
                     const double* clip_origin, const double* clip_size, const mpj_projection8* projection,
                     const mpj_region8* region, int unit, LabelTable& table) {
    // A latitude step of 0 marks a parallel, labelled by its latitude; other lines take their
    // label from the longitude. The same label object also supplies the dash pattern of the line.
    const auto label =
        grid_label(step[0] == 0 ? start[0] : zarn::drawsubs::detail::meridian_label_value(start[1]));
    vscreen_set_font(unit, 0);
    vscreen_set_dashes(unit, label.dashes);

    double lat = start[0], lon = start[1];
    const auto project = [&]() {
        // Folds the longitude into (-pi, pi]: fmod leaves less than one full turn, so one
        // correction is enough. 190 degrees becomes -170, and -180 becomes 180. The running lon
        // stays unfolded, so the steps continue evenly across the date line.
        double l = std::fmod(lon * kDegToRad, kTwoPi);
        if (l > kPi) l -= kTwoPi;
        if (l <= -kPi) l += kTwoPi;
        const latlon8 earth{lat * kDegToRad, l, 0};
        XYPoint8 pixel{};
        unsigned char visible = 0;
        const message_code status = mpj_earth_to_pixel(projection, region, &earth, &pixel, &visible);
        // The point starts out hidden and only a successful projection can make it visible.
        GridPoint p{{origin[0] + pixel.x, origin[1] + pixel.y}, false, 0};
        if (status != MESSAGE_SUCCESS) {
            qor_signal(status);
        } else {
            p.visible = visible != 0;
        }
        p.code = inside_test(&p.at, clip_origin, clip_size);
        return p;
    };
    GridPoint p0 = project();
    for (int k = 0; k < segments; ++k) {
        lat += step[0];
        lon += step[1];
        const GridPoint p1 = project();
        const std::uint16_t c0 = p0.code, c1 = p1.code;
        if (!p0.visible && !p1.visible) {
            // both hidden: nothing
        } else if (c0 == 0 && c1 == 0) {
            draw_grid_segment(unit, p0.at.x, p0.at.y, p1.at.x, p1.at.y);
        } else if (c1 == 0) {
            // The line enters the area here. The end inside goes first in the call, the end
            // outside second, and c receives the crossing, where both the label and the drawn part
            // begin.
            XYPoint8 c;
            one_out_point(&p1.at, &p0.at, &c, clip_origin, clip_size);
            place_grid_label(label.text, clip_origin, clip_size, unit, table, c.x, c.y);
            draw_grid_segment(unit, c.x, c.y, p1.at.x, p1.at.y);
        } else if (c0 == 0) {
            XYPoint8 c;
            one_out_point(&p0.at, &p1.at, &c, clip_origin, clip_size);
            place_grid_label(label.text, clip_origin, clip_size, unit, table, c.x, c.y);
            draw_grid_segment(unit, p0.at.x, p0.at.y, c.x, c.y);
        } else {
            const std::uint16_t both = c0 | c1;
            // With both ends outside, codes that share a bit or together fill the pair 3 or the
            // pair 12 are skipped. Codes 1 and 4 go on; 1 and 5 share a bit and 1 and 2 fill a
            // pair, so both are dropped.
            if ((c0 & c1) == 0 && (both & 3) != 3 && (both & 12) != 12) {
                XYPoint8 a, b;
                // Starts as missed, so a and b, which have no initial value, are used only after
                // bothout_points has cleared it.
                std::uint16_t missed = 1;
                bothout_points(&p0.at, &p1.at, &a, &b, clip_origin, clip_size, &missed);
                if (missed == 0) {
                    place_grid_label(label.text, clip_origin, clip_size, unit, table, a.x, a.y);
                    place_grid_label(label.text, clip_origin, clip_size, unit, table, b.x, b.y);
                    draw_grid_segment(unit, a.x, a.y, b.x, b.y);
                }
            }
        }
        // Each point is projected once and serves two segments: 15 segments need 16 projections.
        p0 = p1;
    }
}

} // namespace

extern "C" void lat_long_grid(unsigned unit, const double* origin, const double* size,
                              const mpj_projection8* projection, const mpj_region8* region,
                              uint32_t colour) noexcept {
    const int u = static_cast<int>(unit);
    VscreenSetForeground(u, colour);
    LabelTable table;
    const auto e = zarn::drawsubs::detail::grid_extent(size, projection, region);
    const double d = e.past_edge ? 30 : zarn::drawsubs::detail::grid_spacing(e.span);
    const double clip_origin[2] = {origin[0] + 24, origin[1] + 11};
    const double clip_size[2] = {size[0] - 48, size[1] - 22};
    // Starts at the first multiple of d not west of the edge. The extra half step keeps rounding
    // in the repeated additions from losing the last line: with west -97, east -60 and d 10 the
    // lines run from -90 to -60, since -50 is not below -55.
    for (double l = std::ceil(e.west / d) * d; l < e.east + d / 2; l += d) {
        const double start[2] = {e.lat_min, l}, step[2] = {e.span / 15, 0};
        trace_grid_line(start, step, 15, origin, clip_origin, clip_size, projection, region, u, table);
    }
    for (double phi = std::ceil(e.lat_min / d) * d; phi < e.lat_max + d / 2; phi += d) {
        const double start[2] = {phi, e.west}, step[2] = {0, (e.east - e.west) / 40};
        trace_grid_line(start, step, 40, origin, clip_origin, clip_size, projection, region, u, table);
    }
}

extern "C" void max_side_grid(unsigned unit, const double* origin1, const double* size1,
                              const double* origin2, const double* size2, int near_height, int far_height,
                              uint32_t label_colour, unsigned height_unit) noexcept {
    const int u = static_cast<int>(unit);
    const double* a = origin1;
    const double* b = size1;
    const double* c = origin2;
    const double* d = size2;
    vscreen_draw_rectangle(u, round_pixel(a[0]), round_pixel(a[1]), round_pixel(b[0]), round_pixel(b[1]));
    vscreen_draw_rectangle(u, round_pixel(c[0]), round_pixel(c[1]), round_pixel(d[0]), round_pixel(d[1]));
    const int top = round_pixel(b[1]);
    if (top < 20) return;
    // The height of the first panel sets the number of lines in both panels. They use the
    // foreground the caller left, because label_colour is set only afterwards. The 64-bit k can
    // step past top without overflow.
    for (std::int64_t k = 20; k <= top; k += 20) {
        vscreen_draw_line(u, round_pixel(a[0]), round_pixel(a[1] + k), round_pixel(a[0] + b[0]),
                          round_pixel(a[1] + k));
        vscreen_draw_line(u, round_pixel(c[0] + k), round_pixel(c[1]), round_pixel(c[0] + k),
                          round_pixel(c[1] + d[1]));
    }
    VscreenSetForeground(u, label_colour);
    vscreen_font_info font{};
    vscreen_get_fontinfo(u, &font);
    const double h = font.digit_height;
    for (std::int64_t k = 20; k <= top; k += 20) {
        // Interpolates in double, so the difference of the two ints cannot overflow, then scales
        // hundredths of a metre to kilometres. Near 0, far 2000000, a panel 200 high and k 20 give
        // 2.0, or 6.6 thousand feet when height_unit is 1.
        double km = (near_height + (static_cast<double>(far_height) - near_height) * k / b[1]) / 100 / 1000;
        if (height_unit == 1) km /= 0.3048;
        // The "C" notation whatever the process locale.
        char text[48] = " ";
        // The number goes after a leading blank, and the end bound keeps one byte for the
        // terminator, which to_chars does not write.
        const auto r = std::to_chars(text + 1, text + sizeof text - 1, km, std::chars_format::fixed, 1);
        if (r.ec != std::errc()) continue;
        *r.ptr = '\0';
        const double w = vscreen_text_width(u, text);
        // The column comes from the second panel's line and the row from the first panel's line,
        // so the labels step diagonally.
        vscreen_draw_string(u, round_pixel(round_pixel(c[0]) + k - w / 2),
                            round_pixel(round_pixel(a[1]) + k - (h + 2) / 2), text,
                            static_cast<int>(r.ptr - text));
    }
}
