// Bitmap text in the screen's font, upright or turned by 90 degrees, and the
// font queries that callers lay text out with.
//
// Upright, glyph row i (0 the top) and pixel j of a glyph at pen column p on
// baseline b land on column p + x_offset + j and row b + y_offset + height
// - 1 - i: rows grow upward. Turned, the text runs toward larger rows; the
// same pixel lands on column x - y_offset - height + 1 + i and row p +
// x_offset + j. Pixels outside the window are written as vscreen_draw_point
// writes them, on column 0 or row 0.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "detail/messages.hpp"
#include "detail/screen_state.hpp"

namespace {

using namespace zarn::vscreen::detail;
namespace msg = zarn::vscreen::msg;

constexpr unsigned char kNewline = 10;
constexpr int kNoBestYet = 10000;

const vscreen_font* font_of(const vscreen_info& s) noexcept {
    if (s.font >= VSCREEN_FONTS || Fonts_c[s.font].info.box_width == 0) return nullptr;
    return &Fonts_c[s.font];
}

// Row i of the glyph as an integer whose bit 8 * row_bytes - 1 is pixel 0.
std::uint32_t glyph_row(const vscreen_glyph& g, int i) noexcept {
    const unsigned char* p = g.bitmap + static_cast<std::size_t>(i) * static_cast<std::size_t>(g.row_bytes);
    std::uint32_t v = 0;
    for (int b = g.row_bytes - 1; b >= 0; --b) v = (v << 8) | p[b];
    return v;
}

// Paints the glyph with its pixel (i, j) at column col0 + cdi * i + cdj * j
// and row row0 + rdi * i + rdj * j. Glyphs wholly inside the window skip
// the clamping, which would change nothing for them.
void paint(vscreen_info& s, const vscreen_glyph& g, long long col0, long long row0, int cdi, int cdj, int rdi,
           int rdj) noexcept {
    if (g.bitmap == nullptr || g.height <= 0 || g.width <= 0) return;
    const long long col_end = col0 + static_cast<long long>(cdi) * (g.height - 1) + cdj * (g.width - 1);
    const long long row_end = row0 + static_cast<long long>(rdi) * (g.height - 1) + rdj * (g.width - 1);
    const bool whole = inside(s, col0, row0) && inside(s, col_end, row_end);
    const int top_bit = 8 * g.row_bytes - 1;
    const std::uint32_t pixel = s.foreground;
    for (int i = 0; i < g.height; ++i) {
        const std::uint32_t bits = glyph_row(g, i);
        if (bits == 0) continue;
        const long long ci = col0 + static_cast<long long>(cdi) * i;
        const long long ri = row0 + static_cast<long long>(rdi) * i;
        for (int j = 0; j < g.width; ++j) {
            if (((bits >> (top_bit - j)) & 1u) == 0) continue;
            const long long col = ci + static_cast<long long>(cdj) * j;
            const long long row = ri + static_cast<long long>(rdj) * j;
            if (whole) {
                s.pixels[static_cast<std::size_t>(row * s.width + col)] = pixel;
            } else {
                put_clamped(s, col, row, pixel);
            }
        }
    }
}

void upright(vscreen_info& s, int x, int y, const char* text, int length) noexcept {
    const vscreen_font* f = font_of(s);
    if (f == nullptr || text == nullptr || length < 1) return;
    long long pen = x;
    long long baseline = y;
    for (int k = 0; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[k]);
        if (byte == kNewline) {
            pen = x;
            baseline -= f->info.box_height;
            continue;
        }
        const vscreen_glyph& g = f->glyphs[byte];
        if (g.advance == 0) continue;
        // Pixel (i, j): column pen + x_offset + j, row baseline + y_offset + height - 1 - i.
        paint(s, g, pen + g.x_offset, baseline + g.y_offset + g.height - 1, 0, 1, -1, 0);
        pen += g.advance;
    }
}

void turned(vscreen_info& s, int x, int y, const char* text, int length) noexcept {
    const vscreen_font* f = font_of(s);
    if (f == nullptr || text == nullptr || length < 1) return;
    long long pen = y;
    for (int k = 0; k < length; ++k) {
        const vscreen_glyph& g = f->glyphs[static_cast<unsigned char>(text[k])];
        if (g.advance == 0) continue;
        // Pixel (i, j): column x - y_offset - height + 1 + i, row pen + x_offset + j.
        paint(s, g, static_cast<long long>(x) - g.y_offset - g.height + 1, pen + g.x_offset, 1, 0, 0, 1);
        pen += g.advance;
    }
}

} // namespace

extern "C" void vscreen_draw_string(int unit, int x, int y, const char* text, int length) noexcept {
    if (vscreen_info* s = vscreen_valid_unit(unit)) upright(*s, x, y, text, length);
}

extern "C" void VscreenDrawString(int unit, int x, int y, const char* text) noexcept {
    if (vscreen_info* s = vscreen_valid_unit(unit); s != nullptr && text != nullptr) {
        upright(*s, x, y, text, static_cast<int>(std::strlen(text)));
    }
}

extern "C" void vscreen_draw_string_vert(int unit, int x, int y, const char* text, int length) noexcept {
    if (vscreen_info* s = vscreen_valid_unit(unit)) turned(*s, x, y, text, length);
}

extern "C" void VscreenDrawStringVert(int unit, int x, int y, const char* text) noexcept {
    if (vscreen_info* s = vscreen_valid_unit(unit); s != nullptr && text != nullptr) {
        turned(*s, x, y, text, static_cast<int>(std::strlen(text)));
    }
}

extern "C" void vscreen_set_font(int unit, int slot) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return;
    const auto n = static_cast<unsigned>(slot);
    if (n >= VSCREEN_FONTS || Fonts_c[n].info.box_width == 0) {
        raise(msg::kNoFont);
        return;
    }
    s->font = n;
}

extern "C" int vscreen_set_font_by_height(int unit, int height) noexcept {
    vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr) return 0;
    long long best = kNoBestYet;
    int chosen = 0;
    for (int slot = 0; slot < VSCREEN_FONTS; ++slot) {
        const vscreen_font_info& f = Fonts_c[slot].info;
        if (f.box_width == 0) continue;
        const long long diff = std::llabs(static_cast<long long>(height) - f.digit_height);
        if (diff < best) {
            best = diff;
            chosen = slot;
        }
    }
    s->font = static_cast<std::uint32_t>(chosen);
    return chosen;
}

extern "C" int vscreen_get_font(int unit) noexcept {
    const vscreen_info* s = vscreen_valid_unit(unit);
    return s != nullptr ? static_cast<int>(s->font) : 0;
}

extern "C" void vscreen_get_fontinfo(int unit, vscreen_font_info* out) noexcept {
    const vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr || out == nullptr) return;
    *out = s->font < VSCREEN_FONTS ? Fonts_c[s->font].info : vscreen_font_info{};
}

extern "C" void vscreen_get_fontlist(int unit, vscreen_font_list* out) noexcept {
    if (out == nullptr) return;
    *out = vscreen_font_list{};
    if (vscreen_valid_unit(unit) == nullptr) return;
    int n = 0;
    while (n < VSCREEN_FONTS && Fonts_c[n].info.box_width != 0) {
        out->fonts[n] = Fonts_c[n].info;
        ++n;
    }
    out->count = n;
}

extern "C" int vscreen_text_width(int unit, const char* text) noexcept {
    const vscreen_info* s = vscreen_valid_unit(unit);
    if (s == nullptr || text == nullptr) return 0;
    const vscreen_font* f = font_of(*s);
    if (f == nullptr) return 0;
    int width = 0;
    for (const char* p = text; *p != '\0'; ++p) width += f->glyphs[static_cast<unsigned char>(*p)].advance;
    return width;
}
