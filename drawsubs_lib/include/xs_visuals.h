/* The display programs' dealings with the X server's colour model: the
   visual and colormap, the application shell on them, white and black,
   the nearest colour of a table, palette pictures as X images and the
   byte order of pixel arrays. No state is kept between calls.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef DRAWSUBS_XS_VISUALS_H
#define DRAWSUBS_XS_VISUALS_H

#include <stdint.h>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "color_setup.h"
#include "drawsubs_export.h"
#include "gif_reader.h"

DRAWSUBS_BEGIN_DECLS

/* 8 up to a visual depth of 8, 16 up to 16, else 32. */
DRAWSUBS_API int XsImageDepthFromVisualDepth(unsigned depth) DRAWSUBS_NOEXCEPT;
/* Swaps the bytes of count 4-byte elements for the image depth of the
   visual depth (16: the first two bytes, 32: all four); nothing when swap is
   0 or the image depth is 8. */
DRAWSUBS_API void XsFixColorArrayNew(unsigned depth, unsigned swap, uint32_t* pixels,
                                     int count) DRAWSUBS_NOEXCEPT;
/* True for StaticGray, StaticColor and TrueColor. */
DRAWSUBS_API int XsReadOnlyMap(int visual_class) DRAWSUBS_NOEXCEPT;
/* The deepest read-only visual of the default screen up to max_depth (0:
   the default visual), with a standard or private colormap; the default
   visual and colormap when there is none. */
DRAWSUBS_API Visual* XsGetDesiredVisual(Display* display, int max_depth, Colormap* colormap,
                                        XVisualInfo* info) DRAWSUBS_NOEXCEPT;
/* White and black of the colormap (the black pixel also where a read-only
   colormap cannot give white). */
DRAWSUBS_API uint32_t XsWhitePixel(Display* display, Colormap colormap,
                                   const XVisualInfo* info) DRAWSUBS_NOEXCEPT;
DRAWSUBS_API uint32_t XsBlackPixel(Display* display, Colormap colormap,
                                   const XVisualInfo* info) DRAWSUBS_NOEXCEPT;
/* The toolkit initialised, the display opened (toolkit options taken out of
   argc and argv) and an application shell made on the chosen visual. */
DRAWSUBS_API Widget XsAppInitialize(XtAppContext* app, const char* app_class, XrmOptionDescList options,
                                    Cardinal option_count, int* argc, char** argv, char** fallback,
                                    ArgList args, Cardinal arg_count, int max_depth, Colormap* colormap,
                                    XVisualInfo* info) DRAWSUBS_NOEXCEPT;
/* The index of the entry nearest to the colour (3 dR^2 + 4 dG^2 + 2 dB^2,
   the lowest index of equals); 0 for an empty table. */
DRAWSUBS_API int XsFindNearestColor(const color_def* colour, const color_def* table,
                                    int count) DRAWSUBS_NOEXCEPT;
/* Destroys *image (when set) and stores a new image of the picture on the
   default visual, one colour allocated a used palette index. A picture
   whose size is negative or whose bytes do not fit leaves *image null. */
DRAWSUBS_API void XsCreateAndFillImage(Display* display, const PICINFO* picture,
                                       XImage** image) DRAWSUBS_NOEXCEPT;

DRAWSUBS_END_DECLS

#endif /* DRAWSUBS_XS_VISUALS_H */
