/* The read side of ingest data files and ingest summaries: views over the
   mapped-file registry (released with imapclose), ray lookup, the reading
   of an ingest summary, the conversion of an ingest data file to the
   8/16-bit partner of its data type and the text list of a task's types.
   An ingest data file is its 76-byte ingest_data_header, one signed 32-bit
   entry per ray slot (0: none; else 1 + the ray's offset from the start of
   the ray area after the table) and the rays (ray_header and bins).
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_INGEST_FILES_H
#define MISC_INGEST_FILES_H

#include <stdint.h>

#include "data_convert.h"
#include "dsp_lib.h"
#include "message_codes.h"
#include "misc_export.h"
#include "misc_structs.h"

MISC_BEGIN_DECLS

typedef struct ingest_data_file {
    ingest_data_header hdr;
    int32_t ray_table[]; /* ray_slots entries, then the rays */
} ingest_data_file;

#define INGEST_NAME_MAX 159 /* characters of the ingest directory */

/* Read-only views: imapopen's code (1 on success). */
MISC_API message_code ingest_open(const char* name, const ingest_data_file** view, int32_t* size,
                                  int* handle) MISC_NOEXCEPT;
MISC_API message_code ingest_header_open(const char* name, const ingest_header** view, int32_t* size,
                                         int* handle) MISC_NOEXCEPT;
MISC_API message_code iprod_open(const char* name, const product_hdr** view, int32_t* size,
                                 int* handle) MISC_NOEXCEPT;
MISC_API message_code file_map_open(const char* name, const char** text, int32_t* size,
                                    int* handle) MISC_NOEXCEPT;

/* Ray index (0-based) of a mapped file, or NULL for an empty slot; *last 1
   when index is at or beyond the slot count less 1. The caller keeps index
   below the slot count. */
MISC_API const void* GetRayFromFile(int index, const ingest_data_file* file, int16_t* last) MISC_NOEXCEPT;

/* The ingest summary name (no '/' and no "..") of the directory ZARN_INGEST
   (unset or longer than INGEST_NAME_MAX: reported and exit 1); at most the
   4,884 bytes of a header are copied; *size the file's size. */
MISC_API message_code iread_summary(const char* name, ingest_header* header, int32_t* size) MISC_NOEXCEPT;

/* The file converted to the partner type into memory of qor_malloc
   (released with qor_free). On entry *new_size holds the bytes the file
   was mapped with; a header claiming more is a bad file
   (MISC_MSG_INGEST_BAD_POINTERS). 1, MISC_MSG_INGEST_NO_CONVERSION
   (*new_type -1) without a partner, MISC_MSG_INGEST_BAD_POINTERS for rays
   out of bounds, or qor_malloc's failure. */
MISC_API message_code iconvert_ingest_param(const ingest_data_file* file, int* new_type,
                                            ingest_data_file** new_file, int32_t* new_size,
                                            const data_convert* convert) MISC_NOEXCEPT;

/* "2" when a 16-bit type is in the mask, then the short names of the task
   data types present, blank-separated; a static buffer. */
MISC_API const char* stask_data_list(const dsp_data_mask* mask) MISC_NOEXCEPT;

MISC_END_DECLS

#ifdef __cplusplus
#include <vector>
/* The views as overloads of one name. */
inline message_code ingest_open(const char* name, const ingest_header** view, int32_t* size,
                                int* handle) noexcept {
    return ingest_header_open(name, view, size, handle);
}
inline message_code iprod_open(const char* name, const unsigned char** view, int32_t* size,
                               int* handle) noexcept {
    return file_map_open(name, reinterpret_cast<const char**>(view), size, handle);
}
/* For entries each beginning with a pointer to a mapped ingest data file:
   ray index of each; *last the flag of the last file (0 for none). */
template <typename Entry>
void GetRaysFromFile(std::vector<const void*>& rays, int index, const std::vector<Entry>& files,
                     int16_t* last) {
    rays.resize(files.size());
    *last = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ingest_data_file* file = *reinterpret_cast<const ingest_data_file* const*>(&files[i]);
        rays[i] = GetRayFromFile(index, file, last);
    }
}
#endif

#endif
