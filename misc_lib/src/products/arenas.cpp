// Runway arenas of protected regions, their lists and runway swaps.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "arenas.h"

namespace {

// Derives runway arenas from region names such as 09L_1MF. GetArenaGroup splits a name and
// produces up to four entries, covering both ends of the runway; the two list functions gather
// these through each_entry, drop duplicates and sort. ProtectSetupCopy copies a setup and renames
// regions to the opposite runway end. All of this relies on the order of this table: 8 - k is
// arena k seen from the other end, and 4 is its own mirror.
constexpr const char* kArenaNames[8] = {"", "3MF", "2MF", "1MF", "RWY", "1MD", "2MD", "3MD"};

// Copy of a text of at most n characters, NUL-filled in a field of size.
void set_text(char* field, std::size_t size, const char* text, std::size_t n) {
    std::memset(field, 0, size);
    // Copying at most size - 1 characters leaves the last zeroed byte as terminator.
    std::memcpy(field, text, std::min({strnlen(text, n), n, size - 1}));
}

// Two digits, side and way: 9, 'L' and 'A' give "09LA".
void corridor(char out[16], int number, char side, char way) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%c%c", number, side, way);
    set_text(out, 16, text, 15);
}

void fill(arena_entry& e, int k, int number, char side, char way, std::uint32_t mask) {
    e.valid = 1;
    e.arena_index = static_cast<std::uint8_t>(k);
    e.region_mask = mask;
    corridor(e.runway, number, side, way);
    set_text(e.arena_name, sizeof e.arena_name, kArenaNames[k], 15);
}

// A region name as the lists take it: at most 12 characters, trailing
// blanks stripped.
void region_name(char out[13], const one_protected_region& r) {
    std::memcpy(out, r.sname, 12);
    out[12] = '\0';
    std::size_t n = strnlen(out, 12);
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = '\0';
}

template <typename Add>
void each_entry(const protect_setup* regions, std::uint32_t mask, Add add) {
    for (int r = 0; r < 32; ++r) {
        const one_protected_region& region = regions->protected_regions[r];
        // A name that begins with a blank marks an entry to pass over. Bit r of the mask selects
        // region r.
        if (region.sname[0] == ' ' || (mask & (1u << r)) == 0) continue;
        char name[13];
        region_name(name, region);
        arena_entry group[4];
        GetArenaGroup(name, group, r);
        for (const arena_entry& e : group)
            if (e.valid) add(e);
    }
}

} // namespace

// Returns 1 to 7, or 0 for a null or unknown name. GetArenaGroup depends on the null case when a
// region name has no second part.
extern "C" int iGetArenaIndex(const char* name) noexcept {
    if (name == nullptr) return 0;
    for (int k = 1; k <= 7; ++k)
        if (std::strcmp(name, kArenaNames[k]) == 0) return k;
    return 0;
}

// 09L_1MF gives 09LA with 1MF and 27RD with 1MD. 09L_RWY gives all four entries: 09LA, 09LD, 27RA
// and 27RD.
extern "C" void GetArenaGroup(const char* region_name, arena_entry group[4], int region_number) noexcept {
    std::memset(group, 0, 4 * sizeof(arena_entry));
    if (region_name == nullptr) return;
    char copy[16] = {};
    // strtok_r writes into its text, so it works on a copy.
    std::memcpy(copy, region_name, strnlen(region_name, 15));
    char* save = nullptr;
    const char* runway = strtok_r(copy, "_", &save);
    if (runway == nullptr) return;
    const char* arena = strtok_r(nullptr, "_", &save);
    // A region number outside 0 to 31 gets an empty mask, since shifting by it would be undefined.
    const std::uint32_t mask = region_number >= 0 && region_number < 32 ? 1u << region_number : 0u;
    // This entry holds just the first part of the name. It stands alone if a check below fails;
    // otherwise the first fill overwrites it.
    group[0].valid = 1;
    group[0].region_mask = mask;
    set_text(group[0].runway, sizeof group[0].runway, runway, 15);
    if (std::strlen(runway) != 3 || runway[0] < '0' || runway[0] > '9' || runway[1] < '0' || runway[1] > '9')
        return;
    const int r = (runway[0] - '0') * 10 + (runway[1] - '0');
    const int k = iGetArenaIndex(arena);
    const char side = runway[2];
    if (r < 1 || r > 36 || k == 0 || std::strchr("-CLR", side) == nullptr || side == '\0') return;
    // The opposite end is 18 away: 9 gives 27, and 18 gives 0, which is written as 36.
    int q = (r + 18) % 36;
    if (q == 0) q = 36;
    // Left and right change places from the other end; C and - stay.
    const char other = side == 'L' ? 'R' : side == 'R' ? 'L' : side;
    int n = 0;
    if (k <= 4) fill(group[n++], k, r, side, 'A', mask);
    if (k >= 4) {
        fill(group[n++], k, r, side, 'D', mask);
        fill(group[n++], 8 - k, q, other, 'A', mask);
    }
    if (k <= 4) fill(group[n++], 8 - k, q, other, 'D', mask);
}

extern "C" int ArenaCompare(const arena_entry* a, const arena_entry* b) noexcept {
    const int c = strncmp(a->runway, b->runway, sizeof a->runway);
    return c != 0 ? c : strncmp(a->arena_name, b->arena_name, sizeof a->arena_name);
}

extern "C" void GetCorridorList(corridor_list* list, const protect_setup* regions,
                                std::uint32_t mask) noexcept {
    std::memset(list, 0, sizeof *list);
    each_entry(regions, mask, [&](const arena_entry& e) {
        for (int i = 0; i < list->count; ++i)
            if (strncmp(list->runway[i], e.runway, 16) == 0) return;
        // Once the list is full, further corridors are dropped without notice.
        if (list->count < CORRIDOR_LIST_MAX) std::memcpy(list->runway[list->count++], e.runway, 16);
    });
    std::qsort(list->runway, static_cast<std::size_t>(list->count), 16, [](const void* a, const void* b) {
        return strncmp(static_cast<const char*>(a), static_cast<const char*>(b), 16);
    });
}

extern "C" void GetArenaList(arena_list* list, const protect_setup* regions, std::uint32_t mask) noexcept {
    std::memset(list, 0, sizeof *list);
    each_entry(regions, mask, [&](const arena_entry& e) {
        // Entries equal in runway and arena count as one, and the first found keeps its
        // region_mask.
        for (int i = 0; i < list->count; ++i)
            if (ArenaCompare(&list->entries[i], &e) == 0) return;
        if (list->count < ARENA_LIST_MAX) list->entries[list->count++] = e;
    });
    std::qsort(list->entries, static_cast<std::size_t>(list->count), sizeof(arena_entry),
               [](const void* a, const void* b) {
                   return ArenaCompare(static_cast<const arena_entry*>(a),
                                       static_cast<const arena_entry*>(b));
               });
}

extern "C" void ProtectSetupCopy(protect_setup* dst, const protect_setup* src,
                                 const runway_swap swaps[RUNWAY_SWAP_COUNT]) noexcept {
    // memmove allows dst and src to be the same setup.
    std::memmove(dst, src, sizeof *dst);
    for (one_protected_region& region : dst->protected_regions) {
        char* name = region.sname;
        if (name[0] == ' ' || name[3] != '_') continue;
        const runway_swap* swap = nullptr;
        for (int i = 0; i < RUNWAY_SWAP_COUNT && swap == nullptr; ++i) {
            const runway_swap& s = swaps[i];
            // Direction 1 moves regions from end_b to end_a, direction 2 the other way. The first
            // matching swap wins.
            if ((s.direction == 1 && strncmp(name, s.end_b, 3) == 0) ||
                (s.direction == 2 && strncmp(name, s.end_a, 3) == 0))
                swap = &s;
        }
        if (swap == nullptr) continue;
        char arena[9] = {};
        std::memcpy(arena, name + 4, 8);
        std::size_t n = strnlen(arena, 8);
        while (n > 0 && arena[n - 1] == ' ') --n;
        arena[n] = '\0';
        const int k = iGetArenaIndex(arena);
        // Names with an unknown arena are copied unchanged.
        if (k == 0) continue;
        const char* end = swap->direction == 1 ? swap->end_a : swap->end_b;
        char text[32];
        // With direction 1, end_a 09L and end_b 27R, the region 27R_1MF becomes 09L_1MD, as 8 - 3
        // = 5.
        const int len = std::snprintf(text, sizeof text, "%.*s_%s", static_cast<int>(strnlen(end, 8)), end,
                                      kArenaNames[8 - k]);
        // The name field is padded with blanks and has no terminator, the form that region_name
        // strips again.
        std::memset(name, ' ', 12);
        std::memcpy(name, text, static_cast<std::size_t>(std::min(len, 12)));
    }
}
