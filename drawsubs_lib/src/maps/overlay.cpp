// One overlay of the inventory painted into a screen: its underlay picture
// reprojected from the cache, the frame, the lines, the fills inside their
// range, the texts and icons, and the frame again.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "color_scales.h"
#include "detail/drawing.hpp"
#include "detail/polyline.hpp"
#include "detail/underlay_cache.hpp"
#include "drawsubs_maps.h"
#include "gif_reader.h"
#include "vscreen.h"

using zarn::drawsubs::detail::kPi;
using zarn::drawsubs::detail::Polyline;
using zarn::drawsubs::detail::round_pixel;

namespace {

// Takes the overlay's records out of one heap block by the offsets and counts in its header and
// places them on the screen through the map's projection, region and origin. The layer mask
// filters underlays, lines and texts, while fills are drawn whatever the mask. DrawOverlay
// resolves the layer colours once and hands them to the line and text steps. Each step paints over
// the earlier ones, so their order decides what stays on top. An underlay that cannot be had is
// reported and the painting goes on without it.
constexpr unsigned kTextBackground = 14;
constexpr std::size_t kOverlayDirMax = 159;

std::uint32_t kind_pixel(int unit, unsigned kind, const special_colors* colours) {
    color_def c{};
    SpecialColorFromIndex(&c, kind, colours);
    return VscreenPixelFromColor(unit, &c.ired, kind);
}

// Layer numbers out of range count as layer 0. This keeps both the shift in in_mask and the index
// into layer_pixels within bounds.
unsigned layer_of(std::uint8_t layer) {
    return layer >= OVERLAY_LAYERS ? 0 : layer;
}

bool in_mask(std::uint8_t layer, std::uint32_t mask) {
    // A record with an out-of-range layer therefore follows bit 0 of the mask: with mask 1 it is
    // shown together with layer 0.
    return (mask & (1u << layer_of(layer))) != 0;
}

// The records of one array of the heap, copied out so that no record is
// read through a misaligned pointer. A count beyond the map library's
// limits or a negative offset is no array the library can have checked.
template <typename Record>
struct Records {
    const unsigned char* base = nullptr;
    int count = 0;
    Records(const unsigned char* heap, std::int32_t offset, std::int32_t n, int limit) {
        // A rejected array keeps count 0, so the callers' loops do not run and the null base is
        // never read. Indexing itself has no check; callers stay below count.
        if (n > 0 && n <= limit && offset >= 0) {
            base = heap + offset;
            count = n;
        }
    }
    Record operator[](int i) const {
        Record r;
        std::memcpy(&r, base + static_cast<std::size_t>(i) * sizeof(Record), sizeof r);
        return r;
    }
};

// A name from the overlay file stays inside the directory.
bool name_allowed(const char* name) {
    // Refuses any slash and any two dots in a row, so a harmless-looking name such as "a..gif" is
    // turned down as well.
    return std::strchr(name, '/') == nullptr && std::strstr(name, "..") == nullptr;
}

// The directory and the name, or false when they do not fit.
bool underlay_path(const char* name, char* path, std::size_t bytes) {
    const char* dir = std::getenv("ZARN_OVERLAY");
    // Without the variable the bare name is used, which resolves against the working directory.
    if (dir == nullptr) dir = "";
    if (std::strlen(dir) > kOverlayDirMax) return false;
    // No separator is put between the two parts, so the variable has to end in a slash to name a
    // directory. The length test rejects a cut-off path rather than opening a different file.
    const int n = std::snprintf(path, bytes, "%s%s", dir, name);
    return n > 0 && static_cast<std::size_t>(n) < bytes;
}

// The screen of the picture, from the cache or read into a new one; 0 when
// it cannot be had.
int underlay_screen(int unit, const char* name) {
    if (!name_allowed(name)) return 0;
    const int cached = zarn::drawsubs::detail::cached_underlay(name);
    if (cached != 0) return cached;
    // Room for the longest accepted directory, 159 characters, a name of up to 24 and the
    // terminator: 184 bytes.
    char path[kOverlayDirMax + 1 + 24];
    if (!underlay_path(name, path, sizeof path)) return 0;
    PICINFO picture{};
    // A negative result promises no picture either.
    if (ReadGIFFilename(path, &picture) <= 0) return 0;
    int screen = 0;
    const message_code status = vscreen_create_image(0, nullptr, picture.width, picture.height, &screen);
    if (status != MESSAGE_SUCCESS) {
        qor_signal(status);
        return 0;
    }
    VscreenCopyVisualInfo(screen, unit);
    VscreenFillImageWithPseudoColor8(screen, picture.pixels, &picture.palette[0][0]);
    vscreen_flip_window(screen);
    // Stored only once the picture is complete, so a failed read or screen creation leaves no
    // entry and is tried again at the next drawing.
    zarn::drawsubs::detail::cache_underlay(name, screen);
    return screen;
}

void draw_underlay(int unit, const overlay_file_header8* header, const unsigned char* heap,
                   const double* origin, const mpj_projection8* projection, const mpj_region8* region,
                   std::uint32_t mask) {
    const Records<overlay_underlay8> underlays(heap, header->underlay_offset, header->underlay_count,
                                               OVERLAY_MAX_UNDERLAYS);
    for (int i = 0; i < underlays.count; ++i) {
        const overlay_underlay8 e = underlays[i];
        if (!in_mask(e.layer, mask) || e.file[0] == '\0') continue;
        // The file field may fill all its bytes without a terminator. The copy is one byte longer
        // and zeroed, so it is always terminated; a length equal to the whole field means there
        // was no terminator, and such a name is refused.
        char name[sizeof e.file + 1] = {};
        std::memcpy(name, e.file, sizeof e.file);
        const int screen = std::strlen(name) < sizeof e.file ? underlay_screen(unit, name) : 0;
        if (screen == 0) {
            std::fprintf(stderr, "Error in GIF file %s\n", name);
            continue;
        }
        mpj_region8 picture{};
        picture.earth[1] = e.center;
        int w = 0, h = 0;
        vscreen_get_size(screen, &w, &h);
        picture.pixels_x = w;
        picture.pixels_y = h;
        // The region takes half extents, hence the 0.5: a picture 800 pixels wide at x_scale 2
        // reaches 800 to each side of its centre.
        mpj_set_earth_de(&picture, w * e.x_scale * 0.5);
        mpj_set_earth_dn(&picture, e.y_scale * h * 0.5);
        const message_code status =
            mpj_pin_region_xy(&e.projection, &picture, MPJ_FIX_CENTRE | MPJ_FIX_EARTH_DN | MPJ_FIX_EARTH_DE);
        if (status == MESSAGE_SUCCESS) {
            ReprojectVscreen(static_cast<unsigned>(screen), &e.projection, &picture,
                             static_cast<unsigned>(unit), projection, region, origin);
        } else {
            qor_signal(status);
        }
        // At most one underlay is painted. Entries that are masked out, unnamed or unreadable are
        // passed over, but the first one with a screen ends the search, even when its region
        // cannot be set up.
        return;
    }
}

void draw_frame(int unit, const double* origin, const double* size, std::uint32_t pixel) {
    VscreenSetForeground(unit, pixel);
    vscreen_draw_rectangle(unit, round_pixel(origin[0]), round_pixel(origin[1]), round_pixel(size[0]),
                           round_pixel(size[1]));
}

void draw_lines(unsigned unit, const overlay_file_header8* header, const unsigned char* heap,
                const double* origin, const double* size, const mpj_projection8* projection,
                const mpj_region8* region, std::uint32_t mask, const std::uint32_t* layer_pixels,
                std::uint32_t frame) {
    const Records<overlay_point8> points(heap, header->point_offset, header->point_count, OVERLAY_MAX_POINTS);
    // Only a placeholder in the frame colour: started is still false, so the first shown point
    // replaces it before anything is added.
    Polyline line(origin, size, frame, unit);
    bool started = false;
    for (int i = 0; i < points.count; ++i) {
        const overlay_point8 p = points[i];
        // A hidden point is passed over before its pen flag is read, so it neither starts nor ends
        // a line.
        if (!in_mask(p.layer, mask)) continue;
        XYPoint8 at;
        convert_point(projection, region, &p, origin, &at);
        // A first drawn point that starts no line starts one all the same:
        // there is nothing to join it to.
        if ((p.flags & OVERLAY_PEN_UP) != 0 || !started) {
            // The colour is fixed here by the layer of the starting point; later points joined to
            // the line do not change it.
            line = Polyline(origin, size, layer_pixels[layer_of(p.layer)], unit);
            started = true;
        }
        line.add(&at);
    }
}

void draw_fills(unsigned unit, const overlay_file_header8* header, const unsigned char* heap,
                const double* origin, const double* size, const mpj_projection8* projection,
                const mpj_region8* region, unsigned flags, const special_colors* colours) {
    const Records<overlay_point8> fills(heap, header->fill_offset, header->fill_count, OVERLAY_MAX_FILLS);
    if (fills.count == 0) return;
    const int u = static_cast<int>(unit);
    // Pulls the area in by one pixel on each side, so that no fill starts on the frame.
    const double inner_origin[2] = {origin[0] + 1, origin[1] + 1};
    const double inner_size[2] = {size[0] - 2, size[1] - 2};
    const double range = header->fill_range;
    if (range > 0) {
        // The full circle is drawn with pixel value 0 before the fills and again with 14 after
        // them, so the first ring is on the screen only while they run.
        draw_single_rangering(origin, size, projection, region, &header->fill_center, range, -kPi, kPi, 0,
                              unit);
    }
    for (int i = 0; i < fills.count; ++i) {
        const overlay_point8 p = fills[i];
        XYPoint8 at;
        convert_point(projection, region, &p, origin, &at);
        if (inside_test(&at, inner_origin, inner_size) != 0) continue;
        const int x = round_pixel(at.x), y = round_pixel(at.y);
        const std::uint32_t colour = kind_pixel(u, p.fill_color, colours);
        // In this mode each point becomes a dot and the range is not applied.
        if ((flags & OVERLAY_DRAW_FILL_DOTS) != 0) {
            VscreenSetForeground(u, colour);
            overlaydot(x, y, 0, unit);
            continue;
        }
        const latlon8 earth{p.lat, p.lon, 0};
        double distance = 0, azimuth = 0, back = 0;
        earth_to_polar(&header->fill_center, &earth, &distance, &azimuth, &back);
        // A range of 0 or less means no limit. Otherwise the limit itself is excluded: with range
        // 230 a point at 229.9 is filled and one at 230 is not.
        if (range <= 0 || distance < range) {
            VscreenSetForeground(u, colour);
            vscreen_fill_region(u, x, y, kTextBackground, (p.flags & OVERLAY_SMALL) != 0 ? 1 : 5);
        }
    }
    if (range > 0) {
        draw_single_rangering(origin, size, projection, region, &header->fill_center, range, -kPi, kPi,
                              kTextBackground, unit);
    }
}

void draw_texts(unsigned unit, const layer_dir* layers, const overlay_file_header8* header,
                const unsigned char* heap, const double* origin, const double* size,
                const mpj_projection8* projection, const mpj_region8* region, std::uint32_t mask,
                const std::uint32_t* layer_pixels, std::uint32_t background) {
    const Records<overlay_text8> texts(heap, header->text_offset, header->text_count, OVERLAY_MAX_TEXTS);
    // The icon inventory is read from directly behind the layer directory, so the caller must pass
    // a directory that is followed by it in the same block.
    const auto* icons = reinterpret_cast<const icon_inventory*>(layers + 1);
    for (int i = 0; i < texts.count; ++i) {
        const overlay_text8 t = texts[i];
        if (!in_mask(t.layer, mask)) continue;
        const std::uint32_t colour = layer_pixels[layer_of(t.layer)];
        XYPoint8 at;
        if ((t.flags & OVERLAY_SCREEN) != 0) {
            // Screen texts hold fractions of the area instead of degrees, lon across and lat down
            // from the origin. With origin (10, 20) and size 400 by 200, lon 0.5 and lat 0.25 give
            // (210, 70).
            at = {origin[0] + size[0] * t.lon, origin[1] + size[1] * t.lat};
        } else {
            overlay_point8 p{};
            p.lat = t.lat;
            p.lon = t.lon;
            convert_point(projection, region, &p, origin, &at);
        }
        overlaytext(unit, &at, &t, origin, size, colour, colour, background, icons);
    }
}

} // namespace

// The header, the heap and the layer directory have to belong together, since offsets and layer
// numbers are resolved against them without a further match.
extern "C" void DrawOverlay(unsigned unit, const layer_dir* layers, const overlay_file_header8* header,
                            const unsigned char* heap, const double* origin, const double* size,
                            const mpj_projection8* projection, const mpj_region8* region, uint32_t layer_mask,
                            unsigned flags, const special_colors* colours) noexcept {
    const int u = static_cast<int>(unit);
    if ((flags & OVERLAY_DRAW_NO_UNDERLAY) == 0) {
        draw_underlay(u, header, heap, origin, projection, region, layer_mask);
    }
    // The dash pattern is state of the unit and may be left over from earlier drawing, such as a
    // graticule, so solid lines are set before the frame.
    vscreen_set_dashes(u, 0xFFF);
    const std::uint32_t frame = kind_pixel(u, 0, colours);
    draw_frame(u, origin, size, frame);
    std::uint32_t layer_pixels[OVERLAY_LAYERS];
    for (int l = 0; l < OVERLAY_LAYERS; ++l)
        layer_pixels[l] = kind_pixel(u, layers->entries[l].color, colours);
    draw_lines(unit, header, heap, origin, size, projection, region, layer_mask, layer_pixels, frame);
    // The flag that leaves out the underlay leaves out the fills too.
    if ((flags & OVERLAY_DRAW_NO_UNDERLAY) == 0) {
        draw_fills(unit, header, heap, origin, size, projection, region, flags, colours);
    }
    if ((flags & OVERLAY_DRAW_NO_TEXTS) == 0) {
        draw_texts(unit, layers, header, heap, origin, size, projection, region, layer_mask, layer_pixels,
                   kind_pixel(u, kTextBackground, colours));
    }
    // Repeated because the steps since the first frame may have painted over its edge.
    draw_frame(u, origin, size, frame);
}
