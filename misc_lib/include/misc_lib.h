/* The plumbing of the product and ingest library: its messages, two list
   managers over caller-owned memory, text packed into 32-bit words, and the
   XDR records that programs exchange. The list and packing functions touch
   only the caller's memory; the caller serialises access to a shared list.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_LIB_H
#define MISC_LIB_H

#include <stdint.h>

#include <rpc/rpc.h>

#include "misc_export.h"

MISC_BEGIN_DECLS

#define MISC_FACILITY 0xCC0000u /* the message codes of this library */

/* Binds the common text domain (under ZARN_ROOT when set) and registers the
   translator of facility 0xcc: 0, or -1 when the facility has one. */
MISC_API int misc_lib_nls_init(void) MISC_NOEXCEPT;

/* An index-linked list: a header of five words, then from byte 24 the
   entries 1 to icapacity. Index 0 means none. Every entry is either on the
   list (first to last) or on the free chain. */
typedef struct linked_list_entry {
    int32_t inext;
    int32_t iprev;
    int32_t iuser[2]; /* the caller's */
} linked_list_entry;

typedef struct linked_list {
    int32_t ifirst;
    int32_t ilast;
    int32_t ifree; /* head of the free chain */
    int32_t icount;
    int32_t icapacity;
    int32_t ispare;
    linked_list_entry entries[]; /* entries[i - 1] is entry i */
} linked_list;

MISC_API void linked_list_init_(linked_list* list, int capacity) MISC_NOEXCEPT;
/* Links the first free entry after entry `after` (0: at the front); its
   index, or 0 when none is free (the list is then unchanged). */
MISC_API int ilinked_list_insert_(int after, linked_list* list) MISC_NOEXCEPT;
/* Unlinks an entry that is on the list and puts it at the front of the free
   chain. */
MISC_API void linked_list_delete_(int index, linked_list* list) MISC_NOEXCEPT;

/* A linear list: the first icount values are the list in order, the rest
   free; the array always holds the values it was initialised with. The
   caller sets icapacity before linear_list_init. */
typedef struct linear_list {
    int32_t icount;
    int32_t icapacity;
} linear_list;

MISC_API void linear_list_init(linear_list* list, int32_t* values) MISC_NOEXCEPT;
/* Moves the first free value before the 0-based position: its 1-based
   position, or 0 when the list is full or the position is outside 0 to
   icount. */
MISC_API int ilinear_list_insert(int position, linear_list* list, int32_t* values) MISC_NOEXCEPT;
/* Removes the element at the 1-based position into the first free place:
   the new count, or the count unchanged for a position outside 1 to icount. */
MISC_API int linear_list_delete(int position, linear_list* list, int32_t* values) MISC_NOEXCEPT;

/* Packed text: character k in bits 8(k mod 4) to 8(k mod 4) + 7 of word
   k / 4, the bytes after the last character zero. pack_ncpy packs at most n
   bytes of the text counting its NUL; unpack_ncpy writes only n / 4 whole
   words; the in-place forms work on (n + 3) / 4 words. */
MISC_API void pack_ncpy(uint32_t* words, const char* text, int n) MISC_NOEXCEPT;
MISC_API void pack_inplace(void* buffer, int n) MISC_NOEXCEPT;
MISC_API void unpack_ncpy(char* text, const uint32_t* words, int n) MISC_NOEXCEPT;
MISC_API void unpack_inplace(void* buffer, int n) MISC_NOEXCEPT;

#define ZARN_XDR_NAME_MAX  50       /* characters of a record's name */
#define ZARN_XDR_ARRAY_MAX 10000000 /* words of the array of a zarn_data */

typedef struct zarn_data {
    char* sName;
    u_int iWord1;
    u_int iWord2;
    u_int iDataLen; /* words in pData */
    u_int* pData;
} zarn_data;

typedef struct zarn_startup_data {
    char* sName;
    u_int iUnsigned;
    int iSigned;
} zarn_startup_data;

/* Encode or decode in the direction of the stream: 1, or 0 at the first
   field that fails. A decoded name or array that was null is allocated by
   the XDR library (released with xdr_free). */
MISC_API bool_t xdr_zarn_data(XDR* xdrs, zarn_data* record) MISC_NOEXCEPT;
MISC_API bool_t xdr_zarn_startup_data(XDR* xdrs, zarn_startup_data* record) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
