// Labels at an anchor: texts placed by a placement code, optionally on a
// box and next to an icon bitmap that may carry a mask and be rotated.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "detail/drawing.hpp"
#include "drawsubs.h"
#include "vscreen.h"

using zarn::drawsubs::detail::kDegToRad;
using zarn::drawsubs::detail::round_pixel;

namespace {

// Bits are stored with the lowest bit leftmost, so column 10 is bit 2 of byte 1 in its row.
// Positions outside the icon read as blank, which lets the sampling run over the borders. Ask for
// the mask only when mask_offset is not -1.
int icon_bit_set(int column, int row, const icon_def* icon, const unsigned char* pool, bool mask) {
    if (column < 0 || row < 0 || column >= icon->width || row >= icon->height) return 0;
    const int offset = mask ? icon->mask_offset : icon->bitmap_offset;
    return (pool[row * icon->bytes_per_row + offset + column / 8] >> (column % 8)) & 1;
}

// Weights the four bits around a fractional position by their nearness and needs more than half.
// If only bit (2, 3) is set, the position (2.25, 3) scores 0.75 and is covered, while (2.5, 3)
// scores exactly 0.5 and is not.
bool icon_sample_covered(float x, float y, const icon_def* icon, const unsigned char* pool, bool mask) {
    // Positions can be negative here. Floor keeps dx and dy in the range from 0 to 1, where
    // truncation would make them negative.
    const int fx = static_cast<int>(std::floor(x));
    const int fy = static_cast<int>(std::floor(y));
    const double dx = static_cast<double>(x) - fx;
    const double dy = static_cast<double>(y) - fy;
    double sum = 0;
    if (icon_bit_set(fx, fy, icon, pool, mask)) sum += (1 - dx) * (1 - dy);
    if (icon_bit_set(fx, fy + 1, icon, pool, mask)) sum += (1 - dx) * dy;
    if (icon_bit_set(fx + 1, fy + 1, icon, pool, mask)) sum += dx * dy;
    if (icon_bit_set(fx + 1, fy, icon, pool, mask)) sum += dx * (1 - dy);
    return sum > 0.5;
}

// The icon turned by the angle into a work block of three planes, trimmed
// to its non-blank rows and byte columns. False when it cannot be built or
// nothing of it would remain (a trim never leaves a negative size).
bool rotate_icon(const icon_def& entry, const unsigned char* pool, float angle, icon_def& out,
                 std::unique_ptr<unsigned char[]>& block) {
    // The work square has the rounded half diagonal as its radius, so that it can hold the icon at
    // any angle. A 16 x 16 icon gives r = 11, n = 23, 3 bytes per row and planes of 69 bytes.
    const int a = entry.width / 2, b = entry.height / 2;
    const int r = static_cast<int>(
        std::floor(std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b) + 0.5));
    const int n = 2 * r + 1;
    const int bytes = (n + 7) / 8;
    const int plane = n * bytes;
    // The block has to start zeroed, because the loop below only sets bits. Its planes are the
    // bitmap, the mask and a scratch area for the column trim.
    block.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(3 * plane)]());
    if (!block) {
        qor_signal(errno_to_message(ENOMEM));
        return false;
    }
    const bool masked = entry.mask_offset != -1;
    const auto s = static_cast<float>(std::sin(static_cast<double>(angle)));
    const auto c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const auto cx = static_cast<float>(entry.width / 2), cy = static_cast<float>(entry.height / 2);
    unsigned char* bits = block.get();
    unsigned char* mask = bits + plane;
    // The loop runs over target pixels and looks each one up in the source. Going the other way
    // would leave holes in the turned icon.
    for (int j = -r; j <= r; ++j) {
        for (int i = -r; i <= r; ++i) {
            const float x = c * static_cast<float>(i) + cx + s * static_cast<float>(j);
            const float y = cy - s * static_cast<float>(i) + c * static_cast<float>(j);
            const int at = (j + r) * bytes + (i + r) / 8;
            const auto bit = static_cast<unsigned char>(1u << ((i + r) % 8));
            if (icon_sample_covered(x, y, &entry, pool, false)) bits[at] |= bit;
            if (masked && icon_sample_covered(x, y, &entry, pool, true)) mask[at] |= bit;
        }
    }
    // The hot spot goes from source to target, so it takes the inverse of the mapping used in the
    // loop. For a 16 x 16 icon with its hot spot at (12, 8) and a quarter turn, it moves to (11,
    // 15) in the 23 x 23 square.
    const float dx = static_cast<float>(entry.x_hot) - cx, dy = static_cast<float>(entry.y_hot) - cy;
    int hx = static_cast<int>(std::floor((c * dx + static_cast<float>(r) - s * dy) + 0.5f));
    int hy = static_cast<int>(std::floor((c * dy + static_cast<float>(r) + s * dx) + 0.5f));

    // The offsets now count from the start of the block, so out must be used with the block as its
    // pool and not with the icon storage.
    out = entry;
    out.width = n;
    out.height = n;
    out.bytes_per_row = bytes;
    out.bitmap_offset = 0;
    out.mask_offset = masked ? plane : -1;

    const auto row_blank = [&](int row) {
        // The row of the hot spot counts as filled, which keeps the hot spot inside the trimmed
        // icon if it was inside the square.
        if (row == hy) return false;
        for (int k = 0; k < bytes; ++k) {
            if (bits[row * bytes + k] != 0 || (masked && mask[row * bytes + k] != 0)) return false;
        }
        return true;
    };
    int lead = 0;
    while (lead < n && row_blank(lead)) ++lead;
    int trail = 0;
    while (trail < n - lead && row_blank(n - 1 - trail)) ++trail;
    int height = n - lead - trail;
    if (height <= 0) return false; // all blank, hot spot outside: nothing to draw
    if (lead != 0 || trail != 0) {
        // Source and target rows can overlap, hence memmove. The hot spot then moves up by the
        // same number of rows.
        std::memmove(bits, bits + lead * bytes, static_cast<std::size_t>(height * bytes));
        if (masked) std::memmove(mask, mask + lead * bytes, static_cast<std::size_t>(height * bytes));
        hy -= lead;
    }
    // A negative hx needs its own case, because -3 / 8 is 0 in integer division and would protect
    // the first byte column by mistake.
    const int hot_column = hx >= 0 ? hx / 8 : -1;
    // Columns are trimmed in whole bytes, so no bits have to be shifted. This runs after the row
    // trim and scans only the rows that were kept.
    const auto column_blank = [&](int k) {
        if (k == hot_column) return false;
        for (int row = 0; row < height; ++row) {
            if (bits[row * bytes + k] != 0 || (masked && mask[row * bytes + k] != 0)) return false;
        }
        return true;
    };
    int left = 0;
    while (left < bytes && column_blank(left)) ++left;
    int right = 0;
    while (right < bytes - left && column_blank(bytes - 1 - right)) ++right;
    const int kept = bytes - left - right;
    // Reached when the hot spot's row was kept although it is blank, and the hot spot's column
    // lies outside the square.
    if (kept <= 0) return false;
    if (left != 0 || right != 0) {
        // Rows get shorter, so each plane is packed in the scratch plane first and then copied
        // back to its own start. The mask therefore stays at the offset already stored in out.
        unsigned char* scratch = mask + plane;
        for (unsigned char* p : {bits, mask}) {
            if (p == mask && !masked) continue;
            for (int row = 0; row < height; ++row) {
                std::memcpy(scratch + row * kept, p + row * bytes + left, static_cast<std::size_t>(kept));
            }
            std::memcpy(p, scratch, static_cast<std::size_t>(height * kept));
        }
        // Each byte column dropped on the left takes 8 pixels with it: with left = 1, a hot spot
        // at 11 moves to 3.
        hx -= 8 * left;
    }
    out.height = height;
    out.bytes_per_row = kept;
    // The width is rounded up to whole bytes and can include blank columns at the side. Untrimmed,
    // the 23 pixel square becomes 24 wide, and its last column is blank.
    out.width = 8 * kept;
    out.x_hot = hx;
    out.y_hot = hy;
    return true;
}

} // namespace

// Gives the text origin and the inclusive corners of its box in the unit's current font, so the
// font must be selected before the call. Placement 1 starts the text at x, 3 ends it there, 4 puts
// it below y and 5 above; anything else centres it on the point.
extern "C" void text_corners(unsigned unit, int x, int y, const char* text, unsigned placement, int* left,
                             int* bottom, int* right, int* top, int* origin_x, int* origin_y) noexcept {
    const int u = static_cast<int>(unit);
    vscreen_font_info font{};
    vscreen_get_fontinfo(u, &font);
    const int w = vscreen_text_width(u, text);
    const int d = font.digit_height;
    // Centred is the starting case, and each placement overrides one axis. With w = 40, d = 10 and
    // the point at (100, 50), the origin is (81, 45), and the box runs from 80 to 120 in x.
    int ox = x - w / 2 + 1, oy = y - d / 2;
    switch (placement) {
    case 1:
        ox = x;
        break;
    case 3:
        ox = x + 2 - w;
        break;
    case 4:
        oy = y - d;
        break;
    case 5:
        oy = y + 1;
        break;
    default:
        break;
    }
    *left = ox - 1;
    *right = *left + w;
    *bottom = oy + font.box_y_offset;
    *top = *bottom + font.box_height - 1;
    *origin_x = ox;
    *origin_y = oy;
}

// Paints the set bits of one plane with the hot spot at (x, y), cut to the area. Clear bits leave
// the screen as it is unless fill asks for a box behind them.
extern "C" void draw_icon(int x, int y, const double* origin, const double* size, const icon_def* icon,
                          const unsigned char* pool, unsigned char fill, uint32_t bit_colour,
                          uint32_t box_colour, unsigned unit) noexcept {
    const int u = static_cast<int>(unit);
    const int x0 = round_pixel(origin[0]), x1 = round_pixel(origin[0] + size[0]);
    const int y0 = round_pixel(origin[1]), y1 = round_pixel(origin[1] + size[1]);
    // The visible part is half open: left and bottom belong to it, right and top do not. For y =
    // 100, y_hot = 8 and height = 16, it runs from 92 up to but not including 108 before the cut.
    const int left = std::max(x - icon->x_hot, x0);
    const int right = std::min(x - icon->x_hot + icon->width, x1);
    const int bottom = std::max(y + icon->y_hot - icon->height, y0);
    const int top = std::min(y + icon->y_hot, y1);
    if (left >= right || bottom >= top) return;
    if (fill != 0) {
        VscreenSetForeground(u, box_colour);
        vscreen_fill_rectangle(u, left, bottom, right - left, top - bottom);
    }
    VscreenSetForeground(u, bit_colour);
    for (int r = 0; r < icon->height; ++r) {
        // Row 0 is the top of the icon while y grows upwards, so rows count down from y + y_hot -
        // 1.
        const int sy = y + icon->y_hot - 1 - r;
        if (sy < bottom || sy >= top) continue;
        for (int c = 0; c < icon->width; ++c) {
            const int sx = x - icon->x_hot + c;
            if (sx < left || sx >= right) continue;
            if ((pool[icon->bitmap_offset + r * icon->bytes_per_row + c / 8] >> (c % 8)) & 1) {
                vscreen_draw_point(u, sx, sy);
            }
        }
    }
}

// Paints the icon first, then shifts the anchor past it and places the text there. Only line1 of
// the label is drawn.
extern "C" void overlaytext(unsigned unit, const XYPoint8* anchor, const overlay_text8* label,
                            const double* origin, const double* size, uint32_t icon_colour,
                            uint32_t text_colour, uint32_t background, const icon_inventory* icons) noexcept {
    const int u = static_cast<int>(unit);
    // Must come before text_corners, which measures in the font selected here.
    vscreen_set_font_by_height(u, label->size);
    // The low four bits are the placement. 0x20 asks for an icon, 0x10 keeps its space but does
    // not paint it, and 0x80 puts a filled box behind icon and text.
    const unsigned flags = label->flags;
    const unsigned placement = flags & 0x0F;
    // line1 may fill its array without a terminator, so the length is bounded and the copy has one
    // byte more.
    const std::size_t length = strnlen(label->line1, sizeof label->line1);
    char text[sizeof label->line1 + 1] = {};
    std::memcpy(text, label->line1, length);
    int px = round_pixel(anchor->x), py = round_pixel(anchor->y);

    // An index of 200 or more names no icon: none is drawn or placed.
    if ((flags & 0x20) != 0 && label->icon < OVERLAY_ICONS) {
        const icon_def& entry = icons->entries[label->icon];
        icon_def shown = entry;
        const unsigned char* pool = icons->storage;
        // Owns the turned icon that pool may point into, so it has to live until the painting
        // below is done.
        std::unique_ptr<unsigned char[]> block;
        bool paint = true;
        // The rotation is in radians, and smaller turns use the stored icon unchanged.
        if (std::fabs(label->rotation) >= static_cast<float>(kDegToRad)) {
            if (rotate_icon(entry, icons->storage, label->rotation, shown, block)) {
                pool = block.get();
            } else {
                paint = false;
                // Without a turned icon the sizes become zero, so the text is placed close to the
                // anchor instead of beside an empty space.
                shown.width = shown.height = shown.x_hot = shown.y_hot = 0;
            }
        }
        if (paint && (flags & 0x10) == 0) {
            const unsigned char fill = (flags & 0x80) != 0 ? 1 : 0;
            if (shown.mask_offset == -1) {
                draw_icon(px, py, origin, size, &shown, pool, fill, text_colour, background, unit);
            } else {
                // The mask goes first in the text colour, so that the bitmap in the icon colour
                // ends up on top. An icon without a mask is painted in the text colour alone.
                icon_def mask = shown;
                mask.bitmap_offset = shown.mask_offset;
                draw_icon(px, py, origin, size, &mask, pool, fill, text_colour, background, unit);
                draw_icon(px, py, origin, size, &shown, pool, fill, icon_colour, background, unit);
            }
        }
        const int w = shown.width, h = shown.height, hx = shown.x_hot, hy = shown.y_hot;
        switch (placement) {
        case 1:
            // Moves the anchor just past the icon's right edge. With w = 16, hx = 8 and px = 100,
            // the icon covers 92 to 107 and px becomes 109, so the text box starts at 108.
            px += w - hx + 1;
            py += hy - (h - 1) / 2;
            break;
        case 3:
            px -= hx + 1;
            py += hy - (h - 1) / 2;
            break;
        case 4:
            px += (w - 1) / 2 - hx;
            // The text is centred on the icon's width and starts below its lowest row; placement 5
            // does the same above the top row.
            py -= h - hy + 1;
            break;
        case 5:
            px += (w - 1) / 2 - hx;
            py += hy + 1;
            break;
        default:
            break;
        }
    }

    int left, bottom, right, top, ox, oy;
    text_corners(unit, px, py, text, placement, &left, &bottom, &right, &top, &ox, &oy);
    const int x0 = round_pixel(origin[0]), x1 = round_pixel(origin[0] + size[0]);
    const int y0 = round_pixel(origin[1]), y1 = round_pixel(origin[1] + size[1]);
    // Text is drawn whole or not at all, whereas the icon is cut at the edges. An icon near the
    // border can therefore appear without its text.
    if (!(y0 <= bottom && top <= y1 && x0 <= left && right <= x1)) return;
    if ((flags & 0x80) != 0) {
        VscreenSetForeground(u, background);
        // The corners are inclusive, hence the added 1 in both directions.
        vscreen_fill_rectangle(u, left, bottom, right - left + 1, top - bottom + 1);
    }
    VscreenSetForeground(u, text_colour);
    vscreen_draw_string(u, ox, oy, text, static_cast<int>(length));
}

extern "C" void DrawOneIcon(unsigned char index, const char* text, const latlon8* point,
                            const icon_inventory* icons, const double* origin, const double* size,
                            const mpj_projection8* projection, const mpj_region8* region,
                            uint32_t icon_colour, uint32_t text_colour, float angle, unsigned unit) noexcept {
    // The digit height of the current font becomes the label size, so overlaytext asks for the
    // height already in use.
    vscreen_font_info font{};
    vscreen_get_fontinfo(static_cast<int>(unit), &font);
    XYPoint8 pixel{};
    const message_code status = mpj_earth_to_pixel(projection, region, point, &pixel, nullptr);
    if (status != MESSAGE_SUCCESS) {
        // No position: nothing is drawn.
        qor_signal(status);
        return;
    }
    const XYPoint8 anchor{origin[0] + pixel.x, origin[1] + pixel.y};
    // An anchor outside the area drops icon and text together, even if part of the icon would
    // reach inside.
    if (inside_test(&anchor, origin, size) != 0) return;
    overlay_text8 label{};
    // A text of 16 or more characters is cut and gets no terminator from strncpy, which
    // overlaytext allows for with its bounded length.
    std::strncpy(label.line1, text, 16);
    std::strncpy(label.line2, text, 16);
    label.size = static_cast<std::uint16_t>(font.digit_height);
    // Icon present, text to its right, no box. The background colour passed below is therefore not
    // used.
    label.flags = 0x21;
    label.rotation = angle;
    // 255 selects the first icon. Other indices from OVERLAY_ICONS up leave the text alone at the
    // anchor.
    label.icon = index == 255 ? 0 : index;
    overlaytext(unit, &anchor, &label, origin, size, icon_colour, text_colour, icon_colour, icons);
}

// Returns the first entry whose name matches, or -1. An empty name finds nothing.
extern "C" int GetNamedIconIndex(const icon_inventory* icons, const char* name) noexcept {
    for (int i = 0; i < OVERLAY_ICONS; ++i) {
        const char* entry = icons->entries[i].name;
        // The first empty name ends the search, so used entries must stand together at the front
        // of the table.
        if (entry[0] == '\0') break;
        // A stored name can fill its field without a terminator, so the comparison is bounded. The
        // length test then refuses a longer name that merely begins with the stored one.
        if (std::strncmp(entry, name, sizeof icons->entries[i].name) == 0 &&
            std::strlen(name) <= sizeof icons->entries[i].name) {
            return i;
        }
    }
    return -1;
}

// The pointer refers into the caller's inventory and is valid only as long as that is. It is null
// when the name is not found.
extern "C" const icon_def* GetNamedIconPtr(const icon_inventory* icons, const char* name) noexcept {
    const int i = GetNamedIconIndex(icons, name);
    return i < 0 ? nullptr : &icons->entries[i];
}
