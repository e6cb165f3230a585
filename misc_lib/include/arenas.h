/* Runway arenas of protected regions: region names such as 09L_2MF (a
   runway end and one of seven arenas along it) expanded into the arenas of
   both runway ends, the sorted corridor and arena lists of a set of
   regions, and the renaming of regions when the runway in use turns round.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_ARENAS_H
#define MISC_ARENAS_H

#include <stdint.h>

#include "misc_export.h"
#include "site_setup.h"

MISC_BEGIN_DECLS

#define ARENA_LIST_MAX    128
#define CORRIDOR_LIST_MAX 32
#define RUNWAY_SWAP_COUNT 8

typedef struct arena_entry {
    uint8_t valid;       /* 1 for a used entry */
    uint8_t arena_index; /* 1-7, 0 when the region is no runway arena */
    uint8_t spare[2];
    uint32_t region_mask; /* the bit of the region that gave the entry */
    char runway[16];      /* corridor text ("09LA"), or the region name */
    char arena_name[16];  /* "3MF" ... "3MD", or empty */
} arena_entry;

typedef struct arena_list {
    int32_t count;
    arena_entry entries[ARENA_LIST_MAX];
} arena_list;

typedef struct corridor_list {
    int32_t count;
    char runway[CORRIDOR_LIST_MAX][16];
} corridor_list;

typedef struct runway_swap {
    char end_a[8];
    char end_b[8];
    int32_t direction; /* 1: end_b becomes end_a, 2: end_a becomes end_b */
} runway_swap;

/* 1-7 for "3MF", "2MF", "1MF", "RWY", "1MD", "2MD", "3MD"; else 0. */
MISC_API int iGetArenaIndex(const char* name) MISC_NOEXCEPT;
/* Fills group[0..3] from one region name; region_number 0-31. */
MISC_API void GetArenaGroup(const char* region_name, arena_entry group[4], int region_number) MISC_NOEXCEPT;
/* By runway text, then by arena name. */
MISC_API int ArenaCompare(const arena_entry* a, const arena_entry* b) MISC_NOEXCEPT;
MISC_API void GetCorridorList(corridor_list* list, const protect_setup* regions, uint32_t mask) MISC_NOEXCEPT;
MISC_API void GetArenaList(arena_list* list, const protect_setup* regions, uint32_t mask) MISC_NOEXCEPT;
/* Copies src and renames the runway regions of swapped runway ends. */
MISC_API void ProtectSetupCopy(protect_setup* dst, const protect_setup* src,
                               const runway_swap swaps[RUNWAY_SWAP_COUNT]) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
