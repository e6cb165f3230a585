/* The site list site_setup ("setup_site.conf"), the inputs input_setup
   ("setup_input.conf") and the protected regions protect_setup
   ("setup_protect.conf"), which binary product structures also carry
   (1024 bytes, 32 regions of 32 bytes).
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_SITE_SETUP_H
#define CONFIG_LIB_SITE_SETUP_H

#include <stdint.h>

#include "config_lib_export.h"

CONFIG_LIB_BEGIN_DECLS

typedef struct site_list {
    char site_name16[20];
    char site_name3[4];
    uint8_t lChecked;
} site_list;

typedef struct site_setup {
    char sVersion[8];
    uint8_t lmmap_okay;
    int32_t isite_number;
    int32_t imax_clients;
    site_list sites[128];
} site_setup;

typedef struct one_input_setup {
    char sName[16];
    char sDirectory[48];
    char sPipeName[16];
    uint8_t iCommandLineSyntax;
    uint8_t iNotifyScheme; /* 2-4 */
    uint16_t iSocketPort;
} one_input_setup;

typedef struct input_setup {
    char sVersion[8];
    uint32_t iInputCount; /* entries of Def in use */
    one_input_setup Def[16];
} input_setup;

/* A rectangle placed relative to the radar, sizes in centimetres. A name
   whose first character is a blank marks a region not in use. */
typedef struct one_protected_region {
    int32_t ixcenter;
    int32_t iycenter;
    int32_t ixsize;
    int32_t iysize;
    uint16_t iangle; /* 16-bit binary angle */
    uint16_t ireserved;
    char sname[12];
} one_protected_region;

typedef struct protect_setup {
    one_protected_region protected_regions[32];
} protect_setup;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_SITE_SETUP_H */
