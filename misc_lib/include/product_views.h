/* Typed read-only views of product files: the product header followed by
   the body of its type, as the file lays it out. The views map the file
   through iprod_open (C++ overloads) and are released with imapclose.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_PRODUCT_VIEWS_H
#define MISC_PRODUCT_VIEWS_H

#include <stdint.h>

#include "ingest_files.h"
#include "misc_structs.h"
#include "raw_writer.h"

MISC_BEGIN_DECLS

/* Any product: the header and its body. */
typedef struct generic_product {
    product_hdr hdr;
    uint8_t body[];
} generic_product;

/* An image product: x by y by z values behind the header. */
typedef struct cartesian_product {
    product_hdr hdr;
    uint8_t data[];
} cartesian_product;

/* GAGE: one gage_results per gauge (the result count of the header). */
typedef struct gage_product {
    product_hdr hdr;
    gage_results results[];
} gage_product;

/* SLINE: the protected regions, then the shear lines. */
typedef struct sline_product {
    product_hdr hdr;
    misc_protect_setup protect;
    sline_results results[];
} sline_product;

/* TDWR: the protected regions and the TDWR results; the warning and
   shear-line records follow them by the counts of the TDWR member. */
typedef struct tdwr_product {
    product_hdr hdr;
    misc_protect_setup protect;
    tdwr_results results[];
} tdwr_product;

/* VVP: one vvp_results per layer, lowest first. */
typedef struct vvp_product {
    product_hdr hdr;
    vvp_results results[];
} vvp_product;

/* One 6,144-byte record of a RAW product. */
typedef union raw_product_record {
    product_hdr hdr;      /* record 0 */
    ingest_header ingest; /* record 1 */
    struct {
        raw_prod_bhdr bhdr;
        uint16_t words[(RAW_RECORD_BYTES - 12) / 2];
    } data; /* records 2 on */
    uint8_t bytes[RAW_RECORD_BYTES];
} raw_product_record;

typedef struct raw_product {
    raw_product_record records[1]; /* as many as the file holds */
} raw_product;

MISC_END_DECLS

#ifdef __cplusplus
/* The product views as overloads of one name. */
#define MISC_PRODUCT_VIEW(type)                                                                              \
    inline message_code iprod_open(const char* name, const type** view, int32_t* size,                       \
                                   int* handle) noexcept {                                                   \
        return file_map_open(name, reinterpret_cast<const char**>(view), size, handle);                      \
    }
MISC_PRODUCT_VIEW(generic_product)
MISC_PRODUCT_VIEW(cartesian_product)
MISC_PRODUCT_VIEW(gage_product)
MISC_PRODUCT_VIEW(raw_product)
MISC_PRODUCT_VIEW(sline_product)
MISC_PRODUCT_VIEW(tdwr_product)
MISC_PRODUCT_VIEW(vvp_product)
#undef MISC_PRODUCT_VIEW
#endif

#endif
