/* The map file library zaredir-zarn: overlay files (*.ovr) read into
   overlay records and heaps, the overlay inventory that gathers every
   overlay and icon bitmap of the ZARN_OVERLAY directory into one file of
   ZARN_TEMP, and the icon files (*.xbm) with their masks.

   The records are a file format shared by every display process: their
   sizes and offsets are fixed (checked below), multi-byte values are in the
   host's byte order. Positions are radians. Heaps handed out are released
   by the caller with free().

   Failures are message codes of facility 0x72 (texts registered by
   maps_lib_nls_init) or of the base library. Nothing here is thread-safe.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef ZAREDIR_H
#define ZAREDIR_H

#include <stdint.h>

#include "message_codes.h"
#include "radar_geometry.h"
#include "radmath_projections.h"
#include "zaredir_export.h"

ZAREDIR_BEGIN_DECLS

/* The facility of the library's messages (0x72, the letter 'r'). */
#define ZAREDIR_FACILITY 0x720000u

/* Binds the text domain "ostrane-wr-common-" to "$ZARN_ROOT/bin/nls/" when
   ZARN_ROOT is set and registers the translator of facility 0x72. Returns
   0, or -1 when the facility has a translator already. */
ZAREDIR_API int maps_lib_nls_init(void) ZAREDIR_NOEXCEPT;

/* Overlay records ------------------------------------------------------ */

#define OVERLAY_MAX_TEXTS     5000
#define OVERLAY_MAX_FILLS     4000
#define OVERLAY_MAX_POINTS    1000000
#define OVERLAY_MAX_UNDERLAYS 10
#define OVERLAY_LAYERS        32
#define OVERLAY_NO_LAYER      255 /* layer of a fill point read before any layer */
#define OVERLAY_ICONS         200
#define OVERLAY_ICON_STORAGE  20000
#define OVERLAY_FILES         20

/* Comment blocks, in section order. */
enum overlay_section {
    OVERLAY_SECTION_HEADER = 0,
    OVERLAY_SECTION_LAYER_COLORS = 1,
    OVERLAY_SECTION_TEXT = 2,
    OVERLAY_SECTION_FILL_POINTS = 3,
    OVERLAY_SECTION_POINTS = 4,
    OVERLAY_SECTION_UNDERLAY = 5,
    OVERLAY_SECTIONS = 6
};

typedef struct overlay_comment {
    int32_t bytes;  /* characters and the closing NUL; 0: none */
    int32_t offset; /* heap offset */
} overlay_comment;

/* One overlay file, 176 bytes. Offsets count from the start of its heap
   (in the inventory: of the joined heap). The heap holds, without gaps, the
   texts, fill points, line points, underlays and the six comment blocks,
   each block padded to a multiple of 8 bytes. */
typedef struct overlay_file_header8 {
    latlon8 fill_center;
    latlon8 draw_center;
    latlon8 reference; /* origin of AED coordinates */
    char name[12];     /* base name, blank-padded, no NUL */
    float fill_range;  /* km; 0: no limit */
    int32_t text_count;
    int32_t text_offset;
    int32_t fill_count;
    int32_t fill_offset;
    int32_t point_count;
    int32_t point_offset;
    int32_t underlay_count;
    int32_t underlay_offset;
    overlay_comment comments[OVERLAY_SECTIONS];
    int32_t aed; /* 1: AED kilometres; 0: degrees */
    int32_t reserved;
} overlay_file_header8;

/* overlay_text8 flags: placement code in bits 0-3 (1 LEFT, 2 CENTER,
   3 RIGHT, 4 TOP, 5 BOTTOM). */
#define OVERLAY_PLACEMENT  0x0Fu
#define OVERLAY_LABEL_ONLY 0x10u
#define OVERLAY_ICON       0x20u
#define OVERLAY_SCREEN     0x40u
#define OVERLAY_HIGHLIGHT  0x80u
/* The editing mark of texts, underlays and the flags of points. */
#define OVERLAY_SELECTED 0x04u
/* overlay_point8 flags. */
#define OVERLAY_PEN_UP 0x01u
#define OVERLAY_SMALL  0x08u

/* One text or icon, 128 bytes. With OVERLAY_SCREEN, lat and lon are
   fractions of the drawing area's height and width. */
typedef struct overlay_text8 {
    double lat;
    double lon;
    uint8_t reserved0[8];
    uint8_t mark;
    uint8_t layer;
    uint8_t reserved1[6];
    char line1[40]; /* NUL-terminated, at most 39 characters */
    char line2[40];
    float rotation;
    uint16_t size;
    uint8_t icon; /* index into the icon directory */
    uint8_t flags;
    uint8_t reserved2[8];
} overlay_text8;

/* One line point or fill point, 32 bytes. */
typedef struct overlay_point8 {
    double lat;
    double lon;
    uint8_t reserved0[8];
    uint8_t flags;
    uint8_t layer;
    uint8_t fill_color; /* fill points: 15, or 16 for "underlay3" */
    uint8_t reserved1[5];
} overlay_point8;

/* One background image and its projection, 136 bytes. */
typedef struct overlay_underlay8 {
    latlon8 center;
    mpj_projection8 projection;
    double x_scale; /* km per pixel across */
    double y_scale; /* km per pixel down */
    char file[24];  /* at most 23 characters */
    uint8_t layer;
    uint8_t mark;
    uint8_t reserved[6];
} overlay_underlay8;

/* Layers shared by the overlays of one inventory: 32 entries of 24 bytes;
   an empty name marks a free entry. */
typedef struct layer_entry {
    char name[20]; /* NUL-terminated, at most 19 characters */
    uint8_t color; /* 0 "overlay1", 1 "overlay2", 2 "overlay3" */
    uint8_t reserved[3];
} layer_entry;

typedef struct layer_dir {
    layer_entry entries[OVERLAY_LAYERS];
} layer_dir;

/* One icon bitmap, 48 bytes. */
typedef struct icon_def {
    char name[20]; /* the file's name with ".xbm", at most 19 characters */
    int32_t width;
    int32_t height;
    int32_t bytes_per_row; /* (width + 7) / 8 */
    int32_t x_hot;
    int32_t y_hot;
    int32_t bitmap_offset; /* in storage: height * bytes_per_row bytes */
    int32_t mask_offset;   /* in storage, or -1 */
} icon_def;

/* The icons: used entries form one run from entry 0. */
typedef struct icon_inventory {
    icon_def entries[OVERLAY_ICONS];
    uint8_t storage[OVERLAY_ICON_STORAGE];
    int32_t storage_used;
} icon_inventory;

/* The inventory's fixed part, 33912 bytes; in the file the joined heap
   follows. layers is directly followed by icons, as LoadOverlayFile and
   IconFiles expect. */
typedef struct overlay_inventory {
    overlay_file_header8 headers[OVERLAY_FILES];
    layer_dir layers;
    icon_inventory icons;
    int32_t reserved0;
    int32_t total_bytes; /* 33912 + heap_bytes, or 33920 without a heap */
    int32_t file_count;
    int32_t heap_bytes;
    int32_t reserved1;
} overlay_inventory;

/* The bytes of memory an image is built in, and the offset of the heap. */
#define OVERLAY_IMAGE_BYTES 33920
#define OVERLAY_HEAP_START  33912

/* Path buffers of the readers: directory, base name and suffix together
   must fit, or the name is refused. */
#define OVERLAY_PATH_BYTES 512
/* The base name without directory and suffix: at most 87 characters. */
#define OVERLAY_BASE_NAME_MAX 87
/* Buffers of GetOverlayInvPath. */
#define OVERLAY_INV_PATH_BYTES 368

/* Overlay files -------------------------------------------------------- */

/* Splits file (a base name, or a path) into path (OVERLAY_PATH_BYTES
   bytes): the file's directory, or the value of ZARN_OVERLAY (0x6b004a is
   raised when it is unset and the directory left empty), then the base name
   without suffix and then suffix (".ovr", ".cat"). name (16 bytes) receives
   the first 15 characters of the base name, NUL-padded. Returns name; NULL,
   with path and name empty, when the base name exceeds 87 characters or the
   whole path does not fit. */
ZAREDIR_API char* ProcessOverlayFilename(const char* file, char* path, char* name,
                                         const char* suffix) ZAREDIR_NOEXCEPT;

/* Reads one overlay file into header and a new heap (*heap, *heap_bytes),
   adding layers to layers and looking icons up in the icon_inventory that
   follows it. *line: the last line read (on a failure, the failing one).
   1 on success; on a failure its code, with header and heap holding what
   was read before (the heap is handed out all the same). 0x720008 when the
   file cannot be opened, 0x720002 for a syntax failure, 0x720017, 0x720007,
   0x720016, 0x720018 for the limits; ENAMETOOLONG when the name is
   refused. */
ZAREDIR_API message_code LoadOverlayFile(const char* file, layer_dir* layers, overlay_file_header8* header,
                                         void** heap, int32_t* heap_bytes, int32_t* line) ZAREDIR_NOEXCEPT;

/* The inventory ----------------------------------------------------------- */

/* Builds the inventory of ZARN_OVERLAY into image (OVERLAY_IMAGE_BYTES bytes,
   8-byte aligned) and *heap (free() it; NULL without overlays). Returns
   total_bytes, or, when it could not start (ZARN_OVERLAY unset, image not
   aligned), the result of raising the failure (total_bytes stays 0). */
ZAREDIR_API int32_t LoadOverlayInventory(overlay_inventory* image, void** heap, int verbose) ZAREDIR_NOEXCEPT;

/* Fills the cleared icon directory behind layers from the icon files of
   ZARN_OVERLAY and pairs the masks (name_m.xbm). Raises what fails. */
ZAREDIR_API void IconFiles(layer_dir* layers) ZAREDIR_NOEXCEPT;

/* Builds the inventory and writes it whole (a temporary file renamed into
   place, mode 0644) as the inventory file of name; hands out that file as
   a writable entry of the mapped-file registry (release it with imapclose).
   1; the code of a refused path; 0x6b001f when the build could not start
   (its failure was raised); the errno code with the path when writing or
   opening fails. */
ZAREDIR_API message_code LoadOverlayIntoFile(void** address, int32_t* size, int32_t* descriptor,
                                             const char* name, int verbose) ZAREDIR_NOEXCEPT;

/* Writes "$ZARN_TEMP" "OverlayInventory." name into path (368 bytes).
   1; 0x6b004a (not raised) when ZARN_TEMP is unset, EINVAL when name is
   empty or holds a character other than A-Z a-z 0-9 . _ -, ENAMETOOLONG
   when ZARN_TEMP exceeds 330 characters or the path the buffer; path is
   then empty. */
ZAREDIR_API message_code GetOverlayInvPath(char* path, const char* name) ZAREDIR_NOEXCEPT;

/* The read-only view of the inventory file of name, opened and checked on
   the first call of the process; every later call returns the same view
   whatever the name. NULL (also for every later call) when the path is
   refused, the file cannot be opened, or it fails the check of its layout
   (0x720002 with the path is raised). */
ZAREDIR_API const overlay_inventory* GetOverlayInvPtr(const char* name) ZAREDIR_NOEXCEPT;

ZAREDIR_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(overlay_file_header8) == 176, "overlay header");
static_assert(sizeof(overlay_text8) == 128 && sizeof(overlay_point8) == 32, "overlay entries");
static_assert(sizeof(overlay_underlay8) == 136 && sizeof(mpj_projection8) == 64, "underlay entry");
static_assert(sizeof(layer_dir) == 768 && sizeof(icon_def) == 48 && sizeof(icon_inventory) == 29604,
              "directories");
static_assert(sizeof(overlay_inventory) == OVERLAY_HEAP_START, "inventory");
#else
_Static_assert(sizeof(overlay_file_header8) == 176, "overlay header");
_Static_assert(sizeof(overlay_text8) == 128 && sizeof(overlay_point8) == 32, "overlay entries");
_Static_assert(sizeof(overlay_underlay8) == 136 && sizeof(mpj_projection8) == 64, "underlay entry");
_Static_assert(sizeof(layer_dir) == 768 && sizeof(icon_def) == 48 && sizeof(icon_inventory) == 29604,
               "directories");
_Static_assert(sizeof(overlay_inventory) == OVERLAY_HEAP_START, "inventory");
#endif

#endif /* ZAREDIR_H */
