// The overlay reader: one keyword text file into an overlay header and a
// heap of texts and icons, fill points, line points, underlays and comment
// blocks, in the layout the inventory and the display processes share.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>

#include "capi_guard.hpp"
#include "detail/layers.hpp"
#include "detail/messages.hpp"
#include "detail/overlay_keywords.hpp"
#include "detail/overlay_text.hpp"
#include "qor_files.h"
#include "string_bytes.h"
#include "zaredir.h"

namespace zarn::maps::detail {

// Turns one keyword text file into fixed-size staging arrays and then packs them, with the comment
// blocks, into a single heap block addressed by offsets in the header. LoadOverlayFile() checks
// and clears its outputs and runs load(), which hands lines starting with ';' to Reader::comment()
// and the rest to Reader::line(), where the first word picks the step. Settings such as layer,
// placement, projection and scale persist from line to line, so the order of lines in the file
// matters. The counts in the header double as the next free index of each staging array. Layers
// are entered directly in the caller's directory while parsing, so they remain there even if a
// later line fails.
int find_or_add_layer(layer_dir& layers, const char* name) noexcept {
    char key[20] = {};
    // The key holds 19 characters and a NUL, so two names that agree in their first 19 characters
    // are the same layer. The zeroed rest lets the whole array be copied into the entry.
    std::strncpy(key, name, 19);
    int free_entry = -1;
    for (int i = 0; i < OVERLAY_LAYERS; ++i) {
        const char* entry = layers.entries[i].name;
        if (entry[0] == '\0') {
            // Only the first gap is remembered and the scan goes on, because the name may still
            // stand in an entry behind the gap.
            if (free_entry < 0) free_entry = i;
            continue;
        }
        if (std::strncmp(entry, key, 20) == 0) return i;
    }
    if (free_entry < 0) {
        // A full directory is signalled but does not stop the load: the caller gets entry 0, and
        // what follows lands in that layer.
        qor_signal(msg::kTooManyLayers);
        return 0;
    }
    layer_entry& e = layers.entries[free_entry];
    std::memcpy(e.name, key, sizeof e.name);
    e.color = 0;
    return free_entry;
}

// Compares like the layer search, on the first 19 characters. Empty entries are skipped, so an
// empty name matches nothing; -1 means not found.
int find_icon(const icon_inventory& icons, const char* name) noexcept {
    char key[20] = {};
    std::strncpy(key, name, 19);
    for (int i = 0; i < OVERLAY_ICONS; ++i) {
        const char* entry = icons.entries[i].name;
        if (entry[0] != '\0' && std::strncmp(entry, key, 20) == 0) return i;
    }
    return -1;
}

} // namespace zarn::maps::detail

namespace {

namespace msg = zarn::maps::msg;
using namespace zarn::maps::detail;

// Marks that no ICON line has been stored yet; it has to be negative because 0 is a valid text
// index.
constexpr int kNoEntry = -1;

// The four staging buffers, from the base library's private memory.
struct Staging {
    overlay_text8* texts = nullptr;
    overlay_point8* fills = nullptr;
    overlay_point8* points = nullptr;
    overlay_underlay8* underlays = nullptr;

    // Stops at the first allocation that fails. The blocks obtained before it stay in their
    // members, and the destructor returns them.
    message_code obtain() noexcept {
        void* p = nullptr;
        struct Want {
            void** where;
            std::uint32_t bytes;
        } wants[] = {
            {reinterpret_cast<void**>(&texts), OVERLAY_MAX_TEXTS * sizeof(overlay_text8)},
            {reinterpret_cast<void**>(&fills), OVERLAY_MAX_FILLS * sizeof(overlay_point8)},
            {reinterpret_cast<void**>(&points), OVERLAY_MAX_POINTS * sizeof(overlay_point8)},
            {reinterpret_cast<void**>(&underlays), OVERLAY_MAX_UNDERLAYS * sizeof(overlay_underlay8)},
        };
        for (const Want& w : wants) {
            p = nullptr;
            const message_code code = qor_malloc(w.bytes, &p);
            if (code != MESSAGE_SUCCESS) return code;
            *w.where = p;
        }
        return MESSAGE_SUCCESS;
    }

    // Null is skipped because obtain() may have stopped part way. A failing release is signalled,
    // as a destructor has no result to return.
    static void give_back(void* block) noexcept {
        if (block == nullptr) return;
        const message_code code = qor_free(block);
        if (code != MESSAGE_SUCCESS) qor_signal(code);
    }

    ~Staging() {
        give_back(texts);
        give_back(fills);
        give_back(points);
        give_back(underlays);
    }
};

class Reader {
public:
    // Keeps references, so the directory, header and staging must outlive the reader. Until the
    // file says otherwise, underlays use an earth radius of 6371, an inverse flattening of 0 and
    // scales of 1.
    Reader(layer_dir& layers, overlay_file_header8& header, Staging& staging)
        : layers_(layers), icons_(icons_behind(layers)), header_(header), staging_(staging) {
        underlay_.projection.earth_radius = 6371.0;
        underlay_.x_scale = 1.0;
        underlay_.y_scale = 1.0;
    }

    // One line without its comment case; MESSAGE_SUCCESS to go on, kEnd
    // to stop with success, or the failure.
    message_code line(char* text);
    message_code comment(const char* text, std::size_t length);
    std::string comments[OVERLAY_SECTIONS];

    // Must differ from MESSAGE_SUCCESS: the loop in load() goes on while it sees MESSAGE_SUCCESS,
    // stops on this value and then turns it into success.
    static constexpr message_code kEnd = 0;
    // Bounds the comment bytes of all sections together, 1 GiB, not those of each section.
    static constexpr std::size_t kCommentLimit = std::size_t{1} << 30;

private:
    // A word missing from the line comes back as null, so the steps test for a missing operand
    // with a null check.
    const char* tok(int i) const noexcept { return i < count_ ? tokens_[i] : nullptr; }
    // Both words must be present and parse before either output is written, so a bad line leaves
    // the caller's values as they were.
    bool pair(int first, double& a, double& b) const noexcept {
        if (tok(first) == nullptr || tok(first + 1) == nullptr) return false;
        const auto x = leading_double(tok(first), line_end_);
        const auto y = leading_double(tok(first + 1), line_end_);
        if (!x || !y) return false;
        a = *x;
        b = *y;
        return true;
    }
    // The file gives longitude first, then latitude, both in degrees; radians are stored. The
    // words "-90 45" give lon -1.5708 and lat 0.7854.
    bool degrees(int first, latlon8& p) const noexcept {
        double lon = 0, lat = 0;
        if (!pair(first, lon, lat)) return false;
        p.lon = lon * kRadiansPerDegree;
        p.lat = lat * kRadiansPerDegree;
        return true;
    }
    bool position(int first, double& lat, double& lon) const noexcept;
    // Looks up "Default" at the first item that needs a layer, so a file that names its layer
    // before its first item does not add that entry.
    void default_layer() noexcept {
        if (layer_ == OVERLAY_NO_LAYER) layer_ = find_or_add_layer(layers_, "Default");
    }
    // The placement number, 1 to 5, shares the byte with the flag bits, so the flags must stay
    // clear of the low three bits.
    std::uint8_t text_flags() const noexcept {
        return static_cast<std::uint8_t>(placement_ | (screen_ ? OVERLAY_SCREEN : 0) |
                                         (highlight_ ? OVERLAY_HIGHLIGHT : 0));
    }
    // Both lines are cleared first because an icon's label can be set again: a shorter text leaves
    // no tail of the old one, and a missing second line ends up empty.
    static void set_lines(overlay_text8& t, const char* first, const char* second) noexcept {
        std::memset(t.line1, 0, sizeof t.line1);
        std::memset(t.line2, 0, sizeof t.line2);
        StringFromPrint(t.line1, first, sizeof t.line1);
        if (second != nullptr) StringFromPrint(t.line2, second, sizeof t.line2);
    }
    // The steps of line(), one a keyword or a group of them.
    message_code line_point(int first);
    message_code keyword_line(Kw kw);
    message_code section();
    message_code header_keyword(Kw kw);
    message_code layer();
    message_code layer_color();
    message_code text_entry(bool icon);
    message_code icon_text();
    message_code text_style(Kw kw);
    message_code fill_point();
    message_code fill_color();
    message_code fill_flags();
    message_code underlay_keyword(Kw kw);
    message_code underlay_file();

    layer_dir& layers_;
    const icon_inventory& icons_;
    overlay_file_header8& header_;
    Staging& staging_;

    // Only the first count_ entries belong to the current line; read them through tok(), which
    // checks this.
    char* tokens_[kMaxWords] = {};
    int count_ = 0;
    const char* line_end_ = nullptr; // the end of the line's buffer

    // Multiplies AED offsets from the radar position; LATLON positions do not use it.
    double scale_ = 1.0;
    double radar_x_ = 0, radar_y_ = 0;
    // True when the next line point starts a new stroke. Blank lines, gap lines and layer changes
    // set it; a stored point clears it.
    bool pen_up_ = true;
    std::uint8_t fill_color_ = 15;
    int layer_ = OVERLAY_NO_LAYER;
    int section_ = 0;
    std::uint8_t fill_flags_ = 0;
    // An index into the staging texts, not a pointer; entries are never removed, so it stays valid
    // as more texts arrive.
    int last_icon_ = kNoEntry;
    // 1 left, 2 center, 3 right, 4 top, 5 bottom.
    int placement_ = 1;
    bool screen_ = false;
    bool highlight_ = false;
    std::uint16_t size_ = 7;
    // A template: the underlay keywords edit it, and each underlay file line stores a copy, so
    // later edits do not reach underlays already stored.
    overlay_underlay8 underlay_{};
    std::size_t comment_bytes_ = 0;
};

// Reads two words as degrees when the header is in LATLON mode, else as east and north in the
// radar's grid. In AED mode the offset from the radar is scaled and becomes range and azimuth,
// from which polar_to_earth() works out the point around the header's reference. With the radar at
// (100, 100) and scale 0.5, the point (106, 108) gives dx 3, dy 4, range 5 and azimuth 0.6435.
// Reference, radar and scale must therefore come before the positions they are meant for.
bool Reader::position(int first, double& lat, double& lon) const noexcept {
    double east = 0, north = 0;
    if (!pair(first, east, north)) return false;
    if (header_.aed == 0) {
        lon = east * kRadiansPerDegree;
        lat = north * kRadiansPerDegree;
        return true;
    }
    const double dx = (east - radar_x_) * scale_;
    const double dy = (north - radar_y_) * scale_;
    const double range = std::sqrt(dx * dx + dy * dy);
    // The arguments are east, then north, so the angle runs from north towards east. The zero
    // offset is set apart because atan2 of signed zeros can return pi.
    const double azimuth = dx == 0 && dy == 0 ? 0.0 : std::atan2(dx, dy);
    latlon8 out{};
    polar_to_earth(&header_.reference, &out, range, azimuth);
    lat = out.lat;
    lon = out.lon;
    return true;
}

message_code Reader::comment(const char* text, std::size_t length) {
    // Guards the array index, since section_ comes from the keyword table or a SECTION line. A
    // comment outside the range is dropped without an error.
    if (section_ < 0 || section_ >= OVERLAY_SECTIONS) return MESSAGE_SUCCESS;
    std::string& block = comments[section_];
    // The heap is addressed with 32-bit offsets.
    comment_bytes_ += length;
    if (comment_bytes_ > kCommentLimit) return errno_to_message(EFBIG);
    try {
        block.append(text, length);
    } catch (const std::exception&) {
        // A failed append becomes an ordinary load error, so load() still packs what was read up
        // to here.
        return errno_to_message(ENOMEM);
    }
    return MESSAGE_SUCCESS;
}

message_code Reader::text_entry(bool icon) {
    default_layer();
    // Checked before anything is stored, because the count is the index written below.
    if (header_.text_count >= OVERLAY_MAX_TEXTS) return msg::kTooManyTexts;
    overlay_text8 t{};
    if (!position(1, t.lat, t.lon)) return msg::kReadProblem;
    // Screen texts keep the raw words divided by 10000 instead of an earth position: a first word
    // of 5000 gives 0.5 in lon. The call to position() above still matters, as it has already
    // required both words to be numbers.
    if (screen_) {
        t.lon = leading_double(tok(1)).value() / 10000.0;
        t.lat = leading_double(tok(2)).value() / 10000.0;
    }
    const char* first = tok(3);
    if (first == nullptr) return msg::kReadProblem;
    t.layer = static_cast<std::uint8_t>(layer_);
    t.size = size_;
    t.flags = text_flags();
    if (icon) {
        const int index = find_icon(icons_, first);
        // An unknown icon fails the line. The count has not been raised yet, so no half-filled
        // entry remains.
        if (index < 0) {
            qor_signal_va(msg::kIconFileError, 1, first);
            return msg::kReadProblem;
        }
        t.icon = static_cast<std::uint8_t>(index);
        t.flags |= OVERLAY_ICON;
        // This is the index the entry gets below, where the count is raised after the store.
        last_icon_ = header_.text_count;
    } else {
        set_lines(t, first, tok(4));
    }
    staging_.texts[header_.text_count++] = t;
    return MESSAGE_SUCCESS;
}

// Labels the most recent icon, so an ICON line must come first. The label takes the current size,
// placement and highlight, which replace those the icon was stored with.
message_code Reader::icon_text() {
    default_layer();
    if (last_icon_ == kNoEntry || tok(1) == nullptr) return msg::kReadProblem;
    overlay_text8* t = &staging_.texts[last_icon_];
    std::uint8_t extra = 0;
    // In the icon's own layer the entry is changed in place. In another layer a copy carries the
    // label: with the icon at index 4 and 9 texts stored, entry 4 is copied to index 9 and marked
    // OVERLAY_LABEL_ONLY, and the count becomes 10. last_icon_ stays at 4, so a further label
    // again starts from the original icon.
    if (t->layer != layer_) {
        if (header_.text_count >= OVERLAY_MAX_TEXTS) return msg::kTooManyTexts;
        staging_.texts[header_.text_count] = *t;
        t = &staging_.texts[header_.text_count++];
        extra = OVERLAY_LABEL_ONLY;
    }
    t->layer = static_cast<std::uint8_t>(layer_);
    t->size = size_;
    t->flags = static_cast<std::uint8_t>(text_flags() | OVERLAY_ICON | extra);
    set_lines(*t, tok(1), tok(2));
    return MESSAGE_SUCCESS;
}

message_code Reader::underlay_file() {
    default_layer();
    if (header_.underlay_count >= OVERLAY_MAX_UNDERLAYS) return msg::kTooManyGifs;
    const char* file = tok(1);
    if (file == nullptr) return msg::kReadProblem;
    overlay_underlay8 u = underlay_;
    std::memset(u.file, 0, sizeof u.file);
    // A longer file name is cut to leave room for the closing NUL.
    std::strncpy(u.file, file, sizeof u.file - 1);
    u.layer = static_cast<std::uint8_t>(layer_);
    u.mark = 0;
    staging_.underlays[header_.underlay_count++] = u;
    return MESSAGE_SUCCESS;
}

// One line: its words, its keyword and the section that sets, then the
// step of that keyword.
message_code Reader::line(char* text) {
    // The text must start a buffer of kLineBytes, because this end is what bounds the number
    // parsing in pair().
    line_end_ = text + kLineBytes;
    count_ = split_words(text, tokens_);
    // A blank line separates strokes: the next point will not be joined to the last one.
    if (count_ == 0) {
        pen_up_ = true;
        return MESSAGE_SUCCESS;
    }
    const Keyword* k = find_keyword(tokens_[0]);
    // A first word that is no keyword is taken as the start of a bare point, so a misspelled
    // keyword surfaces as kReadProblem when it fails to parse as a number.
    const Kw kw = k != nullptr ? k->kw : Kw::Other;
    // Keywords with a section of their own move the comment section too, so comments are filed
    // correctly without a SECTION line.
    if (k != nullptr && k->section >= 0) section_ = k->section;
    // The most common lines: points, bare or after POINT.
    if (kw == Kw::Other || kw == Kw::Point) return line_point(kw == Kw::Point ? 1 : 0);
    return keyword_line(kw);
}

// A line of any other keyword.
message_code Reader::keyword_line(Kw kw) {
    switch (kw) {
    case Kw::Gap:
        pen_up_ = true;
        return MESSAGE_SUCCESS;
    case Kw::Section:
        return section();
    case Kw::End:
        return kEnd;
    // Accepted and ignored; its operands are not looked at.
    case Kw::Site:
        return MESSAGE_SUCCESS;
    case Kw::Projection:
    case Kw::Reference:
    case Kw::Radar:
    case Kw::Scale:
    case Kw::DrawCenter:
    case Kw::FillCenter:
    case Kw::Middle:
    case Kw::FillRange:
        return header_keyword(kw);
    case Kw::Layer:
        return layer();
    case Kw::LayerColor:
        return layer_color();
    case Kw::Text:
        return text_entry(false);
    case Kw::Icon:
        return text_entry(true);
    case Kw::IconText:
        return icon_text();
    case Kw::Size:
    case Kw::Left:
    case Kw::Center:
    case Kw::Right:
    case Kw::Top:
    case Kw::Bottom:
    case Kw::ScnLeft:
    case Kw::ScnCenter:
    case Kw::ScnRight:
    case Kw::ScnTop:
    case Kw::ScnBottom:
    case Kw::Highlight:
    case Kw::Normal:
        return text_style(kw);
    case Kw::Fill:
        return fill_point();
    case Kw::FillColor:
        return fill_color();
    case Kw::FillFlags:
        return fill_flags();
    case Kw::UnderlayCenter:
    case Kw::UnderlayProjection:
    case Kw::UnderlayReference:
    case Kw::UnderlayStdpar:
    case Kw::UnderlayEllipsoid:
    case Kw::UnderlayScale:
        return underlay_keyword(kw);
    case Kw::UnderlayFile:
        return underlay_file();
    // line() has already taken these two. The switch has no default, so a compiler can warn about
    // a new keyword without a case; at run time it would end in kReadProblem.
    case Kw::Point:
    case Kw::Other:
        break;
    }
    return msg::kReadProblem;
}

// A line point, its position from the word `first` on (0: a bare point).
message_code Reader::line_point(int first) {
    default_layer();
    if (header_.point_count >= OVERLAY_MAX_POINTS) return msg::kTooManyPoints;
    overlay_point8 p{};
    if (!position(first, p.lat, p.lon)) return msg::kReadProblem;
    // Only the first point of a stroke carries the flag. Points A, B, a blank line and C are
    // stored as pen up, 0, pen up.
    p.flags = pen_up_ ? OVERLAY_PEN_UP : 0;
    p.layer = static_cast<std::uint8_t>(layer_);
    staging_.points[header_.point_count++] = p;
    pen_up_ = false;
    return MESSAGE_SUCCESS;
}

// SECTION name: the comments that follow belong to it (6: one unknown).
message_code Reader::section() {
    if (tok(1) == nullptr) return msg::kReadProblem;
    char name[kLineBytes];
    // Upper-casing makes the section name case-insensitive; the table below must hold capitals.
    upper_copy(name, tok(1), sizeof name);
    static constexpr struct {
        const char* name;
        int code;
    } kSections[] = {{"HEADER", 0},      {"LAYER_COLORS", 1}, {"LAYER_COLOR", 1}, {"TEXT", 2},
                     {"FILL_POINTS", 3}, {"POINTS", 4},       {"UNDERLAY", 5}};
    // Set before the search, so a name without a match keeps this value; an unknown section is not
    // an error.
    section_ = 6;
    for (const auto& s : kSections) {
        if (std::strcmp(s.name, name) == 0) section_ = s.code;
    }
    return MESSAGE_SUCCESS;
}

// The header's keywords: projection, reference, radar and scale of AED
// positions, the centres and the fill range.
message_code Reader::header_keyword(Kw kw) {
    double a = 0, b = 0;
    switch (kw) {
    case Kw::Projection: {
        if (tok(1) == nullptr) return msg::kReadProblem;
        char word[kLineBytes];
        upper_copy(word, tok(1), sizeof word);
        if (std::strcmp(word, "AED") == 0) {
            // Affects the positions read from here on; points already stored are not converted
            // again.
            header_.aed = 1;
        } else if (std::strcmp(word, "LATLON") == 0) {
            header_.aed = 0;
        } else {
            return msg::kReadProblem;
        }
        return MESSAGE_SUCCESS;
    }
    case Kw::Reference:
        return degrees(1, header_.reference) ? MESSAGE_SUCCESS : msg::kReadProblem;
    case Kw::Radar:
        // Parsed into locals and copied after success, so both radar coordinates change together.
        // They are in the units of the point words, before scaling.
        if (!pair(1, a, b)) return msg::kReadProblem;
        radar_x_ = a;
        radar_y_ = b;
        return MESSAGE_SUCCESS;
    case Kw::Scale: {
        const auto v = leading_double(tok(1));
        if (!v) return msg::kReadProblem;
        scale_ = *v;
        return MESSAGE_SUCCESS;
    }
    case Kw::DrawCenter:
        return degrees(1, header_.draw_center) ? MESSAGE_SUCCESS : msg::kReadProblem;
    case Kw::FillCenter:
        return degrees(1, header_.fill_center) ? MESSAGE_SUCCESS : msg::kReadProblem;
    case Kw::Middle:
        // One pair sets both centres; a later line for either centre overrides that one alone.
        if (!degrees(1, header_.fill_center)) return msg::kReadProblem;
        header_.draw_center = header_.fill_center;
        return MESSAGE_SUCCESS;
    case Kw::FillRange: {
        const auto v = leading_double(tok(1));
        // A value that does not parse sets the range to 0 as well as failing the line.
        header_.fill_range = v ? static_cast<float>(*v) : 0.0f;
        return v ? MESSAGE_SUCCESS : msg::kReadProblem;
    }
    default:
        return msg::kReadProblem;
    }
}

// LAYER name: the layer of what follows, a new line.
message_code Reader::layer() {
    if (tok(1) == nullptr || tok(1)[0] == '\0') return msg::kReadProblem;
    layer_ = find_or_add_layer(layers_, tok(1));
    // Without this, the first point of the new layer would continue the stroke of the previous
    // layer.
    pen_up_ = true;
    return MESSAGE_SUCCESS;
}

// LAYER_COLOR name colour: overlay2 and overlay3, anything else the first.
message_code Reader::layer_color() {
    if (tok(1) == nullptr || tok(1)[0] == '\0' || tok(2) == nullptr) return msg::kReadProblem;
    // Adds the layer if it is new but does not make it current, so colours can be listed ahead of
    // the drawing.
    const int i = find_or_add_layer(layers_, tok(1));
    const char* colour = tok(2);
    layers_.entries[i].color = std::strcmp(colour, "overlay3") == 0   ? 2
                               : std::strcmp(colour, "overlay2") == 0 ? 1
                                                                      : 0;
    return MESSAGE_SUCCESS;
}

// The size, placement and highlight of the texts that follow.
message_code Reader::text_style(Kw kw) {
    // Sets placement and screen mode together, so choosing an ordinary placement also ends screen
    // mode.
    auto set_placement = [&](int code, bool screen) {
        placement_ = code;
        screen_ = screen;
        return MESSAGE_SUCCESS;
    };
    switch (kw) {
    case Kw::Size: {
        const auto v = leading_integer(tok(1));
        if (!v) return msg::kReadProblem;
        // Keeps the low 16 bits: 65543 becomes 7.
        size_ = static_cast<std::uint16_t>(static_cast<unsigned long long>(*v) & 0xFFFF);
        return MESSAGE_SUCCESS;
    }
    case Kw::Left:
        return set_placement(1, false);
    case Kw::Center:
        return set_placement(2, false);
    case Kw::Right:
        return set_placement(3, false);
    case Kw::Top:
        return set_placement(4, false);
    case Kw::Bottom:
        return set_placement(5, false);
    case Kw::ScnLeft:
        return set_placement(1, true);
    case Kw::ScnCenter:
        return set_placement(2, true);
    case Kw::ScnRight:
        return set_placement(3, true);
    case Kw::ScnTop:
        return set_placement(4, true);
    case Kw::ScnBottom:
        return set_placement(5, true);
    case Kw::Highlight:
        highlight_ = true;
        return MESSAGE_SUCCESS;
    case Kw::Normal:
        highlight_ = false;
        return MESSAGE_SUCCESS;
    default:
        return msg::kReadProblem;
    }
}

// FILL position: a fill point with the colour and flags set before.
message_code Reader::fill_point() {
    if (header_.fill_count >= OVERLAY_MAX_FILLS) return msg::kTooManyFills;
    overlay_point8 p{};
    if (!position(1, p.lat, p.lon)) return msg::kReadProblem;
    // Fills carry the SMALL setting in this byte, where line points carry the pen flag.
    p.flags = fill_flags_;
    p.layer = static_cast<std::uint8_t>(layer_);
    p.fill_color = fill_color_;
    staging_.fills[header_.fill_count++] = p;
    return MESSAGE_SUCCESS;
}

// FILL_COLOR 3 or underlay3: the second fill colour; anything else the first.
message_code Reader::fill_color() {
    const char* c = tok(1);
    if (c == nullptr) return msg::kReadProblem;
    if (const auto n = leading_integer(c)) {
        // Only the low byte is compared, so 3 and 259 both select colour 16, and every other low
        // byte selects 15.
        fill_color_ = (static_cast<unsigned long long>(*n) & 0xFF) == 3 ? 16 : 15;
    } else {
        fill_color_ = std::strcmp(c, "underlay3") == 0 ? 16 : 15;
    }
    return MESSAGE_SUCCESS;
}

message_code Reader::fill_flags() {
    const char* f = tok(1);
    if (f == nullptr) return msg::kReadProblem;
    // The words are compared exactly, capitals included, and anything else fails the line. The
    // setting holds for all later fills until changed.
    if (std::strcmp(f, "SMALL") == 0) {
        fill_flags_ = OVERLAY_SMALL;
    } else if (std::strcmp(f, "NO_SMALL") == 0) {
        fill_flags_ = 0;
    } else {
        return msg::kReadProblem;
    }
    return MESSAGE_SUCCESS;
}

// The map of the underlays that follow: centre, projection, reference,
// standard parallels, ellipsoid and scale.
message_code Reader::underlay_keyword(Kw kw) {
    double a = 0, b = 0;
    switch (kw) {
    case Kw::UnderlayCenter:
        return degrees(1, underlay_.center) ? MESSAGE_SUCCESS : msg::kReadProblem;
    case Kw::UnderlayProjection: {
        if (tok(1) == nullptr) return msg::kReadProblem;
        char name[kLineBytes];
        upper_copy(name, tok(1), sizeof name);
        const int type = iProjectionFromName16(name);
        // Tested before the cast to a byte, which would turn a negative "not found" into a
        // valid-looking type.
        if (type < 0) return msg::kReadProblem;
        underlay_.projection.type = static_cast<std::uint8_t>(type);
        // MPJ_EDC keeps its reference latitude at 0. The reference step does the same, so the two
        // lines may come in either order.
        if (type == MPJ_EDC) underlay_.projection.ref.lat = 0;
        return MESSAGE_SUCCESS;
    }
    case Kw::UnderlayReference:
        if (!degrees(1, underlay_.projection.ref)) return msg::kReadProblem;
        if (underlay_.projection.type == MPJ_EDC) underlay_.projection.ref.lat = 0;
        return MESSAGE_SUCCESS;
    case Kw::UnderlayStdpar:
        if (!pair(1, a, b)) return msg::kReadProblem;
        underlay_.projection.std_par1 = a * kRadiansPerDegree;
        underlay_.projection.std_par2 = b * kRadiansPerDegree;
        return MESSAGE_SUCCESS;
    case Kw::UnderlayEllipsoid:
        if (!pair(1, a, b)) return msg::kReadProblem;
        // Stored as given: unlike the other pairs of the projection, these are not angles and get
        // no conversion to radians.
        underlay_.projection.earth_radius = a;
        underlay_.projection.inv_flattening = b;
        return MESSAGE_SUCCESS;
    case Kw::UnderlayScale:
        if (!pair(1, a, b)) return msg::kReadProblem;
        underlay_.x_scale = a;
        underlay_.y_scale = b;
        return MESSAGE_SUCCESS;
    default:
        return msg::kReadProblem;
    }
}

// The line points of a large overlay are megabytes written once: on huge
// pages they take one page fault per 2 MiB instead of one per 4 KiB. Only
// large blocks are advised, and only the whole huge pages inside them.
void prefer_huge_pages(void* block, std::size_t bytes) noexcept {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    // Blocks below 8 MiB are left on ordinary pages.
    if (bytes < 4 * kHuge) return;
    // The start is rounded up and the end down to 2 MiB, so memory outside the block is not
    // advised. A block of 10 MiB starting at 3 MiB is advised from 4 to 12 MiB.
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kHuge - 1);
    // The result is ignored because this is a hint: if the kernel declines, the contents are the
    // same and only the page faults differ.
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// Adding 7 and clearing the low three bits gives the next multiple of 8: 5 becomes 8, 8 stays 8, 9
// becomes 16. Meant for sizes, which are not negative.
std::int64_t round8(std::int64_t n) {
    return (n + 7) & ~std::int64_t{7};
}

struct FileCloser {
    std::FILE* f;
    ~FileCloser() {
        if (f != nullptr) std::fclose(f);
    }
};

// Runs in three stages: resets the header, parses into staging, then packs the heap. Problems with
// the variable, the name, the file or a line are kept in result while packing still runs, so the
// caller can get both an error and a heap.
message_code load(const char* file, layer_dir* layers, overlay_file_header8* header, void** heap,
                  std::int32_t* heap_bytes, std::int32_t* line_out) {
    Staging staging;
    if (const message_code code = staging.obtain(); code != MESSAGE_SUCCESS) return code;
    prefer_huge_pages(staging.points, OVERLAY_MAX_POINTS * sizeof(overlay_point8));

    char path[OVERLAY_PATH_BYTES];
    char short_name[16];
    // A name refused for its length still leaves path and short_name as empty strings, because
    // they are cleared before the length checks; the copy below relies on that.
    const bool named = ProcessOverlayFilename(file, path, short_name, ".ovr") != nullptr;
    spacify_ncpy(header->name, short_name, sizeof header->name);
    for (latlon8* p : {&header->fill_center, &header->draw_center, &header->reference}) {
        p->lat = 0;
        p->lon = 0;
    }
    header->fill_range = 0;
    header->text_count = header->fill_count = header->point_count = header->underlay_count = 0;
    for (overlay_comment& c : header->comments) c.bytes = 0;
    // Positions count as AED until a projection line says LATLON.
    header->aed = 1;

    Reader reader(*layers, *header, staging);
    message_code result = MESSAGE_SUCCESS;
    int line = 0;
    // Tested first, so a missing variable is reported ahead of a name that is too long. It is
    // required even when the name brings its own directory.
    if (std::getenv("ZARN_OVERLAY") == nullptr) {
        result = msg::kVariableNotDefined;
    } else if (!named) {
        result = errno_to_message_va(ENAMETOOLONG, 1, "%s", file);
    } else if (std::FILE* in = std::fopen(path, "r"); in == nullptr) {
        result = iMessageMod_va(msg::kFileNotFound, 1, "%s", path);
    } else {
        char buf[kLineBytes];
        LineReader lines(in);
        int n = 0;
        while ((n = lines.next(buf)) >= 0) {
            // Counts comment and blank lines too, so after a failure the caller gets the 1-based
            // number of the line that stopped the load; 0 means no line was read.
            ++line;
            if (buf[0] == ';') {
                std::size_t len = static_cast<std::size_t>(n) - 1; // the text after ';'
                // Makes each stored comment end in a line feed. For ";abc\n" n is 5, len is 4 and
                // buf[4] is the line feed, so nothing changes. For ";abc" n is 4 and buf[3] is
                // 'c', so a line feed goes to buf[4] and len becomes 4. A lone ';' is stored as
                // just a line feed.
                if (len == 0 || buf[len] != '\n') {
                    // An embedded NUL ended the text before its line end.
                    buf[1 + len] = '\n';
                    ++len;
                    buf[1 + len] = '\0';
                }
                result = reader.comment(buf + 1, len);
            } else {
                result = reader.line(buf);
            }
            if (result != MESSAGE_SUCCESS) break;
        }
        if (result == Reader::kEnd) result = MESSAGE_SUCCESS;
        // Read before fclose(), which ends the stream and may overwrite errno.
        const bool read_failed = std::ferror(in) != 0;
        const int read_errno = errno;
        if (std::fclose(in) != 0 && result == MESSAGE_SUCCESS) {
            // Close and read errors are reported only if parsing succeeded, so the first problem
            // in the file is not hidden by a later one.
            result = errno_to_message_va(errno, 1, "%s", " iloadoverlay()");
        } else if (read_failed && result == MESSAGE_SUCCESS) {
            result = errno_to_message_va(read_errno, 1, "%s", path);
        }
    }
    *line_out = line;

    // The heap, whatever the result: the parts in their order, each block
    // padded to 8 bytes.
    std::int64_t size = std::int64_t{header->text_count} * 128 + std::int64_t{header->fill_count} * 32 +
                        std::int64_t{header->point_count} * 32 + std::int64_t{header->underlay_count} * 136;
    // Must agree with the packing loop below: an empty section takes no room, others their text, a
    // NUL and padding. The record sizes 128, 32 and 136 are multiples of 8, so each part starts
    // aligned. The sum is in 64 bits so that the limit test sees the true size.
    for (const std::string& c : reader.comments)
        size += c.empty() ? 0 : round8(static_cast<std::int64_t>(c.size()) + 1);
    // The inventory joins heaps behind a fixed part of 33912 bytes, all
    // addressed with 32-bit offsets.
    if (size > INT32_MAX - OVERLAY_IMAGE_BYTES) {
        // No heap is returned here, so the header must not describe any items.
        header->text_count = header->fill_count = header->point_count = header->underlay_count = 0;
        for (overlay_comment& c : header->comments) c.bytes = 0;
        return errno_to_message_va(EFBIG, 1, "%s", path);
    }
    // calloc supplies the zero bytes that end and pad the comments. The block passes to the caller
    // through *heap; an overlay with no content gives a null heap of 0 bytes.
    auto* out =
        static_cast<unsigned char*>(size > 0 ? std::calloc(1, static_cast<std::size_t>(size)) : nullptr);
    if (size > 0 && out == nullptr) return errno_to_message(ENOMEM);
    // Advised before the first write, while the pages have yet to be faulted in.
    if (out != nullptr) prefer_huge_pages(out, static_cast<std::size_t>(size));
    std::int64_t at = 0;
    // Copies one part and returns the offset where it starts. With 2 texts, 1 fill and 3 points
    // the offsets are 0, 256, 288 and, for the underlays, 384. An empty part copies nothing, so
    // out may be null, and it shares its offset with the next part.
    auto put = [&](const void* from, std::int64_t bytes) {
        if (bytes > 0) std::memcpy(out + at, from, static_cast<std::size_t>(bytes));
        const auto offset = static_cast<std::int32_t>(at);
        at += bytes;
        return offset;
    };
    header->text_offset = put(staging.texts, std::int64_t{header->text_count} * 128);
    header->fill_offset = put(staging.fills, std::int64_t{header->fill_count} * 32);
    header->point_offset = put(staging.points, std::int64_t{header->point_count} * 32);
    header->underlay_offset = put(staging.underlays, std::int64_t{header->underlay_count} * 136);
    for (int s = 0; s < OVERLAY_SECTIONS; ++s) {
        const std::string& c = reader.comments[s];
        overlay_comment& block = header->comments[s];
        block.offset = static_cast<std::int32_t>(at);
        // The length includes the NUL but not the padding: the text "abc\n" has 5 bytes here,
        // while the next block starts 8 bytes further on.
        block.bytes = c.empty() ? 0 : static_cast<std::int32_t>(c.size() + 1);
        if (!c.empty()) {
            std::memcpy(out + at, c.data(), c.size()); // the NUL and padding are the cleared bytes
            at += round8(block.bytes);
        }
    }
    *heap = out;
    *heap_bytes = static_cast<std::int32_t>(size);
    // May be an error although *heap is set, so the caller has to release the heap whatever the
    // code says.
    return result;
}

} // namespace

extern "C" message_code LoadOverlayFile(const char* file, layer_dir* layers, overlay_file_header8* header,
                                        void** heap, int32_t* heap_bytes, int32_t* line) noexcept {
    // Returns before any output is touched; once past this test the outputs are cleared, so they
    // are defined on each later return.
    if (file == nullptr || layers == nullptr || header == nullptr || heap == nullptr ||
        heap_bytes == nullptr || line == nullptr) {
        return errno_to_message_va(EINVAL, 1, "%s", "LoadOverlayFile()");
    }
    *heap = nullptr;
    *heap_bytes = 0;
    *line = 0;
    // This function is noexcept, so an exception leaving it would end the process; load() is
    // therefore called through the guard, which is given kInternalError and the function's name.
    return zarn::capi::guarded(msg::kInternalError, "LoadOverlayFile()",
                               [&] { return load(file, layers, header, heap, heap_bytes, line); });
}
