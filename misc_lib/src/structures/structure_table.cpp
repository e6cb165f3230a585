// The selector rules of the structure table, and the checks at compile
// time that the packed records and the table agree: every record's size
// and field offsets, the composite sums, and every entry inside its
// structure in both generations.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstddef>

#include "detail/structure_table.hpp"

namespace zarn::misc::table {

namespace record_checks {
// Checks at compile time that the C records, the field list in misc_structs.def and the structure
// table describe the same layouts. The macros turn each line of the list into a static_assert on
// the generation-2 record, and the asserts after them tie composite sizes to the sums of their
// parts. entries_fit() then walks the table for both generations, which covers generation 1, where
// there is no C record to measure. Nothing here runs in the program: a mismatch stops the build.
#define ZS_BEGIN(name, gen1, gen2)                                                                           \
    namespace name##_record {                                                                                \
        using S = ::name;                                                                                    \
        static_assert(sizeof(S) == (gen2), #name);
// Closes the namespace opened by ZS_BEGIN. Each record has its own, so the alias S can be declared
// again for the next one.
#define ZS_END(name)               }
#define ZX_BEGIN(name, gen1, gen2) ZS_BEGIN(name, gen1, gen2)
#define ZX_END(name)               }
#define ZXA(type, field, gen2, gen1, count)                                                                  \
    static_assert(offsetof(S, field) == (gen2) && sizeof(S::field) == sizeof(type) * (count), #field);
#define ZF(type, field, gen2, gen1)                                                                          \
    static_assert(offsetof(S, field) == (gen2) && sizeof(S::field) == sizeof(type), #field);
// An array is checked by its total size, so 4 elements of a 2-byte type must take 8 bytes.
#define ZA(type, field, gen2, gen1, count)                                                                   \
    static_assert(offsetof(S, field) == (gen2) && sizeof(S::field) == sizeof(type) * (count), #field);
// The leading :: takes the member's type from the global scope, where the records are declared,
// not from the namespaces around this list.
#define ZM(type, field, gen2, gen1)                                                                          \
    static_assert(offsetof(S, field) == (gen2) && sizeof(S::field) == sizeof(::type), #field);
#define ZMA(type, field, gen2, gen1, count)                                                                  \
    static_assert(offsetof(S, field) == (gen2) && sizeof(S::field) == sizeof(::type) * (count), #field);
// The rule plays no part in the layout; only the place and size of the selected member are
// checked.
#define ZSEL(rule, type, field, gen2, gen1)                                                                  \
    static_assert(offsetof(S, field) == (gen2) && sizeof(S::field) == sizeof(::type), #field);
// Expands to nothing: the field has only a generation-1 offset, so the generation-2 record has no
// member to compare.
#define ZG1(type, field, gen1)
#define ZOV(type, path, gen2, gen1)                                                                          \
    static_assert(offsetof(S, path) == (gen2) && sizeof(S::path) == sizeof(type), #path);
#define ZPAD(field, bytes)
#define ZU_BEGIN(name, size)                                                                                 \
    namespace name##_union {                                                                                 \
        using U = ::name;                                                                                    \
        static_assert(sizeof(U) == (size), #name);
// An alternative may be smaller than the union but must fit inside it.
#define ZU_ALT(type, field) static_assert(sizeof(::type) <= sizeof(U), #type);
#define ZU_END(name)        }
#include "misc_stored_names.h"
#include "misc_structs.def"
#include "misc_stored_names_end.h"
#undef ZS_BEGIN
#undef ZS_END
#undef ZX_BEGIN
#undef ZX_END
#undef ZXA
#undef ZF
#undef ZA
#undef ZM
#undef ZMA
#undef ZSEL
#undef ZG1
#undef ZOV
#undef ZPAD
#undef ZU_BEGIN
#undef ZU_ALT
#undef ZU_END
} // namespace record_checks

// Adding or removing a structure in the table means changing this count too.
static_assert(kStructureCount == 88);
static_assert(sizeof(product_hdr) == 640 && 640 == 12 + 320 + 308);
// The literal sum lists the sizes of the parts in order, so a record that changes size needs its
// sum brought up to date as well.
static_assert(sizeof(task_configuration) == 2612 &&
              2612 == 12 + 120 + 320 + 320 + 160 + 320 + 320 + 320 + 720);
// The 2612 is the size of task_configuration, so a change to that record must be carried into this
// sum.
static_assert(sizeof(ingest_header) == 4884 && 4884 == 12 + 480 + 2612 + 128 + 1652);
static_assert(offsetof(product_configuration, product_specific) == 164 &&
              sizeof(product_specific_info) == 80);

namespace {

// The largest generation-1 size of a union's alternatives.
constexpr int union_gen1_size(const Union& u) {
    // Worked out from the alternatives because the size stored in a union is the one extent() uses
    // for generation 2.
    int size = 0;
    for (const UnionAlternative& a : u.alternatives) size = std::max(size, size_of(a.type, 1));
    return size;
}

// The extent in bytes of one entry in a generation, -1 when it cannot be
// resolved.
constexpr int extent(const Entry& e, int generation) {
    switch (e.kind) {
    case Kind::Run:
        // A run of 16 values of width 2 takes 32 bytes, the same in both generations.
        return e.width * e.count;
    case Kind::Member: {
        const int one = size_of(e.type, generation);
        return one < 0 ? -1 : one * e.count;
    }
    case Kind::Chosen: {
        const int u = union_index_of(e.type);
        if (u < 0) return -1;
        // A chosen member is measured by its union's largest alternative, so the entry fits
        // whichever structure the selector picks.
        return generation == 2 ? kUnions[u].size : union_gen1_size(kUnions[u]);
    }
    }
    return -1;
}

// Tests each entry in each generation that has it. In a 12-byte structure a 4-byte field at offset
// 8 fits, as 8 + 4 = 12, while one at offset 9 fails.
constexpr bool entries_fit() {
    for (const Structure& s : kStructures) {
        for (const Entry& e : s.entries) {
            for (int g = 1; g <= 2; ++g) {
                const int offset = g == 1 ? e.gen1 : e.gen2;
                const int size = g == 1 ? s.gen1_size : s.gen2_size;
                if (offset < 0) continue;
                const int n = extent(e, g);
                if (n < 0 || size < 0 || offset + n > size) return false;
            }
            // An entry may be absent from one generation, but one absent from both could never be
            // converted and is taken as a table error.
            if (e.gen1 < 0 && e.gen2 < 0) return false;
        }
    }
    return true;
}
// convert_field() adds table offsets to its pointers without checking bounds, so this is where a
// wrong offset or count in the table is caught.
static_assert(entries_fit());

} // namespace

} // namespace zarn::misc::table
