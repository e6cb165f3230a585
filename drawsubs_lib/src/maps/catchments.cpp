// Catchments of one catchment file: a frame round the area, then for each
// catchment its clipped outline, a fill of its interior from the label
// point and its label (name, the icon "catch.xbm", or both).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>

#include "detail/drawing.hpp"
#include "detail/messages.hpp"
#include "detail/polyline.hpp"
#include "drawsubs.h"
#include "vscreen.h"

using zarn::drawsubs::detail::Polyline;
using zarn::drawsubs::detail::round_pixel;

// Draws the frame of a catchment file and then its catchments one at a time, each from a header
// with its outline points directly behind it in the heap. draw_catch finds the headers through the
// offset table and hands them to DrawOneCatch, which projects the points into the drawing area.
// The order there matters: the outline comes first because the fill relies on it as a border, and
// the label goes on top of both. Flag bits 0x10, 0x02 and 0x04 leave out the outline, the fill and
// the name, while 0x08 adds the icon and 0x20 takes the wide pen.
extern "C" void DrawOneCatch(unsigned unit, const one_catch_header8* record, const icon_inventory* icons,
                             const double* origin, const double* size, const mpj_projection8* projection,
                             const mpj_region8* region, unsigned flags, uint32_t fill_colour,
                             uint32_t line_colour, XYPoint8* label_point) noexcept {
    const int u = static_cast<int>(unit);
    // Despite the name, this holds the area's origin, which goes into each conversion below.
    const double no_offset[2] = {origin[0], origin[1]};
    convert_point(projection, region, &record->label, no_offset, label_point);
    const bool label_inside = inside_test(label_point, origin, size) == 0;
    if ((flags & 0x10) == 0) {
        Polyline line(origin, size, line_colour, unit, (flags & 0x20) != 0);
        const auto* points = reinterpret_cast<const overlay_point8*>(record + 1);
        for (int i = 0; i < record->point_count; ++i) {
            XYPoint8 p;
            convert_point(projection, region, &points[i], no_offset, &p);
            line.add(&p);
        }
    }
    // A label point outside the area ends the work here, without fill or label, though parts of
    // the outline may already be drawn.
    if (!label_inside) return;
    // The fill runs only with both the outline and the fill wanted.
    if ((flags & 0x02) == 0 && (flags & 0x10) == 0) {
        VscreenSetForeground(u, fill_colour);
        vscreen_fill_region(u, round_pixel(label_point->x), round_pixel(label_point->y), line_colour >> 24,
                            2);
        // Puts back the foreground that draw_catch set before the first catchment.
        VscreenSetForeground(u, line_colour);
    }
    // Nothing is left to write when the name is off and the icon not wanted; with 0x0C the icon
    // stands alone and both text lines stay empty.
    if ((flags & 0x04) != 0 && (flags & 0x08) == 0) return;
    overlay_text8 label{};
    label.flags = (flags & 0x08) != 0 ? 0x21 : 0x01;
    if ((flags & 0x04) == 0) {
        std::memcpy(label.line1, record->name, sizeof record->name);
        std::memcpy(label.line2, record->name, sizeof record->name);
    }
    label.size = static_cast<std::uint16_t>(record->size);
    const int icon = GetNamedIconIndex(icons, "catch.xbm");
    // A low byte of 255, as an index of -1 gives, becomes icon 0.
    label.icon = static_cast<std::uint8_t>(icon & 0xFF) == 255 ? 0 : static_cast<std::uint8_t>(icon);
    overlaytext(unit, label_point, &label, origin, size, fill_colour, line_colour, fill_colour, icons);
}

extern "C" void draw_catch(unsigned unit, const catch_file_header8* file, const unsigned char* heap,
                           const layer_dir* layers, const double* origin, const double* size,
                           const mpj_projection8* projection, const mpj_region8* region, unsigned flags,
                           uint32_t fill_colour, uint32_t line_colour) noexcept {
    const int u = static_cast<int>(unit);
    double range = 0, azimuth = 0, back = 0;
    earth_to_polar(&file->draw_center, &region->earth[1], &range, &azimuth, &back);
    if (range > 1000) qor_signal(zarn::drawsubs::msg::kCatchFarAway);
    vscreen_set_dashes(u, 0xFFF);
    VscreenSetForeground(u, line_colour);
    vscreen_draw_rectangle(u, round_pixel(origin[0]), round_pixel(origin[1]), round_pixel(size[0]),
                           round_pixel(size[1]));
    // The icons follow the layer directory in the overlay inventory.
    const auto* icons = reinterpret_cast<const icon_inventory*>(layers + 1);
    // The frame is already drawn by now; a count above CATCH_MAX drops all the catchments, not
    // just the surplus.
    if (file->catch_count > CATCH_MAX) return;
    for (int i = 0; i < file->catch_count; ++i) {
        const std::int32_t offset = file->catch_offset[i];
        if (offset <= 0) continue;
        XYPoint8 scratch;
        // Offsets count from 1, so offset 1 is the first byte of the heap, and 0 or less marks an
        // entry to skip.
        DrawOneCatch(unit, reinterpret_cast<const one_catch_header8*>(heap + offset - 1), icons, origin, size,
                     projection, region, flags, fill_colour, line_colour, &scratch);
    }
}
