// The subset of the Glyph Bitmap Distribution Format that the text functions
// need. A file is read line by line, each line cut into blank-separated
// tokens of which the first is the keyword:
//
//   FONTBOUNDINGBOX 6 13 0 -2     width, height, x offset, y offset of the box
//   STARTPROPERTIES 24            ... POINT_SIZE 120 ... ENDPROPERTIES
//   STARTCHAR zero
//   ENCODING 48                   0 to 255; others and repeats are skipped
//   DWIDTH 6 0                    advance, 0 to 64
//   BBX 6 13 0 -2                 width (0 to 32), height, x offset, y offset
//   BITMAP
//   30                            one hex row a line, top row first
//   ENDCHAR
//
// Each font's rows lie in one heap of 256 glyph boxes; a row is stored as a
// little-endian integer of the glyph's row bytes ("3C00" of a 16-pixel glyph
// is 0x00, 0x3C). Only 79 characters of a line are seen. A glyph that would
// leave its box (wider or taller than the bounding box, more rows than its
// height), a glyph before the bounding box and a second bounding box are
// syntax errors, so no row is ever written outside the heap.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "detail/bdf_reader.hpp"
#include "detail/messages.hpp"
#include "detail/screen_state.hpp"
#include "qor_files.h"
#include "string_bytes.h"

namespace {

using namespace zarn::vscreen::detail;
namespace msg = zarn::vscreen::msg;

constexpr int kLineBuffer = 80; // bytes, terminator included
constexpr int kMaxTokens = 6;
constexpr int kHexDigits = 8;
constexpr int kMaxGlyphWidth = 32;
constexpr int kMaxAdvance = 64;
constexpr int kDigitZero = 48;
constexpr int kGlyphs = 256;

// Reads the next line, keeping its first 79 characters and skipping the
// rest; false at the end of the stream.
bool next_line(std::FILE* in, char (&line)[kLineBuffer]) noexcept {
    int c = std::getc(in);
    if (c == EOF) return false;
    int n = 0;
    while (c != EOF && c != '\n') {
        if (n < kLineBuffer - 1) line[n++] = static_cast<char>(c);
        c = std::getc(in);
    }
    line[n] = '\0';
    return true;
}

// A decimal number at the start of the token after an optional sign;
// digits that overflow saturate at the 32-bit limits.
std::optional<std::int32_t> decimal(const char* token) noexcept {
    if (token == nullptr) return std::nullopt;
    const char* p = token;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return std::nullopt;
    std::int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = std::min<std::int64_t>(v * 10 + (*p - '0'), std::int64_t{1} << 32);
    if (negative) v = -v;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A bitmap row: the token's first 8 characters read as a hexadecimal number
// ("1FFFFFFFF" reads as 0x1FFFFFFF).
std::optional<std::uint32_t> hex_row(const char* token) noexcept {
    const char* p = token;
    const char* end = token + strnlen(token, kHexDigits);
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    if (p == end || hex_digit(*p) < 0) return std::nullopt;
    std::uint32_t v = 0;
    for (; p < end && hex_digit(*p) >= 0; ++p) v = (v << 4) | static_cast<std::uint32_t>(hex_digit(*p));
    return negative ? 0u - v : v;
}

enum class State { top, properties, glyph, bitmap };

class Reader {
public:
    explicit Reader(vscreen_font& font) : font_(font) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // false on a syntax error in the line.
    bool line(char* text) noexcept {
        const char* tok[kMaxTokens] = {};
        unsigned pos = 0;
        int n = 0;
        while (n < kMaxTokens && (tok[n] = qortok(text, &pos)) != nullptr) ++n;
        if (n == 0) return true;
        const char* key = tok[0];
        switch (state_) {
        case State::top:
            return top(key, tok);
        case State::properties:
            return properties(key, tok);
        case State::glyph:
            return glyph(key, tok);
        case State::bitmap:
            return bitmap(key);
        }
        return true;
    }

    // The last glyph ends with the file.
    void finish() noexcept { end_glyph(); }

    // The glyph heap, once the bounding box was read.
    unsigned char* heap() const noexcept { return heap_; }

private:
    bool top(const char* key, const char* const* tok) noexcept {
        if (std::strcmp(key, "FONTBOUNDINGBOX") == 0) return bounding_box(tok);
        if (std::strcmp(key, "STARTPROPERTIES") == 0) {
            state_ = State::properties;
        } else if (std::strcmp(key, "STARTCHAR") == 0) {
            if (heap_ == nullptr) return false;
            state_ = State::glyph;
            current_ = nullptr;
            encoding_ = -1;
        }
        return true;
    }

    bool bounding_box(const char* const* tok) noexcept {
        if (heap_ != nullptr) return false;
        const auto w = decimal(tok[1]), h = decimal(tok[2]), x = decimal(tok[3]), y = decimal(tok[4]);
        if (!w || !h || !x || !y || *w <= 0 || *h <= 0) return false;
        const std::int64_t row_bytes = (std::int64_t{*w} + 7) / 8;
        // Refused before the product can leave 64 bits.
        if (row_bytes > INT32_MAX / *h) return false;
        const std::int64_t glyph_bytes = row_bytes * *h;
        const std::int64_t heap_size = glyph_bytes * kGlyphs;
        if (heap_size > INT32_MAX) return false;
        void* block = nullptr;
        if (qor_malloc(static_cast<std::uint32_t>(heap_size), &block) != MESSAGE_SUCCESS) return false;
        std::memset(block, 0, static_cast<std::size_t>(heap_size));
        heap_ = static_cast<unsigned char*>(block);
        vscreen_font_info& f = font_.info;
        f.box_width = *w;
        f.box_height = *h;
        f.box_x_offset = *x;
        f.box_y_offset = *y;
        f.row_bytes = static_cast<std::int32_t>(row_bytes);
        f.glyph_bytes = static_cast<std::int32_t>(glyph_bytes);
        f.heap_size = static_cast<std::int32_t>(heap_size);
        f.digit_height = static_cast<std::int32_t>(std::int64_t{*h} + *y);
        return true;
    }

    bool properties(const char* key, const char* const* tok) noexcept {
        if (std::strcmp(key, "ENDPROPERTIES") == 0) {
            state_ = State::top;
        } else if (std::strcmp(key, "POINT_SIZE") == 0) {
            font_.info.point_size = 0;
            const auto v = decimal(tok[1]);
            if (!v) return false;
            font_.info.point_size = *v;
        }
        return true;
    }

    bool glyph(const char* key, const char* const* tok) noexcept {
        if (std::strcmp(key, "ENCODING") == 0) return encoding(tok);
        if (std::strcmp(key, "BITMAP") == 0) {
            state_ = State::bitmap;
            return true;
        }
        if (current_ == nullptr) return true;
        if (std::strcmp(key, "DWIDTH") == 0) {
            current_->advance = 0;
            const auto v = decimal(tok[1]);
            if (!v) return false;
            current_->advance = std::clamp(*v, 0, kMaxAdvance);
        } else if (std::strcmp(key, "BBX") == 0) {
            const auto w = decimal(tok[1]), h = decimal(tok[2]), x = decimal(tok[3]), y = decimal(tok[4]);
            if (!w || !h || !x || !y) return false;
            vscreen_glyph& g = *current_;
            g.width = std::clamp(*w, 0, kMaxGlyphWidth);
            g.height = *h;
            g.x_offset = *x;
            g.y_offset = *y;
            g.row_bytes = (g.width + 7) / 8;
            if (g.width > font_.info.box_width || g.height > font_.info.box_height) return false;
        }
        return true;
    }

    bool encoding(const char* const* tok) noexcept {
        const auto v = decimal(tok[1]);
        if (!v) return false;
        if (*v < 0 || *v >= kGlyphs) {
            if (*v >= kGlyphs) encoding_ = -1;
            return true;
        }
        end_glyph();
        vscreen_glyph& g = font_.glyphs[*v];
        if (g.bitmap != nullptr) {
            encoding_ = -1;
            return true;
        }
        current_ = &g;
        rows_ = 0;
        encoding_ = *v;
        g.bitmap = heap_ + used_;
        if (*v == kDigitZero) font_.info.digit_height = 0;
        return true;
    }

    bool bitmap(const char* key) noexcept {
        if (std::strcmp(key, "ENDCHAR") == 0) {
            end_glyph();
            state_ = State::glyph;
            encoding_ = -1;
            return true;
        }
        if (current_ == nullptr) return true;
        const auto v = hex_row(key);
        if (!v) return false;
        const vscreen_glyph& g = *current_;
        const auto rb = static_cast<std::size_t>(g.row_bytes);
        if (rows_ >= g.height || used_ + rb > static_cast<std::size_t>(font_.info.heap_size)) return false;
        for (std::size_t b = 0; b < rb; ++b) heap_[used_ + b] = static_cast<unsigned char>(*v >> (8 * b));
        used_ += rb;
        ++rows_;
        if (encoding_ == kDigitZero && *v != 0) ++font_.info.digit_height;
        return true;
    }

    // A glyph given fewer rows than its height gets blank ones (the heap is
    // zeroed), so drawing it never reads the next glyph's rows or past the heap.
    void end_glyph() noexcept {
        if (current_ != nullptr && rows_ < current_->height) {
            used_ += static_cast<std::size_t>(current_->height - rows_) *
                     static_cast<std::size_t>(current_->row_bytes);
        }
        current_ = nullptr;
    }

    vscreen_font& font_;
    State state_ = State::top;
    int encoding_ = -1;
    vscreen_glyph* current_ = nullptr;
    std::int32_t rows_ = 0;
    unsigned char* heap_ = nullptr;
    std::size_t used_ = 0;
};

} // namespace

namespace zarn::vscreen::detail {

bool read_bdf(std::FILE* in, vscreen_font& font, unsigned char** heap_out) noexcept {
    Reader reader(font);
    char text[kLineBuffer];
    int line = 0;
    while (next_line(in, text)) {
        ++line;
        if (reader.line(text)) continue;
        qor_signal_va(msg::kFontSyntax, 1, line);
        if (unsigned char* heap = reader.heap(); heap != nullptr) {
            const message_code status = qor_free(heap);
            if (status != MESSAGE_SUCCESS) raise(status);
        }
        font = vscreen_font{};
        return false;
    }
    reader.finish();
    if (heap_out != nullptr) *heap_out = reader.heap();
    return true;
}

} // namespace zarn::vscreen::detail
