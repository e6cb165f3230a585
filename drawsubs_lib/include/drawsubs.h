/* The drawing library libdrawsubs: the layers of the radar displays painted
   into screens of libvscreen. Positions are pixels of a screen, x to the
   right and y upward. A drawing area is given by its origin (x0, y0) and
   size (w, h); a point is inside when x0 <= x <= x0 + w and
   y0 <= y <= y0 + h. Pixel positions are rounded as floor(v + 0.5).

   Nothing here is thread-safe: the pen's current point is one for the
   whole process.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef DRAWSUBS_H
#define DRAWSUBS_H

#include <stdint.h>

#include "drawsubs_export.h"
#include "message_codes.h"
#include "radmath_regions.h"
#include "site_setup.h"
#include "zaredir.h"

DRAWSUBS_BEGIN_DECLS

/* The facility of the library's messages (0x68, the letter 'h'). */
#define DRAWSUBS_FACILITY 0x680000u

/* Messages ------------------------------------------------------------- */

/* The text of a code of facility 0x68 (any modifier slot), or NULL. */
DRAWSUBS_API const char* drawsubs_lib_translate(uint32_t code) DRAWSUBS_NOEXCEPT;
/* Binds the common text domain under $ZARN_ROOT/bin/nls/ and registers the
   translator: 0, or -1 when the facility already has one. */
DRAWSUBS_API int drawsubs_lib_nls_init(void) DRAWSUBS_NOEXCEPT;

/* Clipping and line primitives ------------------------------------------ */

/* Draws a line between two pixels of a screen, as vscreen_draw_line. */
typedef void (*drawsubs_line_fn)(int unit, int x1, int y1, int x2, int y2);

/* The move-only colour of the pen. */
#define DRAWSUBS_MOVE_ONLY 0xff000000u

/* Clip code: 8 left of x0, else 4 right of x0 + w; 1 below y0, else 2
   above y0 + h; 0 inside. */
DRAWSUBS_API uint16_t inside_test(const XYPoint8* p, const double* origin,
                                  const double* size) DRAWSUBS_NOEXCEPT;
/* Where the segment from the inside point to the outside point leaves the
   area. */
DRAWSUBS_API void one_out_point(const XYPoint8* in, const XYPoint8* out, XYPoint8* result,
                                const double* origin, const double* size) DRAWSUBS_NOEXCEPT;
/* The fraction of that segment, measured from the outside point, that lies
   outside. */
DRAWSUBS_API void one_out_reduce(const XYPoint8* in, const XYPoint8* out, double* fraction,
                                 const double* origin, const double* size) DRAWSUBS_NOEXCEPT;
/* A segment clipped at both ends; *rejected 1 (results untouched) when
   nothing of it is inside or it has no length. */
DRAWSUBS_API void bothout_points(const XYPoint8* p1, const XYPoint8* p2, XYPoint8* c1, XYPoint8* c2,
                                 const double* origin, const double* size,
                                 uint16_t* rejected) DRAWSUBS_NOEXCEPT;
/* The fractions cut off at each end (untouched when rejected). */
DRAWSUBS_API void bothout_reduce(const XYPoint8* p1, const XYPoint8* p2, double* f1, double* f2,
                                 const double* origin, const double* size,
                                 uint16_t* rejected) DRAWSUBS_NOEXCEPT;
/* Clamps the point into the rounded area (integers) or the area itself
   (doubles); 1 when it was inside and is unchanged, else 0. */
DRAWSUBS_API int16_t linside_move(int32_t* point, const double* origin, const double* size) DRAWSUBS_NOEXCEPT;
DRAWSUBS_API int lInsideMove(double* point, const double* origin, const double* size) DRAWSUBS_NOEXCEPT;
/* An arrow along (sin angle, cos angle) whose tip lies dims[2] behind the
   point: shaft dims[0], barbs dims[1]. Nothing when the tip is outside. */
DRAWSUBS_API void draw_arrow(const int32_t* point, const double* origin, const double* size,
                             const double* dims, double angle, unsigned unit,
                             drawsubs_line_fn line) DRAWSUBS_NOEXCEPT;
/* The pixel of the record's latitude and longitude plus the offset. A
   failed projection is reported and gives the offset itself. */
DRAWSUBS_API void convert_point(const mpj_projection8* projection, const mpj_region8* region,
                                const overlay_point8* point, const double* offset,
                                XYPoint8* result) DRAWSUBS_NOEXCEPT;
/* The pen: draws from the current point to the rounded point in the colour
   (nothing for DRAWSUBS_MOVE_ONLY), then moves there. */
DRAWSUBS_API void moveto_vscreen(const XYPoint8* point, uint32_t colour, unsigned unit) DRAWSUBS_NOEXCEPT;
DRAWSUBS_API void moveto_vscreen_wide(const XYPoint8* point, uint32_t colour,
                                      unsigned unit) DRAWSUBS_NOEXCEPT;
/* A marker in the current foreground: 0 a 3 x 3 square outline, 2 a
   diamond, others four points around the centre. */
DRAWSUBS_API void overlaydot(int32_t x, int32_t y, unsigned style, unsigned unit) DRAWSUBS_NOEXCEPT;
/* Draws the visible part of the segment with the line function and gives
   its midpoint; 0 (midpoint 0, 0) when nothing is visible. */
DRAWSUBS_API int draw_clipped_line(unsigned unit, const XYPoint8* p1, const XYPoint8* p2,
                                   const double* origin, const double* size, drawsubs_line_fn line,
                                   XYPoint8* midpoint) DRAWSUBS_NOEXCEPT;

/* Axis steps and axes ---------------------------------------------------- */

#define AXIS_CENTRE_TICKS    0x1u
#define AXIS_TICKS_PLUS      0x2u
#define AXIS_KEEP_END_LABELS 0x8u
#define AXIS_LABEL_HHMM      0x10u
#define AXIS_LABEL_DEGREES   0x20u
#define AXIS_LABEL_TENTHS    0x40u
/* Bits 8 to 31: no label closer than this many pixels to the centre. */
#define AXIS_LABEL_GAP(pixels) ((unsigned)(pixels) << 8)

/* 1, 2 or 5 times a power of ten, larger than the span; the power in
   *power. */
DRAWSUBS_API double GetLogStep(double span, int* power) DRAWSUBS_NOEXCEPT;
/* A step for lines at least spacing pixels apart: ladder 1 minutes, 2
   degrees, others decimal; 0 when none can be given. */
DRAWSUBS_API int GetGridStep(double units_per_pixel, double spacing, unsigned char ladder) DRAWSUBS_NOEXCEPT;
/* A step in seconds, 1 s to 24 h, for labels that far apart. */
DRAWSUBS_API int GetSecondStep(double seconds) DRAWSUBS_NOEXCEPT;
DRAWSUBS_API void draw_vert_axis(int x, int y, int height, double units_per_pixel, int first, int step,
                                 int offset, int count, unsigned flags, unsigned unit) DRAWSUBS_NOEXCEPT;
DRAWSUBS_API void draw_horz_axis(int x, int y, int width, double units_per_pixel, int first, int step,
                                 int offset, int count, unsigned flags, unsigned unit) DRAWSUBS_NOEXCEPT;
/* An axis title centred under or left of the area. */
DRAWSUBS_API void label_bottom(unsigned unit, const char* text, const int* origin,
                               const int* size) DRAWSUBS_NOEXCEPT;
DRAWSUBS_API void label_left(unsigned unit, const char* text, const int* origin,
                             const int* size) DRAWSUBS_NOEXCEPT;

/* Icons and overlay texts ------------------------------------------------ */

/* One label at the anchor: the record's text in the font nearest its size,
   placed by its placement code, on a box with the highlight flag, next to
   its icon (masked in two passes, rotated from one degree on). The text is
   drawn only when its whole box lies in the area; the icon is clipped. */
DRAWSUBS_API void overlaytext(unsigned unit, const XYPoint8* anchor, const overlay_text8* label,
                              const double* origin, const double* size, uint32_t icon_colour,
                              uint32_t text_colour, uint32_t background,
                              const icon_inventory* icons) DRAWSUBS_NOEXCEPT;
/* The box (inclusive edges) and the drawing origin of a text at (x, y). */
DRAWSUBS_API void text_corners(unsigned unit, int x, int y, const char* text, unsigned placement, int* left,
                               int* bottom, int* right, int* top, int* origin_x,
                               int* origin_y) DRAWSUBS_NOEXCEPT;
/* Paints the set bits of the bitmap with its hot spot at (x, y), clipped to
   the area, after filling the clipped box when fill is non-zero. */
DRAWSUBS_API void draw_icon(int x, int y, const double* origin, const double* size, const icon_def* icon,
                            const unsigned char* pool, unsigned char fill, uint32_t bit_colour,
                            uint32_t box_colour, unsigned unit) DRAWSUBS_NOEXCEPT;
/* A named icon (255: icon 0) with up to 16 characters of text right of it
   at an earth point; nothing when the point is outside the area or cannot
   be projected. */
DRAWSUBS_API void DrawOneIcon(unsigned char index, const char* text, const latlon8* point,
                              const icon_inventory* icons, const double* origin, const double* size,
                              const mpj_projection8* projection, const mpj_region8* region,
                              uint32_t icon_colour, uint32_t text_colour, float angle,
                              unsigned unit) DRAWSUBS_NOEXCEPT;
/* The entry of exactly that name before the first empty one, or -1 (NULL). */
DRAWSUBS_API int GetNamedIconIndex(const icon_inventory* icons, const char* name) DRAWSUBS_NOEXCEPT;
DRAWSUBS_API const icon_def* GetNamedIconPtr(const icon_inventory* icons, const char* name) DRAWSUBS_NOEXCEPT;

/* Underlay reprojection ----------------------------------------------------- */

/* One node of a reprojection table: the source pixel of a destination
   node; the third value is not used. */
typedef struct rpj_node {
    double x;
    double y;
    double unused;
} rpj_node;

/* A grid of columns x rows nodes, step destination pixels apart, for a
   destination block of width x height pixels; node (i, j) at index
   j * columns + i. Allocated with room for all its nodes. */
typedef struct rpj_table {
    int32_t columns;
    int32_t rows;
    int32_t width;
    int32_t height;
    int32_t step;
    uint8_t overlap; /* a node lies inside the source picture */
    rpj_node nodes[1];
} rpj_table;

/* The nodes (columns, rows and step set by the caller): 1, or the code of
   the first conversion that failed. */
DRAWSUBS_API message_code ReprojectTable(const mpj_projection8* src_projection, const mpj_region8* src_region,
                                         const mpj_projection8* dst_projection, const mpj_region8* dst_region,
                                         rpj_table* table) DRAWSUBS_NOEXCEPT;
/* Copies the source pixels that the table maps into the block at the
   rounded origin; pixels mapping outside the source, or lying outside the
   destination screen, are left alone. */
DRAWSUBS_API void ReprojectVscreenCopy(unsigned src_unit, unsigned dst_unit, const double* origin,
                                       const rpj_table* table) DRAWSUBS_NOEXCEPT;
/* Reprojects the source screen into the destination's pixel block at the
   origin through a table of nodes 20 pixels apart: 1 or the first failure. */
DRAWSUBS_API message_code ReprojectVscreen(unsigned src_unit, const mpj_projection8* src_projection,
                                           const mpj_region8* src_region, unsigned dst_unit,
                                           const mpj_projection8* dst_projection,
                                           const mpj_region8* dst_region,
                                           const double* origin) DRAWSUBS_NOEXCEPT;

/* Catchments --------------------------------------------------------------- */

/* One catchment: its outline clipped to the area, a fill from its label
   point and its label, by the flags (0x02 no fill, 0x04 no name, 0x08 the
   icon "catch.xbm", 0x10 no outline and no fill, 0x20 wide lines). The
   label point's pixel is stored in *label_point. */
DRAWSUBS_API void DrawOneCatch(unsigned unit, const one_catch_header8* record, const icon_inventory* icons,
                               const double* origin, const double* size, const mpj_projection8* projection,
                               const mpj_region8* region, unsigned flags, uint32_t fill_colour,
                               uint32_t line_colour, XYPoint8* label_point) DRAWSUBS_NOEXCEPT;
/* A frame round the area and every catchment of the file (a count above
   1024 draws none, an offset of 0 is skipped); DRAWSUBS_MSG_CATCH_FAR_AWAY is
   raised when the file's draw centre is more than 1000 km from the
   display's. */
DRAWSUBS_API void draw_catch(unsigned unit, const catch_file_header8* file, const unsigned char* heap,
                             const layer_dir* layers, const double* origin, const double* size,
                             const mpj_projection8* projection, const mpj_region8* region, unsigned flags,
                             uint32_t fill_colour, uint32_t line_colour) DRAWSUBS_NOEXCEPT;

/* Range rings ------------------------------------------------------------ */

/* The arc at range km about the site between two azimuths (radians
   clockwise from north), 100 chords, clipped to the area. */
DRAWSUBS_API void draw_single_rangering(const double* origin, const double* size,
                                        const mpj_projection8* projection, const mpj_region8* region,
                                        const latlon8* site, double range, double first, double last,
                                        uint32_t colour, unsigned unit) DRAWSUBS_NOEXCEPT;
/* The rings over the shown part of the map, every second or fifth solid,
   twelve spokes and (labels non-zero) distance labels on a box of the
   background colour. Spacing 0 chooses one; distance unit 1 is the
   nautical mile, others the km. */
DRAWSUBS_API void draw_rangerings(unsigned unit, const double* origin, const double* size,
                                  const mpj_projection8* projection, const mpj_region8* region,
                                  const latlon8* site, uint32_t colour, uint32_t label_background,
                                  unsigned short labels, unsigned spacing,
                                  unsigned distance_unit) DRAWSUBS_NOEXCEPT;

/* Section grids ------------------------------------------------------------ */

/* The frame of a range-height display: range axis under the area, height
   axes on both sides labelled above the earth at that side's range, and
   (lines non-zero) dotted grid lines, the heights falling with range. scale
   is km per pixel along x and y, centre the radar's pixel; mode 1 gives
   nautical miles and thousands of feet. */
DRAWSUBS_API void rhi_grid(unsigned unit, const double* origin, const double* size, const double* scale,
                           const double* centre, unsigned grid_colour, unsigned axis_colour,
                           unsigned short lines, unsigned label_height, unsigned mode) DRAWSUBS_NOEXCEPT;
/* The same frame with flat heights. */
DRAWSUBS_API void cross_grid(unsigned unit, const double* origin, const double* size, const double* scale,
                             const double* centre, unsigned grid_colour, unsigned axis_colour,
                             unsigned short lines, unsigned label_height, unsigned mode) DRAWSUBS_NOEXCEPT;
/* A frame of values from start over span, the ladder codes of GetGridStep
   for the horizontal (labelled in degrees) and the vertical axis. */
DRAWSUBS_API void beam_grid(unsigned unit, const double* origin, const double* size, const double* start,
                            const double* span, unsigned grid_colour, unsigned axis_colour,
                            unsigned short lines, unsigned label_height, unsigned mode,
                            const unsigned char* ladders) DRAWSUBS_NOEXCEPT;

/* Protected areas ---------------------------------------------------------- */

/* Outlines the regions of the mask (highlighted those of the highlight
   mask) placed about the earth point under the radar pixel. */
DRAWSUBS_API void draw_protected(unsigned unit, const protect_setup* setup, const double* origin,
                                 const double* size, const mpj_projection8* projection,
                                 const mpj_region8* region, const double* radar_pixel, uint32_t colour,
                                 uint32_t highlight_colour, uint32_t mask,
                                 uint32_t highlight_mask) DRAWSUBS_NOEXCEPT;

DRAWSUBS_END_DECLS

#endif /* DRAWSUBS_H */
