// Colour ramps, the colours of special display elements, default class
// labels and the conversion record of a product.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "color_scales.h"

namespace {

// Rounds to the nearest whole number, halves upward. diff is signed, so a ramp may fall as well as
// rise: lower 200, diff -100 and f 0.25 give 175. While f stays from 0 to below 1, the result lies
// between the two end colours and fits the byte.
std::uint8_t ramp_component(std::uint8_t lower, double f, int diff) {
    return static_cast<std::uint8_t>(std::floor(lower + f * diff + 0.5));
}

struct ClassLabel {
    const char* short_label;
    const char* long_label;
};

// Classes 1 to 17; 18 to 25 are numbered AUX and USER labels.
constexpr ClassLabel kClassLabels[] = {
    {"NoMet", "Non-Meteorological"},
    {"Rain", "Rain"},
    {"WSnow", "Wet Snow"},
    {"Snow", "Snow"},
    {"Graup", "Grauple"},
    {"Hail", "Hail"},
    {"GC/AP", "Ground-Clutter"},
    {"Bio", "Biological"},
    {"Prec.", "Precipitation"},
    {"Large", "Large-Drops"},
    {"Light", "Light-Precip"},
    {"Mod.", "Moderate-Precip"},
    {"Heavy", "Heavy-Precip"},
    {"Strat", "Stratiform"},
    {"CnvRa", "Convective"},
    {"Melt", "Not-Melting-Precip"},
    {"NoMelt", "Not-Melting-Precip"},
};

// cls is unsigned, so a negative number passed by a caller counts as a large one and gets the
// question marks, as 0 does. snprintf cuts the text to size - 1 characters and ends it with a NUL.
void default_label(char* label, std::size_t size, std::uint32_t cls, bool long_form) {
    if (cls >= 1 && cls <= 17) {
        const ClassLabel& l = kClassLabels[cls - 1];
        std::snprintf(label, size, "%s", long_form ? l.long_label : l.short_label);
    } else if (cls >= 18 && cls <= 20) {
        // 18 gives AUX3 and 20 gives AUX5.
        std::snprintf(label, size, "AUX%d", static_cast<int>(cls) - 15);
    } else if (cls >= 21 && cls <= 25) {
        std::snprintf(label, size, "USER%d", static_cast<int>(cls) - 20);
    } else {
        std::snprintf(label, size, "?????");
    }
}

} // namespace

extern "C" void ColorArrayFromColorSet(color_def* out, int32_t n, const colorset_setup* set,
                                       int32_t ncolors) noexcept {
    if (out == nullptr || set == nullptr || n <= 0) return;
    // At least two and at most 16 colour pairs are spanned, whatever ncolors says.
    const double a = std::clamp(ncolors, 2, 16);
    int pair = -1;
    int dr = 0, dg = 0, db = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Samples the middle of n equal steps: n 4 over 2 pairs gives x 0.25, 0.75, 1.25 and 1.75,
        // so pairs 0, 0, 1, 1.
        const double x = (i + 0.5) / n * a;
        const int k = std::min(static_cast<int>(std::floor(x)), 15);
        const double f = x - k;
        const color_def& lo = set->colors[k].lower;
        // k never falls as i grows, so the differences are worked out once per pair reached; the
        // initial -1 forces the first.
        if (k != pair) {
            const color_def& up = set->colors[k].upper;
            dr = up.ired - lo.ired;
            dg = up.igreen - lo.igreen;
            db = up.iblue - lo.iblue;
            pair = k;
        }
        out[i].ired = ramp_component(lo.ired, f, dr);
        out[i].igreen = ramp_component(lo.igreen, f, dg);
        out[i].iblue = ramp_component(lo.iblue, f, db);
    }
}

extern "C" void SpecialColorFromIndex(color_def* out, uint32_t kind, const special_colors* colors) noexcept {
    if (out == nullptr || colors == nullptr) return;
    const color_def* const slots[] = {
        &colors->overlay1,        &colors->overlay2,   &colors->overlay3,  &colors->overlay_txt_back,
        &colors->legend,          &colors->centroid,   &colors->ispare,    &colors->track,
        &colors->track_highlight, &colors->Shearline,  &colors->WindBarbs, &colors->RangeRings,
        &colors->drop_shadow,     &colors->background, &colors->underlay1, &colors->underlay2,
        &colors->underlay3,
    };
    // A kind of 17 or more takes slot 0, overlay1. The order of slots fixes the meaning of kind,
    // so entries must not be moved.
    const color_def& c = *slots[kind < std::size(slots) ? kind : 0];
    out->ired = c.ired;
    out->igreen = c.igreen;
    out->iblue = c.iblue;
}

extern "C" void GetDefaultPelvLabel5(char* label, uint32_t cls) noexcept {
    // Seven bytes hold the longest short label, NoMelt, and its NUL; the caller's buffer needs
    // that room.
    if (label != nullptr) default_label(label, 7, cls, false);
}

extern "C" void GetDefaultPelvLabel19(char* label, uint32_t cls) noexcept {
    if (label != nullptr) default_label(label, 19, cls, true);
}

extern "C" void PendFillDataConvert(data_convert* out, const product_end* end, int32_t unit_flags) noexcept {
    if (out == nullptr || end == nullptr) return;
    FillDataConvert(out, static_cast<int>(end->prf), end->dual_prf, static_cast<int>(end->wavelength),
                    end->mode_word, unit_flags);
}
