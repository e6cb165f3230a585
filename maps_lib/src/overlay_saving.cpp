// An overlay written back as keyword text in longitude and latitude
// degrees, each comment block behind its section line.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "capi_guard.hpp"
#include "detail/layers.hpp"
#include "detail/messages.hpp"
#include "radar_geometry.h"
#include "string_bytes.h"
#include "zarn/common/file_replacement.hpp"
#include "zaredir.h"

namespace {

namespace msg = zarn::maps::msg;

// Radians back to degrees with the format's own factor.
constexpr double kDegreesPerRadian = 57.29577951308238;

// Turns one overlay, a header with offsets into a heap plus the layer and icon directories, into
// the lines of a keyword file. SaveOverlay refuses null arguments, save checks that layer and icon
// numbers lie in the directories, and overlay_text then runs the section writers in file order
// over one shared Source. The writers append to a Text, which formats numbers through
// std::to_chars and so does not depend on the locale. The text is complete in memory before
// replace_file gets it, so an overlay refused by names_ok leaves the file as it was.
class Text {
public:
    Text& operator<<(const char* s) {
        out_ += s;
        return *this;
    }
    Text& operator<<(const std::string& s) {
        out_ += s;
        return *this;
    }
    Text& operator<<(long long v) {
        char buf[24];
        out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
        return *this;
    }
    // "%<width>.<precision>f" in the "C" notation.
    Text& fixed(double v, int precision, int width = 10) {
        // The largest double has 309 digits before the point; with a sign, the point and the at
        // most 8 decimals asked for here that is 319 characters, inside the 400.
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
        const auto n = static_cast<int>(r.ptr - buf);
        // The width is a minimum: 0.5 at 6 decimals is "0.500000", 8 characters, and gets two
        // blanks in front, while a longer number is written whole.
        if (n < width) out_.append(static_cast<std::size_t>(width - n), ' ');
        out_.append(buf, static_cast<std::size_t>(n));
        return *this;
    }
    // Takes radians, longitude first, and writes two columns of at least 10 characters with one
    // more blank between them: 0.17453292519943278 becomes " 10.000000".
    Text& degrees(double lon, double lat) {
        fixed(lon * kDegreesPerRadian, 6);
        out_ += ' ';
        fixed(lat * kDegreesPerRadian, 6);
        return *this;
    }
    const std::string& str() const { return out_; }

private:
    std::string out_;
};

// A name that qortok would split is written in double quotes.
std::string word(const char* name) {
    std::string w(name);
    if (w.empty() || w.find_first_of(" \t\v\r\n\f") != std::string::npos) return "\"" + w + "\"";
    return w;
}

// A name that fills its array has no closing NUL, so strnlen stops at the array's size.
std::string field(const char* f, std::size_t size) {
    return std::string(f, strnlen(f, size));
}

void comment_block(Text& out, const overlay_file_header8& h, int section, const unsigned char* heap) {
    const overlay_comment& c = h.comments[section];
    // This return comes before the heap is touched, which is what lets SaveOverlay accept a null
    // heap when each block has 0 bytes.
    if (c.bytes <= 0) return;
    const char* text = reinterpret_cast<const char*>(heap + c.offset);
    const std::string block(text, strnlen(text, static_cast<std::size_t>(c.bytes)));
    std::size_t at = 0;
    // Each line is written with its newline behind a semicolon, so two lines a and b come out as
    // ;a and ;b. Text not closed by a newline is not written.
    for (std::size_t nl; (nl = block.find('\n', at)) != std::string::npos; at = nl + 1) {
        out << ";" << block.substr(at, nl + 1 - at);
    }
}

// The masked bits index the table directly. Codes 0 and 2 both give CENTER, and a code above 5
// falls back to entry 0. The words carry the newline that ends the output line.
const char* placement(std::uint8_t flags) {
    static const char* const kWords[] = {"CENTER\n", "LEFT\n", "CENTER\n", "RIGHT\n", "TOP\n", "BOTTOM\n"};
    const unsigned code = flags & OVERLAY_PLACEMENT;
    return kWords[code <= 5 ? code : 0];
}

// Copies record i out of the array at offset. memcpy makes the read independent of the address's
// alignment, and the index is widened before it is multiplied. i is not checked here: callers stay
// below the section's count.
template <class T>
T entry(const unsigned char* heap, std::int32_t offset, std::int32_t i) {
    T e;
    std::memcpy(&e, heap + offset + std::int64_t{i} * sizeof(T), sizeof e);
    return e;
}

// layer indexes the directory without a test, so names_ok must have passed.
std::string layer_name(const layer_dir& layers, std::uint8_t layer) {
    return word(field(layers.entries[layer].name, sizeof layers.entries[layer].name).c_str());
}

// Every layer and icon an entry names lies in the directories.
bool names_ok(const overlay_file_header8& h, const unsigned char* heap) {
    for (std::int32_t i = 0; i < h.text_count; ++i) {
        const auto t = entry<overlay_text8>(heap, h.text_offset, i);
        if (t.layer >= OVERLAY_LAYERS || t.icon >= OVERLAY_ICONS) return false;
    }
    // Fill points are left out of these checks because write_fill_points takes no name from them,
    // just colour and position.
    for (std::int32_t i = 0; i < h.point_count; ++i) {
        if (entry<overlay_point8>(heap, h.point_offset, i).layer >= OVERLAY_LAYERS) return false;
    }
    for (std::int32_t i = 0; i < h.underlay_count; ++i) {
        if (entry<overlay_underlay8>(heap, h.underlay_offset, i).layer >= OVERLAY_LAYERS) return false;
    }
    return true;
}

// What one overlay's sections read from: its header, heap and directories.
struct Source {
    const layer_dir& layers;
    const overlay_file_header8& h;
    const unsigned char* heap;
};

void write_header(Text& out, const Source& s) {
    out << "SECTION HEADER\n";
    comment_block(out, s.h, OVERLAY_SECTION_HEADER, s.heap);
    out << "PROJECTION LATLON\n";
    out << "DRAW_CENTER ";
    out.degrees(s.h.draw_center.lon, s.h.draw_center.lat) << "\n";
    out << "FILL_CENTER ";
    out.degrees(s.h.fill_center.lon, s.h.fill_center.lat) << "\n";
    out << "FILL_RANGE ";
    out.fixed(s.h.fill_range, 4) << "\n";
}

void write_underlays(Text& out, const Source& s) {
    out << "\nSECTION UNDERLAY\n";
    comment_block(out, s.h, OVERLAY_SECTION_UNDERLAY, s.heap);
    for (std::int32_t i = 0; i < s.h.underlay_count; ++i) {
        const auto u = entry<overlay_underlay8>(s.heap, s.h.underlay_offset, i);
        const mpj_projection8& p = u.projection;
        // Unlike texts and points, an underlay repeats its LAYER line even when the layer is the
        // same as before.
        out << "LAYER " << layer_name(s.layers, u.layer) << "\n";
        out << "UNDERLAY_CENTER ";
        out.degrees(u.center.lon, u.center.lat) << "\n";
        out << "UNDERLAY_PROJECTION " << sProjectionName16(p.type) << "\n";
        out << "UNDERLAY_REFERENCE ";
        out.degrees(p.ref.lon, p.ref.lat) << "\n";
        if (lProjectionHasStdPar(p.type)) {
            out << "UNDERLAY_STDPAR ";
            out.fixed(p.std_par1 * kDegreesPerRadian, 6) << " ";
            out.fixed(p.std_par2 * kDegreesPerRadian, 6) << "\n";
        }
        out << "UNDERLAY_ELLIPSOID ";
        out.fixed(p.earth_radius, 6) << " ";
        out.fixed(p.inv_flattening, 8) << "\n";
        out << "UNDERLAY_SCALE ";
        out.fixed(u.x_scale, 6) << " ";
        out.fixed(u.y_scale, 6) << "\n";
        out << "UNDERLAY_FILE " << word(field(u.file, sizeof u.file).c_str()) << "\n";
    }
}

void write_layer_colors(Text& out, const Source& s) {
    out << "\nSECTION LAYER_COLORS\n";
    comment_block(out, s.h, OVERLAY_SECTION_LAYER_COLORS, s.heap);
    for (const layer_entry& l : s.layers.entries) {
        if (l.name[0] == '\0') continue;
        // Stored colour 1 is written as overlay2 and 2 as overlay3; any other value becomes
        // overlay1.
        out << "LAYER_COLOR " << word(field(l.name, sizeof l.name).c_str()) << " overlay"
            << (l.color == 1   ? 2LL
                : l.color == 2 ? 3LL
                               : 1LL)
            << "\n";
    }
}

// The TEXT or ICON line of a text entry and its ICON_TEXT line.
void write_text_entry(Text& out, const overlay_text8& t, const icon_inventory& icons) {
    char line1[50], line2[50];
    PrintFromString(line1, field(t.line1, sizeof t.line1).c_str(), sizeof line1);
    PrintFromString(line2, field(t.line2, sizeof t.line2).c_str(), sizeof line2);
    const bool screen = (t.flags & OVERLAY_SCREEN) != 0;
    // Screen entries hold no angles: their coordinates are scaled by 10000 instead, so 0.05 is
    // written as 500.000000.
    auto position = [&] {
        if (screen) {
            out.fixed(t.lon * 10000, 6) << " ";
            out.fixed(t.lat * 10000, 6);
        } else {
            out.degrees(t.lon, t.lat);
        }
    };
    if ((t.flags & OVERLAY_ICON) == 0) {
        out << "TEXT ";
        position();
        out << " \"" << line1 << "\"";
        if (line2[0] != '\0') out << " \"" << line2 << "\"";
        out << "\n";
        return;
    }
    if ((t.flags & OVERLAY_LABEL_ONLY) == 0) {
        out << "ICON ";
        position();
        const icon_def& icon = icons.entries[t.icon];
        out << " " << word(field(icon.name, sizeof icon.name).c_str()) << "\n";
    }
    if (line1[0] != '\0') {
        out << "ICON_TEXT \"" << line1 << "\"";
        if (line2[0] != '\0') out << " \"" << line2 << "\"";
        out << "\n";
    }
}

// Size, layer, highlight and placement are written where they change.
void write_texts(Text& out, const Source& s) {
    // icons_behind finds the icon directory from the layer directory, so no caller passes it. The
    // cast merely fits its non-const parameter; the result is bound to a const reference and just
    // read.
    const icon_inventory& icons = zarn::maps::detail::icons_behind(const_cast<layer_dir&>(s.layers));
    out << "\nSECTION TEXT\n";
    comment_block(out, s.h, OVERLAY_SECTION_TEXT, s.heap);
    for (std::int32_t i = 0; i < s.h.text_count; ++i) {
        const auto t = entry<overlay_text8>(s.heap, s.h.text_offset, i);
        // The first entry is compared with zeros, but first forces its lines: otherwise size 0 or
        // layer 0 at the start would equal the zeros and go unwritten.
        const auto before = i > 0 ? entry<overlay_text8>(s.heap, s.h.text_offset, i - 1) : overlay_text8{};
        const bool first = i == 0;
        if (first || t.size != before.size) out << "SIZE " << static_cast<long long>(t.size) << "\n";
        if (first || t.layer != before.layer) out << "LAYER " << layer_name(s.layers, t.layer) << "\n";
        if (first || ((t.flags ^ before.flags) & OVERLAY_HIGHLIGHT) != 0) {
            out << ((t.flags & OVERLAY_HIGHLIGHT) != 0 ? "HIGHLIGHT\n" : "NORMAL\n");
        }
        // Placement and screen mode share one word, such as SCN_LEFT, so a change of either writes
        // it anew.
        if (first || ((t.flags ^ before.flags) & (OVERLAY_PLACEMENT | OVERLAY_SCREEN)) != 0) {
            out << ((t.flags & OVERLAY_SCREEN) != 0 ? "SCN_" : "") << placement(t.flags);
        }
        write_text_entry(out, t, icons);
    }
}

void write_fill_points(Text& out, const Source& s) {
    out << "\nSECTION FILL_POINTS\n";
    comment_block(out, s.h, OVERLAY_SECTION_FILL_POINTS, s.heap);
    for (std::int32_t i = 0; i < s.h.fill_count; ++i) {
        const auto f = entry<overlay_point8>(s.heap, s.h.fill_offset, i);
        // The stored colours are compared, not the written words: going from one value other than
        // 16 to another repeats FILL_COLOR underlay2.
        if (i == 0 || f.fill_color != entry<overlay_point8>(s.heap, s.h.fill_offset, i - 1).fill_color) {
            out << "FILL_COLOR underlay" << (f.fill_color == 16 ? 3LL : 2LL) << "\n";
        }
        out << "FILL ";
        out.degrees(f.lon, f.lat) << "\n";
    }
}

void write_points(Text& out, const Source& s) {
    out << "\nSECTION POINTS\n";
    comment_block(out, s.h, OVERLAY_SECTION_POINTS, s.heap);
    for (std::int32_t i = 0; i < s.h.point_count; ++i) {
        const auto p = entry<overlay_point8>(s.heap, s.h.point_offset, i);
        if (i == 0 || p.layer != entry<overlay_point8>(s.heap, s.h.point_offset, i - 1).layer) {
            out << "LAYER " << layer_name(s.layers, p.layer) << "\n";
        }
        // The first point has no line before it to break, so its pen-up flag writes nothing.
        if (i > 0 && (p.flags & OVERLAY_PEN_UP) != 0) out << "GAP\n";
        out << "POINT ";
        out.degrees(p.lon, p.lat) << "\n";
    }
}

std::string overlay_text(const layer_dir& layers, const overlay_file_header8& h, const unsigned char* heap) {
    const Source s{layers, h, heap};
    Text out;
    write_header(out, s);
    write_underlays(out, s);
    write_layer_colors(out, s);
    write_texts(out, s);
    write_fill_points(out, s);
    write_points(out, s);
    return out.str();
}

message_code save(const char* path, const layer_dir* layers, const overlay_file_header8* header,
                  const unsigned char* heap) {
    // Must come before overlay_text, which indexes the layer and icon arrays with these numbers
    // unchecked.
    if (!names_ok(*header, heap)) return errno_to_message_va(EINVAL, 1, "%s", path);
    const std::string text = overlay_text(*layers, *header, heap);
    try {
        zarn::common::replace_file(path, text);
    } catch (const std::system_error& e) {
        return errno_to_message_va(e.code().value(), 1, "%s", path);
    }
    return MESSAGE_SUCCESS;
}

} // namespace

// Failures come back as message codes. The function is noexcept, so an exception that got past
// guarded would end the program.
extern "C" message_code SaveOverlay(const char* path, const layer_dir* layers,
                                    const overlay_file_header8* header, const void* heap) noexcept {
    if (path == nullptr || layers == nullptr || header == nullptr) {
        return errno_to_message_va(EINVAL, 1, "%s", "SaveOverlay()");
    }
    // The counts are joined with OR, so one non-zero count, as in 0, 0, 3, 0, makes the whole
    // non-zero. When they are all zero, the entry loops never reach the heap.
    if (heap == nullptr) {
        // Nothing may be read from a heap that is not there.
        bool empty =
            (header->text_count | header->fill_count | header->point_count | header->underlay_count) == 0;
        for (const overlay_comment& c : header->comments) empty = empty && c.bytes == 0;
        if (!empty) return errno_to_message_va(EINVAL, 1, "%s", "SaveOverlay()");
    }
    return zarn::capi::guarded(msg::kInternalError, "SaveOverlay()", [&] {
        return save(path, layers, header, static_cast<const unsigned char*>(heap));
    });
}
