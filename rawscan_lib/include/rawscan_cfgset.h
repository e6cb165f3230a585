/* Typed attribute sets: the free-form attributes of ray configurations,
   sweep configurations and scans. Items are named (case-sensitive), hold one
   value of five types and may carry a units text. The set is a hash table of
   a fixed bucket count; its walk order follows from string_hash_function, the
   bucket count and the order of adding.
   Asking a type-checked reader or a setter for another type than the item
   holds, or passing a NULL set, name or text, is a programming error that
   stops the process with an assertion message.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RAWSCAN_CFGSET_H
#define RAWSCAN_CFGSET_H

#include <stddef.h>
#include <stdint.h>

#include "rawscan_export.h"

RAWSCAN_BEGIN_DECLS

typedef struct cfgset cfgset;           /* see cfgset_new() */
typedef struct cfgset_item cfgset_item; /* borrowed from a set by the walk */

/* Item types, also the results of cfgset_get_type() (0: no such item). */
enum {
    INT_VAL = 1, /* 32-bit signed integer */
    DBL_VAL = 2, /* 64-bit floating value */
    U64_VAL = 3, /* 64-bit unsigned integer */
    STR_VAL = 4, /* NUL-terminated text */
    BIN_BUF = 5  /* bytes of a given length */
};

/* A new empty set of 2^bits buckets (the library uses 4), to be released
   with cfgset_delete(). NULL when bits is not 0 to 20 or memory runs out. */
RAWSCAN_API cfgset* cfgset_new(int bits) RAWSCAN_NOEXCEPT;
/* Releases every item, then the set. NULL does nothing. */
RAWSCAN_API void cfgset_delete(cfgset* set) RAWSCAN_NOEXCEPT;
/* Bob Jenkins' lookup2 hash (initval 0) of the name's bytes; the bucket of a
   name is the hash masked to the bucket count. */
RAWSCAN_API uint32_t string_hash_function(const char* name) RAWSCAN_NOEXCEPT;

/* Adding: each copies the name and the value and returns the set; NULL when
   an item of that name exists (it is left as it was) or memory runs out. */
RAWSCAN_API cfgset* cfgset_add_int(cfgset* set, const char* name, int value) RAWSCAN_NOEXCEPT;
RAWSCAN_API cfgset* cfgset_add_double(cfgset* set, const char* name, double value) RAWSCAN_NOEXCEPT;
RAWSCAN_API cfgset* cfgset_add_uint64(cfgset* set, const char* name, uint64_t value) RAWSCAN_NOEXCEPT;
RAWSCAN_API cfgset* cfgset_add_string(cfgset* set, const char* name, const char* text) RAWSCAN_NOEXCEPT;
/* n bytes (n may be 0; bytes may then be NULL). */
RAWSCAN_API cfgset* cfgset_add_buf(cfgset* set, const char* name, const void* bytes,
                                   size_t n) RAWSCAN_NOEXCEPT;

/* The item's type; 0 when there is no item of that name. */
RAWSCAN_API int cfgset_get_type(const cfgset* set, const char* name) RAWSCAN_NOEXCEPT;
/* The value; 0 when absent, and 0 for an item of another type. */
RAWSCAN_API int cfgset_get_int(const cfgset* set, const char* name) RAWSCAN_NOEXCEPT;
/* The value; NaN when absent. */
RAWSCAN_API double cfgset_get_double(const cfgset* set, const char* name) RAWSCAN_NOEXCEPT;
/* The value; 0 when absent. */
RAWSCAN_API uint64_t cfgset_get_uint64(const cfgset* set, const char* name) RAWSCAN_NOEXCEPT;
/* Copies the text into dst like strncpy (n bytes, NUL-padded, without a
   terminator when the text has n or more characters); dst, or NULL when
   absent (dst untouched). */
RAWSCAN_API char* cfgset_get_string(const cfgset* set, const char* name, char* dst,
                                    size_t n) RAWSCAN_NOEXCEPT;
/* Copies min(stored size, *len) bytes into dst and lowers *len to the stored
   size when that is smaller; dst, or NULL when absent. */
RAWSCAN_API void* cfgset_get_buf(const cfgset* set, const char* name, void* dst,
                                 size_t* len) RAWSCAN_NOEXCEPT;
/* Copies the item's units text into dst like cfgset_get_string(); dst, or
   NULL when the item is absent or has no units (dst untouched). */
RAWSCAN_API char* cfgset_get_units(const cfgset* set, const char* name, char* dst, size_t n) RAWSCAN_NOEXCEPT;

/* Changing: 0, or 1 when no item has that name or memory runs out (the old
   value is then kept). They never add an item. */
RAWSCAN_API int cfgset_set_int(cfgset* set, const char* name, int value) RAWSCAN_NOEXCEPT;
RAWSCAN_API int cfgset_set_double(cfgset* set, const char* name, double value) RAWSCAN_NOEXCEPT;
RAWSCAN_API int cfgset_set_uint64(cfgset* set, const char* name, uint64_t value) RAWSCAN_NOEXCEPT;
/* A text that fits the item's allocation is copied into it (the allocation
   never shrinks); a longer one gets an allocation of exactly its size. */
RAWSCAN_API int cfgset_set_string(cfgset* set, const char* name, const char* text) RAWSCAN_NOEXCEPT;
/* Gives the item (of any type) a copy of the units text. */
RAWSCAN_API int cfgset_set_units(cfgset* set, const char* name, const char* units) RAWSCAN_NOEXCEPT;

/* Removes and releases the item; the set, or NULL when there is none of that
   name. Removing the item a walk stands on ends that walk. */
RAWSCAN_API cfgset* cfgset_remove(cfgset* set, const char* name) RAWSCAN_NOEXCEPT;
/* Walk: the first item for previous NULL, else the item after previous, in
   ascending bucket order and, within a bucket, in the order of adding; NULL
   after the last. Items stay valid until removed or the set is deleted. */
RAWSCAN_API const cfgset_item* cfgset_get_next_item(const cfgset* set,
                                                    const cfgset_item* previous) RAWSCAN_NOEXCEPT;
/* The item's name, valid as long as the item; NULL for NULL. */
RAWSCAN_API const char* cfgset_item_get_name(const cfgset_item* item) RAWSCAN_NOEXCEPT;
/* 1 when every item of a has an equal item in b (same name, type, value and
   allocation size; NaN equals nothing; when a's item has no units, b's must
   have none either), else 0. Both NULL: 1; one NULL: 0. The main build also
   requires equal item counts; librawscan_vesk ignores items only b holds. */
RAWSCAN_API int cfgset_compare(const cfgset* a, const cfgset* b) RAWSCAN_NOEXCEPT;

RAWSCAN_END_DECLS

#endif /* RAWSCAN_CFGSET_H */
