/* The output devices of a site, device_setup ("setup_device.conf"):
   printers, display windows, archive devices and network destinations.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_DEVICE_SETUP_H
#define CONFIG_LIB_DEVICE_SETUP_H

#include <stdint.h>

#include "config_lib_export.h"

CONFIG_LIB_BEGIN_DECLS

#define DEVICE_TYPE_PRINTER 2
#define DEVICE_TYPE_WINDOW  3
#define DEVICE_TYPE_ARCHIVE 6
#define DEVICE_TYPE_NETWORK 7
#define DEVICE_COUNT_MAX    200

typedef struct printer_device {
    int16_t iwidth;
    int16_t iheight;
    uint8_t iPaperSize;
    char squeue[24];
} printer_device;

typedef struct window_device {
    int16_t iwidth;
    int16_t iheight;
    int16_t ixpos;
    int16_t iypos;
    int16_t imoviecnt;
    uint8_t iToolState;
    char sdisplay[24];
} window_device;

typedef struct tape_device {
    char sdevice[24];
} tape_device;

typedef struct mo_device {
    char sMountPoint[24];
    char sdevice[24];
    char sdevice_raw[24];
    uint8_t iFsType;
} mo_device;

typedef struct lda_device {
    char sDirectory[160];
} lda_device;

typedef struct dvd_device {
    char sMountPoint[24];
    char sdevice[24];
    uint32_t iBufSize;
} dvd_device;

typedef struct archive_device {
    uint8_t isub_type; /* 1 Tape, 2 Mo, 3 Lda, 4 Dvd */
    union {
        tape_device Tape;
        mo_device Mo;
        lda_device Lda;
        dvd_device Dvd;
    } asi;
} archive_device;

typedef struct network_device {
    int16_t iwidth;
    int16_t iheight;
    uint8_t ifile_format;   /* 1-13 */
    uint8_t iname_format;   /* 1-6 */
    uint8_t iCompress;      /* 0-3 */
    uint8_t inotify_scheme; /* 2-6 */
    uint32_t itcpip_port;   /* notify schemes 4 and 6 */
    char snode_name[48];
    uint8_t icopy_scheme; /* 0-4 */
    char sdirectory[160];
    uint8_t iCommandLineSyntax; /* file format 12 */
    char sPipeName[16];         /* file format 12 */
    char sScriptName[16];       /* copy scheme 3 */
    char sUserName[16];         /* copy schemes 2, 3 and 4 */
    char sPassword[16];         /* copy scheme 3; kept scrambled in setup text */
} network_device;

typedef struct device_def {
    uint8_t idev_type; /* selects the member of dsi */
    uint16_t iskip_time;
    char salias[16];
    union {
        printer_device printer;
        window_device window;
        archive_device archive;
        network_device network;
    } dsi;
} device_def;

typedef struct device_setup {
    char sVersion[8];
    int32_t idevcount; /* entries of def in use */
    int32_t imaxdevcount;
    device_def def[DEVICE_COUNT_MAX];
} device_setup;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_DEVICE_SETUP_H */
