/* The RAW product writer: a task's ingest data files packed into one RAW
   product of 6,144-byte records (record 0 the product header, record 1 the
   ingest header, then data records of a 12-byte raw_prod_bhdr and the
   stream of sweeps: per sweep the data headers, then per ray slot and data
   type one run-length coded ray). The file is written under a temporary
   name beside it and renamed into place when whole; a failure leaves no
   file. One RAW file at a time.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_RAW_WRITER_H
#define MISC_RAW_WRITER_H

#include <stdint.h>

#include "data_convert.h"
#include "message_codes.h"
#include "misc_export.h"
#include "misc_structs.h"

MISC_BEGIN_DECLS

#define RAW_RECORD_BYTES 6144
#define RAW_DATA_TYPES   89

/* One sweep's ingest data of data types 0 to 88 (NULL: absent). */
typedef struct ingest_sweep_files {
    const void* data[RAW_DATA_TYPES];
    int32_t size[RAW_DATA_TYPES];
    int32_t handle[RAW_DATA_TYPES];
} ingest_sweep_files;

MISC_API void FillDataConvertTask(data_convert* convert, const task_configuration* task) MISC_NOEXCEPT;

/* sweeps: one byte per sweep of the task, non-zero to write it. The data
   file of sweep s and type t is base followed by sIngestEnd(t, s). */
MISC_API message_code RawFromIngest(const char* path, const char* base, product_hdr* product,
                                    ingest_header* ingest, const uint8_t* sweeps, const char* site,
                                    int16_t height) MISC_NOEXCEPT;
/* files: one record per sweep of the task (NULL: every type absent); the
   caller's memory is left alone. */
MISC_API message_code RawFromIngestPtrs(const char* path, const ingest_sweep_files* files,
                                        const uint8_t* sweeps, const char* site, int16_t height,
                                        product_hdr* product, ingest_header* ingest) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
