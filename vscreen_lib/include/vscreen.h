/* The raster screen library libvscreen: in-memory screens of 32-bit pixels
   (class code in the top byte, colour under the channel masks of an X visual
   description), BDF fonts, and the point, line, shape, fill and text
   primitives that draw into them. The library makes no X call; it only shares
   Xlib's XVisualInfo layout with its callers.

   Screens are named by unit numbers 2 to 10 (at most nine at a time). Row 0
   is the bottom row of a picture: text puts a glyph's top row at its largest
   row number. Every function that takes a unit first checks it and, for a
   unit that names no screen, raises VSCREEN_MSG_NO_UNIT and does nothing
   further; functions with a result then give 0 or NULL.

   Nothing here is thread-safe: the screen and font tables are process-wide.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef VSCREEN_H
#define VSCREEN_H

#include <X11/Xutil.h>
#include <stdint.h>

#include "message_codes.h"
#include "vscreen_export.h"

VSCREEN_BEGIN_DECLS

/* The facility of the library's messages (0x69, the letter 'i'): the codes
   VSCREEN_MSG_BAD_SIZE to VSCREEN_MSG_BAD_LIMITS that the comments below
   name. */
#define VSCREEN_FACILITY 0x690000u

/* Screen table --------------------------------------------------------- */

#define VSCREEN_UNITS    10   /* slots of vsi_c; unit n is slot n - 1 */
#define VSCREEN_MAX_SIZE 5000 /* largest width and height */
#define VSCREEN_FONTS    10   /* slots of Fonts_c */
#define VSCREEN_SOLID    0xFFFu

/* One screen. A slot is in use exactly while pixels is not NULL. */
typedef struct vscreen_info {
    uint32_t width;       /* pixels per row, 1 to 5000 */
    uint32_t height;      /* rows, 1 to 5000 */
    uint32_t* pixels;     /* pixel (x, y) is element y * width + x */
    uint32_t byte_size;   /* width * height * 4 */
    int32_t owned_blocks; /* non-zero: the library allocated pixels and frees them */
    uint32_t foreground;  /* pixel that the drawing functions write */
    uint32_t font;        /* font slot 0 to 9 of the text functions */
    uint32_t dashes;      /* dash pattern, low 12 bits, bit set = pixel drawn */
    int32_t line_width;   /* wide-line width in 1/1000 pixel */
    XVisualInfo visual;   /* depth and channel masks of the colour layout */
    int32_t red_shift;    /* channel shifts from visual: positive = left when */
    int32_t green_shift;  /* building a pixel from an 8-bit channel value */
    int32_t blue_shift;
} vscreen_info;

/* The process's screens, cleared by the first vscreen_create_image. */
VSCREEN_API extern vscreen_info vsi_c[VSCREEN_UNITS];

/* Fonts ------------------------------------------------------------------ */

/* A font's description: thirteen 32-bit words. Note the order of the
   offsets: y before x. */
typedef struct vscreen_font_info {
    int32_t box_width;    /* FONTBOUNDINGBOX width; 0 = slot empty */
    int32_t box_height;   /* FONTBOUNDINGBOX height: the line spacing */
    int32_t box_y_offset; /* bottom of the box relative to the baseline */
    int32_t box_x_offset;
    int32_t point_size;   /* POINT_SIZE property; 0 when absent */
    int32_t row_bytes;    /* (box_width + 7) / 8 */
    int32_t glyph_bytes;  /* box_height * row_bytes */
    int32_t digit_height; /* non-zero rows of glyph '0', else box_height + box_y_offset */
    int32_t heap_size;    /* 256 * glyph_bytes */
    int32_t reserved[4];  /* always 0 */
} vscreen_font_info;

/* One glyph. Rows run from the top down, each row_bytes bytes stored as a
   little-endian integer whose bit 8 * row_bytes - 1 is the leftmost pixel. */
typedef struct vscreen_glyph {
    int32_t width;  /* 0 to 32 */
    int32_t height; /* rows of the bitmap */
    int32_t x_offset;
    int32_t y_offset;
    int32_t advance;       /* 0 to 64; 0: not drawn, takes no room */
    int32_t row_bytes;     /* (width + 7) / 8 */
    unsigned char* bitmap; /* first row in the font's heap; NULL: encoding not defined */
} vscreen_glyph;

typedef struct vscreen_font {
    vscreen_font_info info;
    vscreen_glyph glyphs[256]; /* by encoding */
} vscreen_font;

/* The fonts font0.bdf to font9.bdf of ZARN_INIT, read once per process by
   the first vscreen_create_image. Read-only for callers. */
VSCREEN_API extern vscreen_font Fonts_c[VSCREEN_FONTS];

/* Filled by vscreen_get_fontlist. */
typedef struct vscreen_font_list {
    int32_t count;
    vscreen_font_info fonts[VSCREEN_FONTS];
} vscreen_font_list;

/* Creation and units ------------------------------------------------------- */

/* Creates a screen of width x height pixels and stores its unit (2 to 10,
   the lowest free one) in *unit; *unit is 0 unless a slot was taken.
   flag 0: the library allocates a zeroed buffer and frees it on destruction.
   flag 1: buffer (width * height pixels, kept by the caller, used as it is)
   becomes the screen's pixels; a NULL buffer returns 1 and a unit that
   names no screen (every function then raises VSCREEN_MSG_NO_UNIT for it).
   The first call of a process clears the tables and loads the fonts of
   ZARN_INIT; when ZARN_INIT is unset it returns
   USER_LIB_MSG_VARIABLE_NOT_DEFINED (later calls succeed, without fonts).
   Returns 1; VSCREEN_MSG_BAD_SIZE when width or height is outside 1 to 5000;
   VSCREEN_MSG_TOO_MANY when nine screens exist; VSCREEN_MSG_BAD_FLAG for a
   flag above 1; the allocator's code when the buffer cannot be had (*unit
   then names a free slot). Nothing is raised. */
VSCREEN_API message_code vscreen_create_image(uint32_t flag, uint32_t* buffer, int width, int height,
                                              int* unit) VSCREEN_NOEXCEPT;

/* Frees the slot (and an owned buffer; a lent one stays the caller's).
   Returns 1, also for an invalid unit, or the failing qor_free code. */
VSCREEN_API message_code vscreen_destroy_image(int unit) VSCREEN_NOEXCEPT;

/* 1 when the unit names a screen; else 0 after raising
   VSCREEN_MSG_NO_UNIT. */
VSCREEN_API int16_t lvscreen_valid_unit(int unit) VSCREEN_NOEXCEPT;

/* The unit's record in vsi_c; NULL after raising VSCREEN_MSG_NO_UNIT. */
VSCREEN_API vscreen_info* vscreen_valid_unit(int unit) VSCREEN_NOEXCEPT;

/* Address of pixel (x, y). Outside the window raises VSCREEN_MSG_OUTSIDE and
   gives the address of pixel (0, 0). NULL for an invalid unit. */
VSCREEN_API uint32_t* VscreenGetDataPointer(int unit, int x, int y) VSCREEN_NOEXCEPT;

/* Address of pixel (x, y); NULL outside the window (nothing raised) or for
   an invalid unit. */
VSCREEN_API uint32_t* vscreen_get_pointer(int unit, int x, int y) VSCREEN_NOEXCEPT;

/* Stores width and height; both untouched for an invalid unit. */
VSCREEN_API void vscreen_get_size(int unit, int* width, int* height) VSCREEN_NOEXCEPT;

/* Visual description and colours ------------------------------------------ */

/* A new screen has depth 24, TrueColor, masks 0xFF0000, 0xFF00, 0xFF and 8
   bits per RGB: pixels read 0xCCRRGGBB (C the class code). */
VSCREEN_API void VscreenGetVisualInfo(int unit, XVisualInfo* out) VSCREEN_NOEXCEPT;
VSCREEN_API void VscreenSetVisualInfo(int unit, const XVisualInfo* visual) VSCREEN_NOEXCEPT;
/* Gives dst the visual of src and recomputes dst's shifts. */
VSCREEN_API void VscreenCopyVisualInfo(int dst, int src) VSCREEN_NOEXCEPT;

/* Shift of each mask within the visual's low depth bits: position of its
   highest bit there minus 7, or depth - 8 when it has none there.
   Depth 24 with 0xFF0000/0xFF00/0xFF gives 16, 8, 0; depth 16 with
   0xF800/0x07E0/0x001F gives 8, 3, -3. */
VSCREEN_API void VscreenPrivateComputePixelShifts(const XVisualInfo* visual, int* red, int* green,
                                                  int* blue) VSCREEN_NOEXCEPT;

/* rgb points to red, green, blue bytes. The pixel's top byte is the class
   code (its low 8 bits). 0 for an invalid unit. */
VSCREEN_API uint32_t VscreenPixelFromColor(int unit, const unsigned char* rgb,
                                           uint32_t class_code) VSCREEN_NOEXCEPT;

/* Stores red, green, blue and the class code in out[0..3] and returns the
   class code; 0 and nothing stored for an invalid unit. */
VSCREEN_API uint32_t VscreenColorFromPixel(int unit, unsigned char* out, uint32_t pixel) VSCREEN_NOEXCEPT;

/* The same conversion for a visual given by the caller. */
VSCREEN_API uint32_t VscreenPixelFromColorInfo(const unsigned char* rgb, uint32_t class_code,
                                               const XVisualInfo* visual) VSCREEN_NOEXCEPT;
/* count colours of 4 bytes (red, green, blue, ignored), one class code. */
VSCREEN_API void VscreenPixelsFromColorInfo(uint32_t* pixels, const unsigned char* colours,
                                            uint32_t class_code, const XVisualInfo* visual,
                                            int count) VSCREEN_NOEXCEPT;

/* out[0..2] = in[0..2] * 180 / 256, out[3] = 0. */
VSCREEN_API void VscreenDarkenColor(unsigned char* out, const unsigned char* in) VSCREEN_NOEXCEPT;
/* Each channel * 180 / 256 under its mask; the class byte is kept. */
VSCREEN_API uint32_t VscreenPrivateDarkenPixel(uint32_t pixel, const XVisualInfo* visual) VSCREEN_NOEXCEPT;

/* Whole-screen fills, in memory order -------------------------------------- */

/* pixel i = palette[indexes[i]] with class code 251; palette: 256 entries of
   red, green, blue, ignored. */
VSCREEN_API void VscreenFillImageWithPseudoColor8(int unit, const unsigned char* indexes,
                                                  const unsigned char* palette) VSCREEN_NOEXCEPT;
/* pixel i = data[i] (width * height values), class code 0. */
VSCREEN_API void VscreenFillImageWithData8(int unit, const unsigned char* data) VSCREEN_NOEXCEPT;
VSCREEN_API void VscreenFillImageWithData16(int unit, const uint16_t* data) VSCREEN_NOEXCEPT;

/* Nearest-neighbour resampling of a src_w x src_h source to dst_w x dst_h
   pixels from pixel (0, 0), row by row; a destination larger than the
   screen is cut to it. Nothing for a size of 0 or less;
   VSCREEN_MSG_BAD_REPEAT raised and nothing written when dst_w or dst_h
   exceeds 5000. 10 source columns into 4 sample columns 1, 3, 6, 8. */
VSCREEN_API void VscreenFillImageWithDataRatio8(int unit, const unsigned char* data, int src_w, int src_h,
                                                int dst_w, int dst_h) VSCREEN_NOEXCEPT;
VSCREEN_API void VscreenFillImageWithDataRatio16(int unit, const uint16_t* data, int src_w, int src_h,
                                                 int dst_w, int dst_h) VSCREEN_NOEXCEPT;

/* Extraction: new blocks of the standard allocator (release with free), in
   memory order; NULL for an invalid unit, or after raising the errno code
   with the function's name as modifier when memory runs out. */

/* width * height * 3 bytes: red, green, blue. */
VSCREEN_API unsigned char* VscreenExtractPic24Image(int unit) VSCREEN_NOEXCEPT;
/* width * height * 4 bytes: red, green, blue, 255. With the low byte of
   replace non-zero, pixels of class 14 to 19 become colour's four bytes,
   lowest byte first. */
VSCREEN_API unsigned char* VscreenExtractPic32Image(int unit, int replace, uint32_t colour) VSCREEN_NOEXCEPT;
/* width * height bytes: the class codes. */
VSCREEN_API unsigned char* VscreenExtractAux8Image(int unit) VSCREEN_NOEXCEPT;

/* Binds the text domain "ostrane-wr-common-" to "$ZARN_ROOT/bin/nls/" when
   ZARN_ROOT is set and registers the translator of facility 0x69. Returns
   0, or -1 when the facility has a translator already. */
VSCREEN_API int vscreen_lib_nls_init(void) VSCREEN_NOEXCEPT;

/* Drawing state ------------------------------------------------------------ */

VSCREEN_API void VscreenSetForeground(int unit, uint32_t pixel) VSCREEN_NOEXCEPT;
VSCREEN_API uint32_t VscreenGetForeground(int unit) VSCREEN_NOEXCEPT;
/* Dash pattern: a 12-bit ring, 4095 solid, 2730 every second pixel. */
VSCREEN_API void vscreen_set_dashes(int unit, uint32_t pattern) VSCREEN_NOEXCEPT;
/* Width of wide lines in 1/1000 pixel. */
VSCREEN_API void vscreen_set_line_width(int unit, int32_t width) VSCREEN_NOEXCEPT;

/* Points, lines and shapes ------------------------------------------------- */

/* Sets one pixel to the foreground. A column outside the window is taken
   as column 0 and a row outside it as row 0: the point is always written. */
VSCREEN_API void vscreen_draw_point(int unit, int x, int y) VSCREEN_NOEXCEPT;

/* Dashed one-pixel line from (x0, y0) to (x1, y1), both ends included.
   Drawn only when all four coordinates lie in the window (no clipping).
   Advances the screen's dash pattern so that a polyline's dashes run on. */
VSCREEN_API void vscreen_draw_line(int unit, int x0, int y0, int x1, int y1) VSCREEN_NOEXCEPT;

/* Outline of w + 1 columns and h + 1 rows from (x, y): four dashed lines;
   a side with an end outside the window is left out. */
VSCREEN_API void vscreen_draw_rectangle(int unit, int x, int y, int w, int h) VSCREEN_NOEXCEPT;

/* Band of the line width centred on the segment, cut square at its ends.
   Nothing below width 1000, for coinciding ends or an end outside the
   window; band pixels outside the window are skipped. No dashes. */
VSCREEN_API void vscreen_draw_wide_line(int unit, int x0, int y0, int x1, int y1) VSCREEN_NOEXCEPT;

/* Closed polygon of dashed lines approximating the circle: 8 sides up to
   radius 4, 60 sides at radius 100. */
VSCREEN_API void vscreen_draw_circle(int unit, int x, int y, double radius) VSCREEN_NOEXCEPT;

/* Bresenham stepping on pixel addresses, exported for callers that step
   lines themselves. first: the first pixel; row_step: +width or -width
   pixels. line_long_x steps |dx| + 1 columns (left for dx < 0) with |dy|
   the minor distance; line_long_y steps |dy| + 1 rows with dx the signed
   minor distance. A pixel is written when bit 0 of *dashes is set; the
   pattern rotates after every pixel but the last. The new pattern is
   stored in *dashes and returned. The caller keeps the line in its buffer. */
VSCREEN_API uint32_t line_long_x(uint32_t* first, int row_step, int dx, int ady, uint32_t pixel,
                                 uint32_t* dashes) VSCREEN_NOEXCEPT;
VSCREEN_API uint32_t line_long_y(uint32_t* first, int row_step, int ady, int dx, uint32_t pixel,
                                 uint32_t* dashes) VSCREEN_NOEXCEPT;

/* Window fills ----------------------------------------------------------- */

/* Every pixel 0. */
VSCREEN_API void vscreen_clear_window(int unit) VSCREEN_NOEXCEPT;
/* The part of the rectangle inside the window takes the foreground;
   nothing for w or h of 0 or less. */
VSCREEN_API void vscreen_fill_rectangle(int unit, int x, int y, int w, int h) VSCREEN_NOEXCEPT;
VSCREEN_API void vscreen_fill_window(int unit) VSCREEN_NOEXCEPT;
/* Exchanges the rows top to bottom (for pictures read top row first). When
   the row buffer cannot be had its code is raised and nothing changes. */
VSCREEN_API void vscreen_flip_window(int unit) VSCREEN_NOEXCEPT;

/* Text ------------------------------------------------------------------- */

/* length bytes of text (no terminator needed) in the screen's font, pen at
   column x on baseline y. A newline returns the pen to x and moves the
   baseline down (y decreases) by the font's box height. Glyph pixels are
   written as by vscreen_draw_point, so parts outside the window land on
   column 0 or row 0. Nothing for an empty font slot or length below 1. */
VSCREEN_API void vscreen_draw_string(int unit, int x, int y, const char* text, int length) VSCREEN_NOEXCEPT;
VSCREEN_API void VscreenDrawString(int unit, int x, int y, const char* text) VSCREEN_NOEXCEPT;

/* Text turned by 90 degrees counter-clockwise: it runs toward larger rows,
   the glyphs' tops facing smaller columns; a newline is a glyph like any. */
VSCREEN_API void vscreen_draw_string_vert(int unit, int x, int y, const char* text,
                                          int length) VSCREEN_NOEXCEPT;
VSCREEN_API void VscreenDrawStringVert(int unit, int x, int y, const char* text) VSCREEN_NOEXCEPT;

/* Selects font slot 0 to 9; a slot above 9 or without a font raises
   VSCREEN_MSG_NO_FONT and keeps the current one. */
VSCREEN_API void vscreen_set_font(int unit, int slot) VSCREEN_NOEXCEPT;
/* Selects and returns the loaded slot whose digit height is nearest to
   height (the lowest slot on a tie); slot 0 when none is nearer than 10000. */
VSCREEN_API int vscreen_set_font_by_height(int unit, int height) VSCREEN_NOEXCEPT;
VSCREEN_API int vscreen_get_font(int unit) VSCREEN_NOEXCEPT;
/* Copies the current font's description (zeros for an empty slot). */
VSCREEN_API void vscreen_get_fontinfo(int unit, vscreen_font_info* out) VSCREEN_NOEXCEPT;
/* Clears *out (also for an invalid unit), then lists the fonts of slots
   0, 1, 2, ... up to the first empty slot. */
VSCREEN_API void vscreen_get_fontlist(int unit, vscreen_font_list* out) VSCREEN_NOEXCEPT;
/* Sum of the current font's advances over the text; 0 without a font. */
VSCREEN_API int vscreen_text_width(int unit, const char* text) VSCREEN_NOEXCEPT;

/* Region fill, recolouring and drop shadows -------------------------------- */

/* Capacity of the process's fill stack. */
#define VSCREEN_FILL_STACK_ENTRIES 20000

/* One entry of the fill stack: a pixel index (y * width + x), the
   direction its walker resumes in and the pixel's column. The index has a
   word of its own so that a fill reaches every pixel of the largest
   screen. */
typedef struct vscreen_fill_entry {
    uint32_t index;
    uint16_t direction; /* 3 up, 1 right, 2 down, 0 left */
    uint16_t column;
} vscreen_fill_entry;

#define VSCREEN_FILL_ACROSS     1u /* fill the 4-connected area of one class */
#define VSCREEN_FILL_START_TEST 4u /* paint nothing unless the seed's neighbours are open */

/* Flood fill from (x, y) with the foreground. Flags without bit 0: up to
   pixels of the class code (low 8 bits of class_code) or of the fill value;
   with bit 0: across the pixels of that class (nothing when the
   foreground's own class is that class). With bit 2 the fill starts only
   when the four buffer neighbours of the seed (up, down, next and previous
   in memory) are open. A seed outside the window raises VSCREEN_MSG_OUTSIDE
   and fills nothing. When the stack had to be halved the fill still ends,
   some open pixels stay unpainted and VSCREEN_MSG_FILL_PANICS reports the
   number of halvings. */
VSCREEN_API void vscreen_fill_region(int unit, int x, int y, uint32_t class_code,
                                     uint32_t flags) VSCREEN_NOEXCEPT;

/* The fill itself over a bare buffer of width x height pixels, with
   stack_bytes / sizeof(vscreen_fill_entry) entries of stack. class_top is
   the class code in the top byte; start indexes the seed. Stores the number
   of halvings in *panics and returns it. */
VSCREEN_API uint32_t fill_region_kernel(uint32_t* pixels, int width, int height, vscreen_fill_entry* stack,
                                        uint32_t stack_bytes, uint32_t fill, uint32_t class_top,
                                        uint32_t start, uint32_t* panics, uint32_t flags) VSCREEN_NOEXCEPT;

/* Every pixel of the class takes tile[(y % 24) * 24 + x % 24] (576 pixels,
   class code included). */
VSCREEN_API void vscreen_color_region(int unit, uint32_t class_code, const uint32_t* tile) VSCREEN_NOEXCEPT;
/* Every pixel of the class takes value. */
VSCREEN_API void vscreen_replace_color(int unit, uint32_t class_code, uint32_t value) VSCREEN_NOEXCEPT;

/* Shadows of up to 3 pixels (size above 3 counts as 3) to the lower right
   of the solid shapes inside the rectangle of w x h pixels at (x, y): ground
   pixels (ground_class) near them take shadow. Pixels of other_class and
   pixels already equal to shadow neither cast nor take shadow. Nothing
   unless the rectangle lies in the window and size + 4 < w and
   size + 4 < h. */
VSCREEN_API void vscreen_drop_shadows(int unit, int x, int y, int w, int h, uint32_t ground_class,
                                      uint32_t shadow, uint32_t other_class, int size) VSCREEN_NOEXCEPT;
/* The shadows over a bare buffer; (x0, y0) and (x1, y1) are the inclusive
   corners, the class codes in the top byte. The caller keeps the rectangle
   in the buffer and wider and higher than size + 4. */
VSCREEN_API void drop_shadow_kernel(uint32_t* pixels, int width, int x0, int y0, int x1, int y1,
                                    uint32_t ground_top, uint32_t shadow, uint32_t other_top,
                                    int size) VSCREEN_NOEXCEPT;

/* Area copies, merges and zoom -------------------------------------------- */

/* Every operation clips its rectangle to both screens: pixels that would
   come from or land outside a screen are left out. Nothing for an invalid
   unit or a width or height of 0 or less. */

/* Copies w x h pixels from (sx, sy) of src to (dx, dy) of dst. Within one
   screen the copy is exact however the rectangles overlap. */
VSCREEN_API void VscreenCopyArea(int src, int dst, int sx, int sy, int w, int h, int dx,
                                 int dy) VSCREEN_NOEXCEPT;

/* The merges lay src from its pixel (0, 0) over dst at (dx, dy). A
   destination pixel of class 0 to 11 never changes; a source pixel of class
   254 is transparent. */

/* Blends each colour field: (q * dst + p * src) / 100 under dst's masks,
   p = percent (100 above 100), q = 100 - p; dst keeps its class code. */
VSCREEN_API void VscreenCopyAreaMerge1(int src, int dst, int w, int h, int dx, int dy,
                                       uint32_t percent) VSCREEN_NOEXCEPT;
/* Source class 255 darkens dst (x 180 / 256); any other replaces it whole. */
VSCREEN_API void VscreenCopyAreaMerge3(int src, int dst, int w, int h, int dx, int dy) VSCREEN_NOEXCEPT;
/* Source classes 254 and 255 are transparent; any other replaces dst whole. */
VSCREEN_API void VscreenCopyAreaMerge3NoDark(int src, int dst, int w, int h, int dx, int dy) VSCREEN_NOEXCEPT;

/* Zoom by whole factors 1 to 100 (else VSCREEN_MSG_BAD_REPEAT, nothing
   changed); the width is cut to 5000 / x_factor. */
VSCREEN_API void vscreen_copy_area_rep(int src, int dst, int sx, int sy, int w, int h, int dx, int dy,
                                       int x_factor, int y_factor) VSCREEN_NOEXCEPT;
/* Nearest-neighbour resampling of sw x sh pixels at (sx, sy) to dw x dh
   pixels at (dx, dy): destination column i samples
   ((i + 1) * sw - sw / 2) / dw. dw or dh above 5000 raises
   VSCREEN_MSG_BAD_REPEAT. */
VSCREEN_API void vscreen_copy_area_ratio(int src, int dst, int sx, int sy, int sw, int sh, int dx, int dy,
                                         int dw, int dh) VSCREEN_NOEXCEPT;

/* Writes each of count pixels n + 1 times; out holds count * (n + 1). */
VSCREEN_API void vscreen_expand_pixels(const uint32_t* in, int count, int n, uint32_t* out) VSCREEN_NOEXCEPT;

/* Zooms the part of a src_w x src_h image from (ox, oy) by factor (1 to 5;
   above 5 counts as 5, below 1 as 1) into a dst_w x dst_h image from its
   first pixel, as far as both allow. Pixels are 2 bytes for 16 bits per
   pixel, 4 for 32 and 1 otherwise. Nothing for an origin outside the
   source or a size below 1. */
VSCREEN_API void vscreen_expand_image(const void* src, int src_w, int src_h, void* dst, int dst_w, int dst_h,
                                      int ox, int oy, int factor, int bits_per_pixel) VSCREEN_NOEXCEPT;

/* Colour table compression --------------------------------------------------- */

/* Reduces a table of 4-byte colours (red, green, blue, carried) and the
   16-bit indexes into it so that the indexes use entry numbers below limit
   (1 to 1024). The first entries keep their place and colour. Stages, the
   first that suffices: nothing when the highest entry in use is below
   limit (the result is that entry); renumber the entries in use densely;
   merge entries of equal colour; quantise on a red-green-blue grid.
   Returns the entries in use afterwards (0 for an empty table). An index of
   1024 or more counts as index 0. Bad limits and firsts raise
   VSCREEN_MSG_BAD_LIMITS and are repaired; "Insufficient colormap" and
   "Colormap overflow" go to standard error. */
VSCREEN_API int32_t VscreenCompressColors2(uint16_t* indexes, int32_t count, unsigned char* table,
                                           int32_t length, int32_t first, int32_t limit) VSCREEN_NOEXCEPT;

VSCREEN_END_DECLS

#endif /* VSCREEN_H */
