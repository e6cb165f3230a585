/* The one-line warning texts of protected-area products (TRACK, WARN,
   CATCH, SLINE and TDWR) and the strengths they report. A product whose
   result count points past its byte count gives an empty text and 0.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_WARNING_TEXTS_H
#define MISC_WARNING_TEXTS_H

#include <stdint.h>

#include "misc_export.h"
#include "misc_structs.h"
#include "product_views.h"

MISC_BEGIN_DECLS

#define WARNING_TEXT_BYTES 240 /* the text buffer's least size */

/* result: a track_results or warning_results record. */
MISC_API float compute_strength_centroid(const void* result, int16_t units) MISC_NOEXCEPT;
/* The wind change across the line, knots. */
MISC_API float compute_strength_sline(const sline_results* line) MISC_NOEXCEPT;
/* The mask of the regions reported (CATCH: the warned catchments). */
MISC_API uint32_t look_for_warning(const generic_product* product, char* text, int16_t units) MISC_NOEXCEPT;
MISC_API int32_t look_for_warning_catch(const generic_product* product, char* text) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
