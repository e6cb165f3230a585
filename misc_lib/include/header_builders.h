/* Default product configurations and headers, headers filled from an
   ingest summary, the RAW data mask in the product-type union, the levels
   of 3-D products, the accumulation time of rainfall products and the
   display time of a product.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_HEADER_BUILDERS_H
#define MISC_HEADER_BUILDERS_H

#include <stdint.h>

#include "dsp_lib.h"
#include "misc_export.h"
#include "misc_structs.h"
#include "ymds_time.h"

MISC_BEGIN_DECLS

#define DISPLAY_TZ_CONVERT 0x100 /* convert the time's zone */
#define DISPLAY_UTC        0x80  /* to UTC; without it to local time */

/* time may be NULL; name is the configuration name. */
MISC_API void PcfFromScratch(product_configuration* pcf, const full_time_spec* time,
                             const char* name) MISC_NOEXCEPT;
/* radar and site: 16-character texts. */
MISC_API void HeaderFromScratch(product_hdr* product, const full_time_spec* time, const char* radar,
                                const char* site, const char* name) MISC_NOEXCEPT;
/* The product type must be set already; height in metres. */
MISC_API void HeaderFromIngestNoShare(product_hdr* product, const ingest_header* ingest, const char* site,
                                      int16_t height) MISC_NOEXCEPT;

/* psi: the product-type union (40 bytes at least). */
MISC_API void PutRawPsiMask(void* psi, const dsp_data_mask* mask) MISC_NOEXCEPT;
MISC_API void GetRawPsiMask(dsp_data_mask* mask, const void* psi) MISC_NOEXCEPT;

MISC_API int i2d_surface_count(const product_configuration* pcf) MISC_NOEXCEPT;
/* The wanted height (cm) is the 32-bit word at 12 of request; the level's
   height (cm), and its byte offset in the product data into *offset. */
MISC_API int iGet3DHeight(const product_configuration* pcf, const void* request,
                          int32_t* offset) MISC_NOEXCEPT;
MISC_API int iGetRainDwellSeconds(int type, const void* psi) MISC_NOEXCEPT;

/* zone: at least 9 bytes; minutes: the offset applied. */
MISC_API void BuildDisplayTime(ymds_time* out, char* zone, int* minutes, int flags,
                               const product_hdr* product) MISC_NOEXCEPT;
MISC_API void BuildDisplayYmds(ymds_time* out, int* minutes, int flags, const ymds_time* time,
                               int minutes_west) MISC_NOEXCEPT;

/* Trims a task for a manual scan; with a processor handle (and a scan
   mode other than 6) completes it from the processor's setup. source:
   NULL or a record whose 32-bit word at 20 is copied to 1280. Warns with
   MISC_MSG_THRESHOLD_ALL_FAIL for a recorded type whose threshold fails every
   bin. */
MISC_API void menu_patch_tcf(task_configuration* task, const void* source, const dsp_info* dsp) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
