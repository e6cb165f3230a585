/* The GIF reader of the underlay pictures: the first image of a GIF file as
   palette indexes, over giflib.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef GIF_READER_H
#define GIF_READER_H

#include <stdint.h>

#include "drawsubs_export.h"

DRAWSUBS_BEGIN_DECLS

/* A picture of palette indexes: one byte a pixel, rows from the top, rows
   back to back; palette entries red, green, blue and an unused byte. */
typedef struct PICINFO {
    unsigned char* pixels;
    int32_t width;
    int32_t height;
    unsigned char palette[256][4];
} PICINFO;

/* Reads the first image of the file (interlaced files included) with its
   local colour map, else the global one (missing entries zero). 1 on
   success, 0 on any failure (the record is then untouched). The reader owns
   the pixels and frees them at its next read, successful or not. */
DRAWSUBS_API int ReadGIFFilename(const char* path, PICINFO* picture) DRAWSUBS_NOEXCEPT;

DRAWSUBS_END_DECLS

#endif /* GIF_READER_H */
