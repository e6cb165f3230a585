/* From stored data values to colours and levels: the data map of a colour
   scale, the stored boundaries of a smooth ramp of sub-levels, rows of
   stored values as level numbers, and the bit-plane code of rows of 4-bit
   pixels. Buffers are the caller's; problems are reported through
   qor_signal and nothing is kept between calls.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_DATA_MAPS_H
#define MISC_DATA_MAPS_H

#include <stdint.h>

#include "data_convert.h"
#include "misc_export.h"
#include "misc_structs.h"

MISC_BEGIN_DECLS

/* The map of 32-bit data: word 0 the count n of thresholds (held to
   0..512), words 1..512 the thresholds ascending (unsigned), words
   513..1025 the level when k thresholds are at or below the value (word
   513 + k). */
#define LEVEL_THRESHOLD_MAX 512
typedef struct level_threshold_table {
    int32_t count;
    int32_t thresholds[LEVEL_THRESHOLD_MAX];
    int32_t levels[LEVEL_THRESHOLD_MAX + 1];
} level_threshold_table;

/* count stored values of width 8, 16 (map: 256 or 65536 words indexed by
   the value) or 32 bits (map: a level_threshold_table) to levels: one byte
   (the level's low byte) or one 32-bit word a value, or for the 4-bit form
   one byte a pair of values (the first in the low nibble; count / 2
   bytes). Another width reports MISC_MSG_BAD_LEVELIZE_SIZE and writes
   nothing. */
MISC_API void levelize_4bit(const void* data, int32_t count, const int32_t* map, uint32_t width,
                            uint8_t* out) MISC_NOEXCEPT;
MISC_API void levelize_8bit(const void* data, int32_t count, const int32_t* map, uint32_t width,
                            uint8_t* out) MISC_NOEXCEPT;
MISC_API void levelize_32bit(const void* data, int32_t count, const int32_t* map, uint32_t width,
                             int32_t* out) MISC_NOEXCEPT;

/* The data map of a data type (256 entries for 8-bit types, 65536 for
   16-bit ones; the signed types 36, 40 and 41 indexed by the value as
   unsigned 16 bits) from n colours and n + 1 boundaries (level k from
   seams[k] to below seams[k + 1]); fill colours no data and uncovered
   values, top the top code. The scale's open ends (def may be NULL: both
   closed) give values outside the first or last colour. n outside 2..256
   reports MISC_MSG_BAD_COLOR_COUNT and is held to that range; an 8-bit
   boundary above 255 reports MISC_MSG_BAD_CUSTOM_SEAM and leaves the map as
   it was. */
MISC_API void ComputeDataMap(uint32_t type, const color_scale_def* def, const int32_t* colors,
                             const uint16_t* seams, int32_t n, int32_t fill, int32_t top,
                             int32_t* map) MISC_NOEXCEPT;

/* n + 1 stored boundaries (n from 0 to 256) of a ramp of sixteen sub-levels
   a level over the 17 boundaries of a scale; out[n] is the boundary of
   level top_level (0..16). Another n or top_level reports EINVAL (facility
   0x6a) and writes nothing. conv may be NULL. */
MISC_API void LevelArrayFromLevelSet(int16_t* out, int32_t n, const uint16_t* seams, int32_t top_level,
                                     uint32_t type, const data_convert* conv) MISC_NOEXCEPT;

/* The bit-plane code of one row of npix 4-bit pixels (two a byte, the low
   nibble first; an odd last pixel is left out): one byte 0x70 + v for a
   row of the single value v, else 1 to 4 plane records of a header byte
   (basis value, coding 0x00/0x10 sparse, 0x20 plain, 0x30 full; 0x40 on
   the first, 0x80 on the others) and a body. out must hold
   4 * (2 + (npix - 1) / 8) bytes; out_len receives the code's length. */
MISC_API void compress_pixels(const uint8_t* row, int16_t npix, uint8_t* out, int16_t* out_len) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
