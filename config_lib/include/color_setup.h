/* The colour setup color_setup ("setup_color2.conf"): special colours,
   colour sets, the colour scales of each data type and class labels.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_COLOR_SETUP_H
#define CONFIG_LIB_COLOR_SETUP_H

#include <stdint.h>

#include "config_lib_export.h"
#include "message_codes.h"

CONFIG_LIB_BEGIN_DECLS

typedef struct color_def {
    uint8_t ired;
    uint8_t igreen;
    uint8_t iblue;
    uint8_t ispare;
} color_def;

typedef struct color_def_pair {
    color_def upper;
    color_def lower;
    uint16_t ipair_flags;
} color_def_pair;

typedef struct colorset_setup {
    char sname[20];
    color_def_pair colors[16];
} colorset_setup;

typedef struct special_colors {
    color_def background;
    color_def legend;
    color_def overlay1;
    color_def drop_shadow;
    color_def overlay2;
    color_def overlay3;
    color_def overlay_txt_back;
    color_def underlay1;
    color_def underlay2;
    color_def underlay3;
    color_def centroid;
    color_def ispare; /* no item */
    color_def track;
    color_def track_highlight;
    color_def Shearline;
    color_def WindBarbs;
    color_def RangeRings;
} special_colors;

typedef struct colormap_setup {
    special_colors special;
    colorset_setup set[8];
} colormap_setup;

typedef struct setup_scale_def {
    char sname[20];
    uint16_t ilevel_seams[16];
    uint32_t iflags;
    uint8_t iset_number; /* 1-8 */
    uint8_t inum_levels; /* 2-16 */
} setup_scale_def;

typedef struct one_dtype_scales {
    setup_scale_def scales[32];
} one_dtype_scales;

typedef struct class_label_table {
    int32_t iValue;
    char sLabel[8];
} class_label_table;

typedef struct class_label_setup {
    int32_t iLabelCount;
    class_label_table Table[30];
} class_label_setup;

typedef struct color_setup {
    char sVersion[8];
    colormap_setup colormap;
    one_dtype_scales dtype[22];
    class_label_setup ClassLabels;
} color_setup;

/* lim_toplevel over the colour kernel (its ten record names). */
CONFIG_LIB_API message_code color_limits(const char* structName, void* record, uint32_t op,
                                         void* io) CONFIG_LIB_NOEXCEPT;

/* Clears the record, then loads "setup_color2.conf" from ZARN_CONFIG. */
CONFIG_LIB_API message_code color_load(color_setup* setup) CONFIG_LIB_NOEXCEPT;

/* Saves a copy with sVersion "10.1" to "setup_color2.conf". */
CONFIG_LIB_API message_code color_save(const color_setup* setup) CONFIG_LIB_NOEXCEPT;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_COLOR_SETUP_H */
