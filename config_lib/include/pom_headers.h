/* The header lists of the product-output menus ("<menu>.pom_headers" in
   ZARN_MENU): for up to 400 product sends, the product type and name and,
   for each of 200 devices, the output mask and header flag.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_POM_HEADERS_H
#define CONFIG_LIB_POM_HEADERS_H

#include <stdint.h>

#include "config_lib_export.h"
#include "message_codes.h"

CONFIG_LIB_BEGIN_DECLS

typedef struct pom_save_sends_device {
    uint32_t iOutputMask[4];
    uint8_t iHeadFlags;
} pom_save_sends_device;

typedef struct pom_save_sends {
    uint32_t iPType; /* 0: the send is empty */
    char sPName[16];
    pom_save_sends_device Device[200];
} pom_save_sends;

typedef struct pom_save_sends_list {
    pom_save_sends Sends[400];
} pom_save_sends_list;

/* Clears the list, then loads the file named by the first 60 characters of
   menu and ".pom_headers" from ZARN_MENU. */
CONFIG_LIB_API message_code menu_load_pom_headers(const char* menu,
                                                  pom_save_sends_list* list) CONFIG_LIB_NOEXCEPT;

/* Writes the list (the sends in use) to that file. */
CONFIG_LIB_API message_code menu_save_pom_headers(const char* menu,
                                                  const pom_save_sends_list* list) CONFIG_LIB_NOEXCEPT;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_POM_HEADERS_H */
