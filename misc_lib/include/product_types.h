/* The 40 product types (1 to 40): names in three lengths, geometry class,
   rank, APO index and capabilities. The name functions look at the low 16
   bits of the type; the predicates take the whole value as unsigned, so a
   negative type counts as a large one. Names are constant texts.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_PRODUCT_TYPES_H
#define MISC_PRODUCT_TYPES_H

#include "misc_export.h"

MISC_BEGIN_DECLS

#define PRODUCT_TYPE_COUNT 40

/* Geometry classes. */
#define PRODUCT_GEOM_PPI      1
#define PRODUCT_GEOM_RHI      2
#define PRODUCT_GEOM_GRID     3 /* plan-view grid */
#define PRODUCT_GEOM_SECTION  4 /* vertical section */
#define PRODUCT_GEOM_CAPPI    5
#define PRODUCT_GEOM_NO_IMAGE 6 /* also every number outside 1 to 40 */
#define PRODUCT_GEOM_BEAM     7
#define PRODUCT_GEOM_RTI      8

MISC_API const char* sproduct_name16(int type) MISC_NOEXCEPT; /* "UNKNOWN PRODUCT" otherwise */
MISC_API const char* sproduct_name5(int type) MISC_NOEXCEPT;  /* "?????" otherwise */
MISC_API const char* sProductName3(int type) MISC_NOEXCEPT;   /* "XXX" otherwise */
/* The first type whose 5-character name begins the text; 0 when none. */
MISC_API int iprod_type(const char* text) MISC_NOEXCEPT;
/* A unique seven-character name: the 3-character name and four base-33
   digits of a process-wide counter, in a static buffer that the next call
   overwrites. Not for concurrent use. */
MISC_API const char* send_name(int type) MISC_NOEXCEPT;

MISC_API int iProductGeometry(int type) MISC_NOEXCEPT;
MISC_API int lProductIsGeoRef(int type) MISC_NOEXCEPT;
MISC_API int iRankOfProduct(int type) MISC_NOEXCEPT;
/* The first call with a rank 0 to 39 builds the inverse table: not for
   concurrent first use. */
MISC_API int iProductOfRank(int rank) MISC_NOEXCEPT;
MISC_API int iproduct_to_apoindex(int type) MISC_NOEXCEPT;
MISC_API int iapoindex_to_product(int index) MISC_NOEXCEPT;
MISC_API int bProductIsCartesian(int type) MISC_NOEXCEPT;
MISC_API int lProductHasPixSize(int type) MISC_NOEXCEPT;
MISC_API int lProductCanForecast(int type) MISC_NOEXCEPT;
MISC_API int lProductCanBeConfigured(int type) MISC_NOEXCEPT;
MISC_API int lProductCanBeScheduled(int type) MISC_NOEXCEPT;
MISC_API int lProductUsesIngest(int type) MISC_NOEXCEPT;
MISC_API int lProductUsesDataIn(int type) MISC_NOEXCEPT;
MISC_API int lProductCanBeDisplayed(int type) MISC_NOEXCEPT;
/* True when products of type `input` may feed products of type `consumer`. */
MISC_API int lProductCanBeInput(int input, int consumer) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
