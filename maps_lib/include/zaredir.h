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
   bytes): the file's directory, or the value of ZARN_OVERLAY
   (USER_LIB_MSG_VARIABLE_NOT_DEFINED is raised when it is unset and the
   directory left empty), then the base name without suffix and then suffix
   (".ovr", ".cat"). name (16 bytes) receives the first 15 characters of the
   base name, NUL-padded. Returns name; NULL, with path and name empty, when
   the base name exceeds 87 characters or the whole path does not fit. */
ZAREDIR_API char* ProcessOverlayFilename(const char* file, char* path, char* name,
                                         const char* suffix) ZAREDIR_NOEXCEPT;

/* Reads one overlay file into header and a new heap (*heap, *heap_bytes),
   adding layers to layers and looking icons up in the icon_inventory that
   follows it. *line: the last line read (on a failure, the failing one).
   1 on success; on a failure its code, with header and heap holding what
   was read before (the heap is handed out all the same).
   MAPS_MSG_FILE_NOT_FOUND when the file cannot be opened,
   MAPS_MSG_READ_PROBLEM for a syntax failure, MAPS_MSG_TOO_MANY_TEXTS,
   MAPS_MSG_TOO_MANY_FILLS, MAPS_MSG_TOO_MANY_POINTS, MAPS_MSG_TOO_MANY_GIFS
   for the limits; ENAMETOOLONG when the name is refused. */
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
   1; the code of a refused path; USER_LIB_MSG_DETAILS_SIGNALLED when the
   build could not start (its failure was raised); the errno code with the
   path when writing or opening fails. */
ZAREDIR_API message_code LoadOverlayIntoFile(void** address, int32_t* size, int32_t* descriptor,
                                             const char* name, int verbose) ZAREDIR_NOEXCEPT;

/* Writes "$ZARN_TEMP" "OverlayInventory." name into path (368 bytes).
   1; USER_LIB_MSG_VARIABLE_NOT_DEFINED (not raised) when ZARN_TEMP is unset,
   EINVAL when name holds a '/' or "..", ENAMETOOLONG when ZARN_TEMP exceeds
   330 characters or the path the buffer; path is then empty. */
ZAREDIR_API message_code GetOverlayInvPath(char* path, const char* name) ZAREDIR_NOEXCEPT;

/* The read-only view of the inventory file of name, opened and checked on
   the first call of the process; every later call returns the same view
   whatever the name. NULL (also for every later call) when the path is
   refused, the file cannot be opened, or it fails the check of its layout
   (MAPS_MSG_READ_PROBLEM with the path is raised). */
ZAREDIR_API const overlay_inventory* GetOverlayInvPtr(const char* name) ZAREDIR_NOEXCEPT;

/* Editing and saving ------------------------------------------------------ */

/* The editing functions work on one overlay's own heap as LoadOverlayFile
   hands it out (texts at offset 0, then fill points, line points,
   underlays and the comment blocks, without gaps) and keep the header's
   counts and offsets in step; *heap and *heap_bytes are resized with
   realloc. A header whose arrays do not lie in that order within the heap
   is refused with EINVAL. */

/* Appends each given entry (any may be NULL) behind the last of its kind.
   1, or the errno code with the modifier "AddToOverlay". */
ZAREDIR_API message_code AddToOverlay(overlay_file_header8* header, void** heap, int32_t* heap_bytes,
                                      const overlay_text8* text, const overlay_point8* fill_point,
                                      const overlay_underlay8* underlay) ZAREDIR_NOEXCEPT;

/* Removes each given entry, addressed inside the heap as it is at the call
   (any may be NULL; an address that is no entry of its array is EINVAL and
   nothing is removed). 1, or the errno code with the modifier
   "DeleteFromOverlay". */
ZAREDIR_API message_code DeleteFromOverlay(overlay_file_header8* header, void** heap, int32_t* heap_bytes,
                                           const overlay_text8* text, const overlay_point8* fill_point,
                                           const overlay_underlay8* underlay) ZAREDIR_NOEXCEPT;

/* Removes every text, fill point, line point and underlay that carries
   OVERLAY_SELECTED and packs the heap. 1, or the errno code with the
   modifier "PackOverlayHeap". */
ZAREDIR_API message_code DeleteSelectedFromOverlay(overlay_file_header8* header, void** heap,
                                                   int32_t* heap_bytes) ZAREDIR_NOEXCEPT;

/* Writes the overlay as keyword text to path, whole (a temporary file
   renamed into place); layers is followed by its icon directory. Names
   holding blanks are written quoted. 1; EINVAL (nothing written) when an
   entry names a layer or icon outside the directories; otherwise the errno
   code with path as modifier. */
ZAREDIR_API message_code SaveOverlay(const char* path, const layer_dir* layers,
                                     const overlay_file_header8* header, const void* heap) ZAREDIR_NOEXCEPT;

/* Catchments --------------------------------------------------------------- */

#define CATCH_MAX         1024 /* catchment numbers 0 to 1023 in a file */
#define CATCH_FILES       20
#define CATCH_FIXED       83056 /* fixed part of the inventory; the heap follows */
#define CATCH_IMAGE_BYTES 83064

/* One catchment file, 4152 bytes. catch_offset[i] (i < catch_count) is 1 +
   the heap offset of a one_catch_header8, in ascending number. */
typedef struct catch_file_header8 {
    char name[16]; /* file name without directory and ".cat", NUL-padded */
    latlon8 draw_center;
    uint8_t reserved0[8];
    int32_t catch_count;
    int32_t reserved1;
    int32_t catch_offset[CATCH_MAX];
} catch_file_header8;

/* One catchment, 64 bytes followed by point_count overlay_point8. */
typedef struct one_catch_header8 {
    char name[16]; /* at most 15 characters, NUL-padded */
    uint32_t number;
    int32_t point_count;
    overlay_point8 label;
    uint16_t warning; /* stored value of the rain accumulation (data type 37) */
    int16_t size;     /* label text height */
    int32_t reserved;
} one_catch_header8;

/* All catchment files; in the file the joined heap follows at 83056. */
typedef struct catch_inventory {
    catch_file_header8 files[CATCH_FILES];
    int32_t total_size; /* 83056 + heap_size, or 83064 without a heap */
    int32_t file_count;
    int32_t heap_size;
    int32_t reserved;
} catch_inventory;

/* Reads one catchment file (a name in ZARN_OVERLAY, or a path; ".cat"
   added) into header and, on success only, a new heap. 1;
   MAPS_MSG_READ_PROBLEM for a syntax failure or a START number outside 0 to
   1023, MAPS_MSG_CATCHMENT_EMPTY when no catchment is stored,
   MAPS_MSG_FILE_NOT_FOUND when it cannot be opened, MAPS_MSG_TOO_MANY_POINTS
   beyond file size / 10 points; ENAMETOOLONG when the name is refused. Raises
   MAPS_MSG_DUPLICATE_CATCHMENT for a duplicate and MAPS_MSG_NO_LABEL_POINT
   for a missing label. */
ZAREDIR_API message_code LoadCatchFile(const char* path, catch_file_header8* header, void** heap_out,
                                       int32_t* heap_size_out, int32_t* line_count_out) ZAREDIR_NOEXCEPT;

/* Reads every catchment file of ZARN_OVERLAY (at most 20) into inventory
   (CATCH_IMAGE_BYTES bytes) and *heap_out. Returns total_size, or the
   result of raising the early failure. */
ZAREDIR_API int32_t LoadCatchInventory(catch_inventory* inventory, void** heap_out,
                                       int verbose) ZAREDIR_NOEXCEPT;

/* Writes "$ZARN_TEMP" "CatchInventory.dat" into path_out (349 bytes). 1;
   USER_LIB_MSG_VARIABLE_NOT_DEFINED (not raised) when ZARN_TEMP is unset,
   ENAMETOOLONG when it exceeds 330 characters; path_out is then empty. */
ZAREDIR_API message_code GetCatchInvPath(char* path_out) ZAREDIR_NOEXCEPT;

/* The read-only view of the catchment inventory file, opened and checked
   on the first call of the process; NULL (then and afterwards) when it
   cannot be opened or fails the check of its layout. */
ZAREDIR_API const catch_inventory* GetCatchInvPtr(void) ZAREDIR_NOEXCEPT;

/* Terrain heights ------------------------------------------------------- */

/* One site's polar grid of heights; blocks are chained through
   next_offset (0 in the last) from the start of the table. */
typedef struct surface_height_block {
    char site[20];
    int32_t next_offset;
    int32_t azimuth_count; /* 1 to 1024 */
    int32_t bin_count;     /* 2 to 2048 */
    float range_resolution;
    int16_t heights[]; /* row r, bin b: heights[r * bin_count + b] */
} surface_height_block;

/* Reads "$ZARN_CONFIG" "surface_height.conf" into a new table (free() it).
   1; USER_LIB_MSG_DETAILS_SIGNALLED after raising
   USER_LIB_MSG_VARIABLE_NOT_DEFINED when ZARN_CONFIG is unset;
   MAPS_MSG_FILE_NOT_FOUND; MAPS_MSG_HEIGHT_EMPTY for no AZ line;
   MAPS_MSG_HEIGHT_NO_AZ_RES to MAPS_MSG_HEIGHT_SYNTAX with "Line=<n>". */
ZAREDIR_API message_code LoadTerrainFile(surface_height_block** table_out) ZAREDIR_NOEXCEPT;

ZAREDIR_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(overlay_file_header8) == 176, "overlay header");
static_assert(sizeof(overlay_text8) == 128 && sizeof(overlay_point8) == 32, "overlay entries");
static_assert(sizeof(overlay_underlay8) == 136 && sizeof(mpj_projection8) == 64, "underlay entry");
static_assert(sizeof(layer_dir) == 768 && sizeof(icon_def) == 48 && sizeof(icon_inventory) == 29604,
              "directories");
static_assert(sizeof(overlay_inventory) == OVERLAY_HEAP_START, "inventory");
static_assert(sizeof(catch_file_header8) == 4152 && sizeof(one_catch_header8) == 64, "catchment records");
static_assert(sizeof(catch_inventory) == CATCH_FIXED && sizeof(surface_height_block) == 36, "inventories");
#else
_Static_assert(sizeof(overlay_file_header8) == 176, "overlay header");
_Static_assert(sizeof(overlay_text8) == 128 && sizeof(overlay_point8) == 32, "overlay entries");
_Static_assert(sizeof(overlay_underlay8) == 136 && sizeof(mpj_projection8) == 64, "underlay entry");
_Static_assert(sizeof(layer_dir) == 768 && sizeof(icon_def) == 48 && sizeof(icon_inventory) == 29604,
               "directories");
_Static_assert(sizeof(overlay_inventory) == OVERLAY_HEAP_START, "inventory");
_Static_assert(sizeof(catch_file_header8) == 4152 && sizeof(one_catch_header8) == 64, "catchment records");
_Static_assert(sizeof(catch_inventory) == CATCH_FIXED && sizeof(surface_height_block) == 36, "inventories");
#endif

#endif /* ZAREDIR_H */
