// The keywords of the overlay text format: what each line begins with, the
// section a keyword sets, and their lookup.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "detail/overlay_text.hpp"

namespace zarn::maps::detail {

enum class Kw {
    Section,
    End,
    Site,
    Projection,
    Reference,
    Radar,
    Scale,
    DrawCenter,
    FillCenter,
    Middle,
    FillRange,
    Layer,
    LayerColor,
    Text,
    Icon,
    IconText,
    Size,
    Left,
    Center,
    Right,
    Top,
    Bottom,
    ScnLeft,
    ScnCenter,
    ScnRight,
    ScnTop,
    ScnBottom,
    Highlight,
    Normal,
    Fill,
    FillColor,
    FillFlags,
    Point,
    Gap,
    UnderlayCenter,
    UnderlayProjection,
    UnderlayReference,
    UnderlayStdpar,
    UnderlayEllipsoid,
    UnderlayScale,
    UnderlayFile,
    Other
};

struct Keyword {
    const char* word;
    Kw kw;
    int section; // the section code it sets, -1: unchanged
};

inline constexpr Keyword kKeywords[] = {
    {"POINT", Kw::Point, 4},
    {"SECTION", Kw::Section, -1},
    {"END", Kw::End, -1},
    {"SITE", Kw::Site, -1},
    {"PROJECTION", Kw::Projection, 0},
    {"REFERENCE", Kw::Reference, 0},
    {"RADAR", Kw::Radar, 0},
    {"SCALE", Kw::Scale, 0},
    {"DRAW_CENTER", Kw::DrawCenter, 0},
    {"FILL_CENTER", Kw::FillCenter, -1},
    {"MIDDLE", Kw::Middle, 0},
    {"FILL_RANGE", Kw::FillRange, -1},
    {"RANGE", Kw::FillRange, -1},
    {"LAYER", Kw::Layer, -1},
    {"LAYER_COLOR", Kw::LayerColor, 1},
    {"TEXT", Kw::Text, 2},
    {"ICON", Kw::Icon, 2},
    {"ICON_TEXT", Kw::IconText, 2},
    {"SIZE", Kw::Size, 2},
    {"LEFT", Kw::Left, 2},
    {"CENTER", Kw::Center, 2},
    {"RIGHT", Kw::Right, 2},
    {"TOP", Kw::Top, 2},
    {"BOTTOM", Kw::Bottom, 2},
    {"SCN_LEFT", Kw::ScnLeft, 2},
    {"SCN_CENTER", Kw::ScnCenter, 2},
    {"SCN_RIGHT", Kw::ScnRight, 2},
    {"SCN_TOP", Kw::ScnTop, 2},
    {"SCN_BOTTOM", Kw::ScnBottom, 2},
    {"HIGHLIGHT", Kw::Highlight, -1},
    {"NORMAL", Kw::Normal, -1},
    {"FILL", Kw::Fill, 3},
    {"FILL_COLOR", Kw::FillColor, 3},
    {"COLOR", Kw::FillColor, 3},
    {"FILL_FLAGS", Kw::FillFlags, 3},
    {"GAP", Kw::Gap, 4},
    {"*", Kw::Gap, 4},
    {"UNDERLAY_CENTER", Kw::UnderlayCenter, 5},
    {"UNDERLAY_PROJECTION", Kw::UnderlayProjection, 5},
    {"UNDERLAY_REFERENCE", Kw::UnderlayReference, 5},
    {"UNDERLAY_STDPAR", Kw::UnderlayStdpar, 5},
    {"UNDERLAY_ELLIPSOID", Kw::UnderlayEllipsoid, 5},
    {"UNDERLAY_SCALE", Kw::UnderlayScale, 5},
    {"UNDERLAY_FILE", Kw::UnderlayFile, 5},
};

// A library call per keyword costs more than the few characters compared.
inline bool same_word(const char* a, const char* b) noexcept {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The keyword a line's first word names (in any case), or nullptr: a number
// (a bare point) or a word of no keyword. Inline: it runs once a line.
inline const Keyword* find_keyword(const char* word) noexcept {
    // Bare points are the most common lines: no keyword starts like a number.
    const char c = word[0];
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') return nullptr;
    // The longest keyword has 19 characters: a cut longer word is none.
    char upper[24];
    upper_copy(upper, word, sizeof upper);
    for (const Keyword& k : kKeywords) {
        if (same_word(k.word, upper)) return &k;
    }
    return nullptr;
}

} // namespace zarn::maps::detail
