/* Colour scales of products: colour ramps between configured colour pairs,
   the colours of special display elements, default class labels, and the
   level boundaries and legend texts of a product's colour scale. Plain
   functions over the caller's records; nothing is kept between calls and
   nothing is reported.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_COLOR_SCALES_H
#define MISC_COLOR_SCALES_H

#include <stdint.h>

#include "color_setup.h"
#include "data_convert.h"
#include "misc_export.h"
#include "misc_structs.h"

MISC_BEGIN_DECLS

/* color_scale_def.iflags */
#define COLOR_SCALE_CUSTOM_SEAMS 0x100u /* boundaries are the stored values in ilevel_seams */
#define COLOR_SCALE_OPEN_TOP     0x400u
#define COLOR_SCALE_OPEN_BOTTOM  0x800u

/* One legend entry; a legend is 16 of them. Texts hold at most 7
   characters and a NUL. */
typedef struct scale_label {
    float low_value;
    float high_value;
    char low_text[8];
    char high_text[8];
} scale_label;

/* n colours spread over the first ncolors pairs of the set (ncolors held to
   2..16): output i sits at x = (i + 0.5) / n * ncolors and is the lower
   colour of pair floor(x) moved the fraction of x towards its upper colour.
   The spare bytes of out are not written; nothing for n <= 0. */
MISC_API void ColorArrayFromColorSet(color_def* out, int32_t n, const colorset_setup* set,
                                     int32_t ncolors) MISC_NOEXCEPT;

/* The red, green and blue of a special element kind (0 to 16; 0 and every
   larger kind give overlay1); the spare byte of out is not written. */
MISC_API void SpecialColorFromIndex(color_def* out, uint32_t kind,
                                    const special_colors* colors) MISC_NOEXCEPT;

/* The default short (at most 6 characters, buffer of 7) or long (at most
   18, buffer of 19) label of a classifier class, "?????" for an unknown
   class. */
MISC_API void GetDefaultPelvLabel5(char* label, uint32_t cls) MISC_NOEXCEPT;
MISC_API void GetDefaultPelvLabel19(char* label, uint32_t cls) MISC_NOEXCEPT;

/* The 16 legend entries of a colour scale of a data type; codes (17
   values, may be NULL) receives the stored values of the 17 boundaries.
   conv may be NULL (a Nyquist velocity of 1 m/s for velocity scales that
   follow it); classes (may be NULL) renames classifier classes. */
MISC_API void ComputeTextLabels(uint32_t type, const color_scale_def* def, const data_convert* conv,
                                scale_label* labels, int16_t* codes,
                                const class_label_setup* classes) MISC_NOEXCEPT;

/* The lower boundary of level 0..16 (a level outside is held to that
   range) in physical units, as the legend computes it. */
MISC_API float fcompute_one_label(uint32_t type, const color_scale_def* def, const data_convert* conv,
                                  int32_t level) MISC_NOEXCEPT;

/* FillDataConvert from a product's prf, dual_prf, wavelength and
   mode_word, with the caller's unit flags. */
MISC_API void PendFillDataConvert(data_convert* out, const product_end* end,
                                  int32_t unit_flags) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
