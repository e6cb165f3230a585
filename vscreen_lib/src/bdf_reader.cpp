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
// Each font's rows lie in one heap, in file order; a row is stored as a
// little-endian integer of the glyph's row bytes ("3C00" of a 16-pixel glyph
// is 0x00, 0x3C). Only 79 characters of a line are seen. A glyph that would
// leave its box (wider or taller than the bounding box, more rows than its
// height), a glyph before the bounding box and a second bounding box are
// syntax errors, so no row is ever written outside the heap.
//
// The heap holds what the file fills, never the 256 boxes that heap_size
// names: it grows with the rows read and is copied into its private block
// at the end. Every row takes a line of the file, at least two bytes, so a
// box taller than the file has lines for is refused before anything is
// allocated, and the blank rows that complete a short glyph are only given
// while the rows stored stay within the lines read.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <vector>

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
// rest; false at the end of the stream. consumed counts the bytes read.
bool next_line(std::FILE* in, char (&line)[kLineBuffer], std::int64_t& consumed) noexcept {
    int c = std::getc(in);
    if (c == EOF) return false;
    int n = 0;
    while (c != EOF && c != '\n') {
        ++consumed;
        if (n < kLineBuffer - 1) line[n++] = static_cast<char>(c);
        c = std::getc(in);
    }
    if (c == '\n') ++consumed;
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

// Lines of at least two bytes (a character and the line end; the last line
// may lack its end) that a stream of this many bytes holds.
std::int64_t lines_in(std::int64_t bytes) noexcept {
    return (bytes + 1) / 2;
}

// The bytes left in the stream, or -1 when it cannot tell (a pipe).
std::int64_t bytes_left(std::FILE* in) noexcept {
    const off_t at = ::ftello(in);
    if (at < 0) return -1;
    if (const int fd = ::fileno(in); fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        return st.st_size > at ? st.st_size - at : 0;
    }
    // A stream in memory: its end, then back.
    if (::fseeko(in, 0, SEEK_END) != 0) return -1;
    const off_t end = ::ftello(in);
    if (::fseeko(in, at, SEEK_SET) != 0) return -1;
    return end > at ? end - at : 0;
}

enum class State { top, properties, glyph, bitmap };

class Reader {
public:
    // file_bytes: the size of the file, -1 when unknown.
    Reader(vscreen_font& font, std::int64_t file_bytes) : font_(font), file_bytes_(file_bytes) {
        offset_.fill(-1);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // false on a syntax error in the line; consumed counts the bytes of the
    // file read so far, this line included.
    bool line(char* text, int number, std::int64_t consumed) noexcept {
        const char* tok[kMaxTokens] = {};
        unsigned pos = 0;
        int n = 0;
        while (n < kMaxTokens && (tok[n] = qortok(text, &pos)) != nullptr) ++n;
        if (n == 0) return true;
        line_ = number;
        consumed_ = consumed;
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

    // Ends the last glyph with the file and moves the rows into the font's
    // private block; false on a syntax error or when the block cannot be had.
    bool finish(std::int64_t consumed) noexcept {
        consumed_ = consumed;
        if (!end_glyph()) return false;
        const bool any = std::any_of(offset_.begin(), offset_.end(), [](std::int64_t o) { return o >= 0; });
        if (!any) return true;
        // A glyph without rows still points into a block.
        const std::size_t size = std::max<std::size_t>(rows_heap_.size(), 1);
        void* block = nullptr;
        if (qor_malloc(static_cast<std::uint32_t>(size), &block) != MESSAGE_SUCCESS) {
            alloc_failed_ = true;
            return false;
        }
        std::memset(block, 0, size);
        if (!rows_heap_.empty()) std::memcpy(block, rows_heap_.data(), rows_heap_.size());
        heap_ = static_cast<unsigned char*>(block);
        for (int e = 0; e < kGlyphs; ++e) {
            if (offset_[e] >= 0) font_.glyphs[e].bitmap = heap_ + offset_[e];
        }
        return true;
    }

    // The line a syntax error is reported on: the bounding box's when the
    // heap could not be had.
    int error_line(int line) const noexcept { return alloc_failed_ ? box_line_ : line; }

    // The font's private block, once finish() succeeded with a glyph.
    unsigned char* heap() const noexcept { return heap_; }

private:
    bool top(const char* key, const char* const* tok) noexcept {
        if (std::strcmp(key, "FONTBOUNDINGBOX") == 0) return bounding_box(tok);
        if (std::strcmp(key, "STARTPROPERTIES") == 0) {
            state_ = State::properties;
        } else if (std::strcmp(key, "STARTCHAR") == 0) {
            if (box_line_ == 0) return false;
            state_ = State::glyph;
            current_ = nullptr;
            encoding_ = -1;
        }
        return true;
    }

    bool bounding_box(const char* const* tok) noexcept {
        if (box_line_ != 0) return false;
        const auto w = decimal(tok[1]), h = decimal(tok[2]), x = decimal(tok[3]), y = decimal(tok[4]);
        if (!w || !h || !x || !y || *w <= 0 || *h <= 0) return false;
        // Its rows could not come from the file.
        if (file_bytes_ >= 0 && *h > lines_in(file_bytes_)) return false;
        const std::int64_t row_bytes = (std::int64_t{*w} + 7) / 8;
        // Refused before the product can leave 64 bits.
        if (row_bytes > INT32_MAX / *h) return false;
        const std::int64_t glyph_bytes = row_bytes * *h;
        const std::int64_t heap_size = glyph_bytes * kGlyphs;
        if (heap_size > INT32_MAX) return false;
        box_line_ = line_;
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
        if (!end_glyph()) return false;
        if (offset_[*v] >= 0) {
            encoding_ = -1;
            return true;
        }
        current_ = &font_.glyphs[*v];
        rows_ = 0;
        encoding_ = *v;
        offset_[*v] = static_cast<std::int64_t>(rows_heap_.size());
        if (*v == kDigitZero) font_.info.digit_height = 0;
        return true;
    }

    bool bitmap(const char* key) noexcept {
        if (std::strcmp(key, "ENDCHAR") == 0) {
            if (!end_glyph()) return false;
            state_ = State::glyph;
            encoding_ = -1;
            return true;
        }
        if (current_ == nullptr) return true;
        const auto v = hex_row(key);
        if (!v) return false;
        const vscreen_glyph& g = *current_;
        const auto rb = static_cast<std::size_t>(g.row_bytes);
        if (rows_ >= g.height) return false;
        const std::size_t at = rows_heap_.size();
        if (!grow(rb)) return false;
        for (std::size_t b = 0; b < rb; ++b) rows_heap_[at + b] = static_cast<unsigned char>(*v >> (8 * b));
        ++rows_;
        ++stored_rows_;
        if (encoding_ == kDigitZero && *v != 0) ++font_.info.digit_height;
        return true;
    }

    // A glyph given fewer rows than its height gets blank ones, so drawing
    // it never reads the next glyph's rows or past the heap; no more of
    // them than the lines read so far could have held.
    bool end_glyph() noexcept {
        vscreen_glyph* g = current_;
        current_ = nullptr;
        if (g == nullptr || rows_ >= g->height) return true;
        const std::int64_t missing = std::int64_t{g->height} - rows_;
        if (stored_rows_ + missing > lines_in(consumed_)) return false;
        stored_rows_ += missing;
        return grow(static_cast<std::size_t>(missing) * static_cast<std::size_t>(g->row_bytes));
    }

    // n more bytes of heap, zeroed; never more than the 256 boxes.
    bool grow(std::size_t n) noexcept {
        if (rows_heap_.size() + n > static_cast<std::size_t>(font_.info.heap_size)) return false;
        try {
            rows_heap_.resize(rows_heap_.size() + n);
        } catch (const std::bad_alloc&) {
            alloc_failed_ = true;
            return false;
        }
        return true;
    }

    vscreen_font& font_;
    const std::int64_t file_bytes_;
    State state_ = State::top;
    int line_ = 0;
    int box_line_ = 0; // 0 until the bounding box was read
    std::int64_t consumed_ = 0;
    int encoding_ = -1;
    vscreen_glyph* current_ = nullptr;
    std::int32_t rows_ = 0;
    std::int64_t stored_rows_ = 0;               // rows in the heap, blank ones included
    std::array<std::int64_t, kGlyphs> offset_{}; // of each glyph's rows; -1: not defined
    std::vector<unsigned char> rows_heap_;
    unsigned char* heap_ = nullptr;
    bool alloc_failed_ = false;
};

} // namespace

namespace zarn::vscreen::detail {

bool read_bdf(std::FILE* in, vscreen_font& font, unsigned char** heap_out) noexcept {
    Reader reader(font, bytes_left(in));
    char text[kLineBuffer];
    int line = 0;
    std::int64_t consumed = 0;
    bool ok = true;
    while (ok && next_line(in, text, consumed)) {
        ++line;
        ok = reader.line(text, line, consumed);
    }
    if (ok) ok = reader.finish(consumed);
    if (!ok) {
        qor_signal_va(msg::kFontSyntax, 1, reader.error_line(line));
        font = vscreen_font{};
        return false;
    }
    if (heap_out != nullptr) *heap_out = reader.heap();
    return true;
}

} // namespace zarn::vscreen::detail
