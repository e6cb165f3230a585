/* Where products are written, the three forms of a site's name, the start
   names of ingest and product files, the ingest data file suffix and the
   display texts of devices, process modes and device states. Texts come
   back as constants, pointers into the caller's table or static buffers
   that the next call of the same function overwrites: one thread at a time.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_PRODUCT_FILES_H
#define MISC_PRODUCT_FILES_H

#include <stdint.h>

#include "misc_export.h"
#include "site_setup.h"
#include "ymds_time.h"

MISC_BEGIN_DECLS

#define PRODUCT_DIR_MAX 79 /* characters of a product directory */

/* The directory of RAW products (type 15) from ZARN_PRODUCT_RAW, of every
   other type from ZARN_PRODUCT, read once per process. An unset variable,
   or one longer than PRODUCT_DIR_MAX, is reported
   (USER_LIB_MSG_VARIABLE_NOT_DEFINED) and ends the process with status 1.
   Also copied into dir (PRODUCT_DIR_MAX + 1 bytes) when dir is not NULL. */
MISC_API const char* set_product_dir(int type, char* dir) MISC_NOEXCEPT;

/* The device-name prefix of the type followed by index + 1. */
MISC_API const char* sdevice_name(int type, int index) MISC_NOEXCEPT;
MISC_API const char* sProcessMode(int16_t mode) MISC_NOEXCEPT;
MISC_API const char* sDeviceStatus(int16_t status) MISC_NOEXCEPT;

/* Site lookups over a site table (or NULL); entry 0 is the local site. */
MISC_API const char* sitename16_to_name3(const char* name16, const site_setup* table) MISC_NOEXCEPT;
MISC_API int sitename16_to_num(const char* name16, const site_setup* table) MISC_NOEXCEPT;
MISC_API const char* sitename3_to_name16(const char* name3, const site_setup* table) MISC_NOEXCEPT;
MISC_API int sitename3_to_num(const char* name3, const site_setup* table) MISC_NOEXCEPT;
MISC_API const char* sitenum_to_name16(int number, const site_setup* table) MISC_NOEXCEPT;
MISC_API const char* sitenum_to_name3(int number, const site_setup* table) MISC_NOEXCEPT;

/* A start name of ZARN_START_NAME_MAX characters at most and its NUL: the
   site (three characters at most, right-aligned), yymmddhhmmss, "Vnn" when
   the version is not 0, and ".". 0, or 1 when a field had to be limited. */
#define ZARN_START_NAME_MAX 19
MISC_API int lZarnStartNameV(char* buffer, const char* site3, const ymds_time* time,
                             int version) MISC_NOEXCEPT;
MISC_API int lZarnStartName(char* buffer, const char* site3, const ymds_time* time) MISC_NOEXCEPT;
/* 0 and the site (shorter than site_size), time and version of a start
   name; 1 with the time zeroed, the site empty and the version 0. */
MISC_API int lParseStartname(const char* name, char* site, int site_size, ymds_time* time,
                             int* version) MISC_NOEXCEPT;

/* "%2.2d%s" of the sweep and the 6-character data type name. */
MISC_API const char* sIngestEnd(int type, int sweep) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
