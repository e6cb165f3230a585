/* The map layers of the drawing library: overlay files of the map
   library's inventory with their underlay pictures (kept in screens of the
   underlay cache), latitude/longitude grids and the side-panel height
   grid. Nothing here is thread-safe: the cache and the pen are one for the
   whole process.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef DRAWSUBS_MAPS_H
#define DRAWSUBS_MAPS_H

#include <stdint.h>

#include "color_setup.h"
#include "drawsubs.h"
#include "drawsubs_export.h"

DRAWSUBS_BEGIN_DECLS

/* Underlay screen cache ------------------------------------------------------ */

#define VSCREEN_CACHE_ENTRIES 5

/* One cached picture: the underlay file name as the overlay gives it, a use
   count (0: free; it only grows) and the screen holding the picture. */
typedef struct vscreen_cache_entry {
    char name[24];
    int32_t use_count;
    int32_t unit;
} vscreen_cache_entry;

/* Cleared at its first use in the process. Once all entries are used, a
   new picture replaces entry 0 (its screen is destroyed first). */
DRAWSUBS_API extern vscreen_cache_entry vscreenCache[VSCREEN_CACHE_ENTRIES];

/* Overlays ------------------------------------------------------------------ */

/* Option bits of DrawOverlay. */
#define OVERLAY_DRAW_NO_UNDERLAY 0x1u /* no underlay and no fills */
#define OVERLAY_DRAW_FILL_DOTS   0x2u /* fill points marked, not filled */
#define OVERLAY_DRAW_NO_TEXTS    0x4u

/* Paints one overlay of the inventory: the first eligible underlay
   ("$ZARN_OVERLAY" followed by its file name; a name holding '/' or "..",
   or a path that does not fit, is refused as unreadable), the frame, the
   lines, the fills with the rings of the fill range, the texts and icons,
   and the frame again. A record of layer L (32 or more: layer 0) is drawn
   when bit 1 << L of layer_mask is set. layers is followed by its icon
   directory, as in the inventory. */
DRAWSUBS_API void DrawOverlay(unsigned unit, const layer_dir* layers, const overlay_file_header8* header,
                              const unsigned char* heap, const double* origin, const double* size,
                              const mpj_projection8* projection, const mpj_region8* region,
                              uint32_t layer_mask, unsigned flags,
                              const special_colors* colours) DRAWSUBS_NOEXCEPT;

/* Map grids --------------------------------------------------------------- */

/* A latitude/longitude graticule over the window (origin, size), whose
   region's pixel frame starts at the origin: lines at whole degrees solid,
   others dashed, clipped to the window less margins of 24 pixels left and
   right and 11 below and above, labelled in the margins with their
   degrees or minutes, overlapping labels dropped. */
DRAWSUBS_API void lat_long_grid(unsigned unit, const double* origin, const double* size,
                                const mpj_projection8* projection, const mpj_region8* region,
                                uint32_t colour) DRAWSUBS_NOEXCEPT;

/* The outlines of two side panels sharing one height axis, a line every 20
   pixels across each (along y in the first, along x in the second) and the
   heights between near and far (cm) in km, or thousands of feet for
   height_unit 1, where the lines of the two panels meet. */
DRAWSUBS_API void max_side_grid(unsigned unit, const double* origin1, const double* size1,
                                const double* origin2, const double* size2, int near_height, int far_height,
                                uint32_t label_colour, unsigned height_unit) DRAWSUBS_NOEXCEPT;

DRAWSUBS_END_DECLS

#endif /* DRAWSUBS_MAPS_H */
