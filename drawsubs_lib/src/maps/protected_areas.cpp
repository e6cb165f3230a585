// Outlines of the protected regions: rotated rectangles placed relative to
// the radar, drawn as four straight edges between their projected corners.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>

#include "binary_angles.h"
#include "drawsubs.h"
#include "vscreen.h"

// Recovers the radar's position on the earth from its pixel, then treats each region as a
// rectangle in east and north offsets from it. Every corner goes from offsets to range and
// azimuth, to the earth and back to a pixel, so the outline follows the map's projection. If the
// radar cannot be located nothing is drawn; a corner that fails drops only its own region.
extern "C" void draw_protected(unsigned unit, const protect_setup* setup, const double* origin,
                               const double* size, const mpj_projection8* projection,
                               const mpj_region8* region, const double* radar_pixel, uint32_t colour,
                               uint32_t highlight_colour, uint32_t mask, uint32_t highlight_mask) noexcept {
    const int u = static_cast<int>(unit);
    const XYPoint8 radar_xy{radar_pixel[0], radar_pixel[1]};
    latlon8 radar{};
    const message_code status = mpj_pixel_to_earth(projection, region, &radar_xy, &radar);
    if (status != MESSAGE_SUCCESS) {
        qor_signal(status);
        return;
    }
    vscreen_set_dashes(u, 0xFFF);
    vscreen_set_line_width(u, 3000);

    for (unsigned i = 0; i < 32; ++i) {
        const one_protected_region& r = setup->protected_regions[i];
        // Bit i selects slot i, and a blank first character in the name marks a slot as empty.
        // Highlighting alone does not show a region.
        if ((mask & (1u << i)) == 0 || r.sname[0] == ' ') continue;
        const double x = r.ixcenter / 100000.0;
        const double y = r.iycenter / 100000.0;
        const double a = (r.ixsize / 100000.0) * 0.5;
        const double b = (r.iysize / 100000.0) * 0.5;
        const double t = fRadianFromBin2(r.iangle);
        const double st = std::sin(t), ct = std::cos(t);
        // Rotates clockwise from north: half sides 2 and 1 turned by 90 degrees move corner (-2,
        // 1) to (1, 2). The corners go round the outline, so neighbours share an edge.
        const double corners[4][2] = {
            {x - a * ct + b * st, y + b * ct + a * st},
            {x + a * ct + b * st, y + b * ct - a * st},
            {x + a * ct - b * st, y - b * ct - a * st},
            {x - a * ct - b * st, y - b * ct + a * st},
        };
        XYPoint8 pixels[4] = {};
        bool converted = true;
        for (int c = 0; c < 4 && converted; ++c) {
            const double east = corners[c][0], north = corners[c][1];
            const double range = std::hypot(east, north);
            // East comes first in atan2, which gives an azimuth clockwise from north: due east is
            // 90 degrees.
            const double azimuth = range == 0.0 ? 0.0 : std::atan2(east, north);
            latlon8 earth{};
            polar_to_earth(&radar, &earth, range, azimuth);
            const message_code s = mpj_earth_to_pixel(projection, region, &earth, &pixels[c], nullptr);
            if (s != MESSAGE_SUCCESS) {
                qor_signal(s);
                converted = false;
            }
        }
        // Edges to corners that have no pixel would run to (0, 0).
        if (!converted) continue;
        const bool highlight = (highlight_mask & (1u << i)) != 0;
        VscreenSetForeground(u, highlight ? highlight_colour : colour);
        const drawsubs_line_fn line = highlight ? vscreen_draw_wide_line : vscreen_draw_line;
        XYPoint8 scratch;
        for (int c = 0; c < 4; ++c) {
            // The remainder closes the outline by joining corner 3 to corner 0.
            draw_clipped_line(unit, &pixels[c], &pixels[(c + 1) % 4], origin, size, line, &scratch);
        }
    }
}
