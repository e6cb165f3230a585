/* The real-time ray display of libdrawsubs: rays of the real-time display
   stream painted, as they arrive, into the display program's image over a
   background screen, each changed wedge announced to the program's window
   by synthetic Expose events. One real-time window a process; every call
   comes from the thread that owns the display connection.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef DRAWSUBS_RTRAY_H
#define DRAWSUBS_RTRAY_H

#include <stdint.h>

#include <X11/Xlib.h>

#include "drawsubs_export.h"

DRAWSUBS_BEGIN_DECLS

/* The volume header of the stream (140 bytes, host byte order); only the
   first bin's range and the bin spacing are read here. */
typedef struct rtd_v1_vol_header {
    unsigned char reserved0[48];
    uint32_t first_bin_cm;
    uint32_t bin_step_cm;
    unsigned char reserved1[84];
} rtd_v1_vol_header;

/* The header of one ray; the ray's bin_count bytes come beside it. Angles
   are 16-bit binary angles (0x4000 is 90 degrees). */
typedef struct rtd_v1_ray_header {
    unsigned char reserved0[6];
    uint16_t start_az;
    uint16_t end_az;
    uint16_t start_el;
    uint16_t end_el;
    unsigned char reserved1[2];
    int16_t bin_count;
} rtd_v1_ray_header;

/* The display window. Rows count upward from the screen's bottom row. */
typedef struct rtray_config {
    double win_x;
    double win_y;
    double win_width;
    double win_height;
    double center_x;
    double center_y;
    double max_range_km;
    double min_height_km;
    double max_height_km;
    int32_t max_gap;       /* widest filled gap between rays, 32-bit binary angle units */
    uint32_t marker_pixel; /* image pixel of the marker line */
    int32_t image_depth;   /* 16 and 32: 2- and 4-byte pixels, otherwise 1-byte */
    int16_t show_marker;
    uint8_t rhi_mode;      /* non-zero: rays by elevation */
    uint8_t rhi_one_sided; /* RHI: the width spans the maximum range once */
} rtray_config;

/* Configures the display: the caller's image (screen width x height pixels
   of the depth, top row first), the background screen unit, the stream's
   volume header, the window and the 256 image pixels of the data bytes (a
   top byte of 254 is transparent). Bad values are reported as lines on
   standard error ("Bad range bin step." on standard output); a bin step of
   0, a unit without pixels or a missing argument leave the display
   unconfigured, and the calls below then do nothing. */
DRAWSUBS_API void insert_rtray_init(unsigned char* image, uint32_t unit, const rtd_v1_vol_header* volume,
                                    const rtray_config* config,
                                    const uint32_t* pixel_table) DRAWSUBS_NOEXCEPT;
/* The whole background copied into the image and announced; the next ray
   starts a new fan. */
DRAWSUBS_API void insert_rtray_blank(Display* display, Window window) DRAWSUBS_NOEXCEPT;
/* Paints one ray and announces its wedge. */
DRAWSUBS_API void insert_rtray(Display* display, Window window, const unsigned char* data,
                               const rtd_v1_ray_header* ray) DRAWSUBS_NOEXCEPT;
/* Replaces the markers of the last ray and announces its line. */
DRAWSUBS_API void insert_rtray_end(Display* display, Window window) DRAWSUBS_NOEXCEPT;
/* The angular step (binary angle units) that keeps neighbouring radial
   lines under a pixel apart at the farthest visible range of the bins from
   start; *miss 1 (step untouched) when the segment misses the window. */
DRAWSUBS_API void calcstep(uint32_t angle, const double* centre, double start, int16_t bins,
                           const double* scale, const double* origin, const double* size, uint32_t* step,
                           uint16_t* miss) DRAWSUBS_NOEXCEPT;

DRAWSUBS_END_DECLS

#endif /* DRAWSUBS_RTRAY_H */
