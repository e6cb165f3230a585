// The keywords of the overlay text format: what each line begins with, and
// the section a keyword sets.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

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

// The keyword a line's first word names (in any case), or nullptr: a number
// (a bare point) or a word of no keyword.
const Keyword* find_keyword(const char* word) noexcept;

} // namespace zarn::maps::detail
