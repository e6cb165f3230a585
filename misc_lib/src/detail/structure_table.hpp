// The structure table: for every structure of the catalogue its sizes in
// both generations and its entries in the order of conversion, made from
// the rows of misc_structs.def, the same rows that declare the packed
// records. The converter finds structures by name.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "misc_structs.h"

namespace zarn::misc::table {

enum class Kind : std::uint8_t {
    Run,    // width 1, 2 or 4 bytes, count values
    Member, // count member structures
    Chosen, // one member chosen by a selector rule
};

struct Entry {
    Kind kind;
    std::uint8_t width;    // bytes of one value (runs)
    std::int16_t gen1;     // offset, -1 when absent
    std::int16_t gen2;     // offset, -1 when absent
    std::uint16_t count;   // values or members
    std::string_view type; // member structure or union
    std::string_view field;
    int rule; // ZARN_SEL_* of a chosen member
};

struct Structure {
    std::string_view name;
    int gen1_size; // -1: no generation-1 layout
    int gen2_size;
    std::span<const Entry> entries;
};

struct UnionAlternative {
    std::string_view type;
    std::string_view field;
};

struct Union {
    std::string_view name;
    int size; // generation 2
    std::span<const UnionAlternative> alternatives;
};

namespace rows {
#define ZS_BEGIN(name, gen1, gen2) inline constexpr Entry name[] = {
#define ZS_END(name)                                                                                         \
    }                                                                                                        \
    ;
#define ZX_BEGIN(name, gen1, gen2) ZS_BEGIN(name, gen1, gen2)
#define ZX_END(name)                                                                                         \
    }                                                                                                        \
    ;
#define ZXA(type, field, gen2, gen1, count) {Kind::Run, sizeof(type), gen1, gen2, count, {}, #field, 0},
#define ZF(type, field, gen2, gen1)         {Kind::Run, sizeof(type), gen1, gen2, 1, {}, #field, 0},
#define ZA(type, field, gen2, gen1, count)  {Kind::Run, sizeof(type), gen1, gen2, count, {}, #field, 0},
#define ZM(type, field, gen2, gen1)         {Kind::Member, 0, gen1, gen2, 1, #type, #field, 0},
#define ZMA(type, field, gen2, gen1, count) {Kind::Member, 0, gen1, gen2, count, #type, #field, 0},
#define ZSEL(rule, type, field, gen2, gen1) {Kind::Chosen, 0, gen1, gen2, 1, #type, #field, rule},
#define ZG1(type, field, gen1)              {Kind::Run, sizeof(type), gen1, -1, 1, {}, #field, 0},
#define ZOV(type, path, gen2, gen1)         {Kind::Run, sizeof(type), gen1, gen2, 1, {}, #path, 0},
#define ZPAD(field, bytes)
#define ZU_BEGIN(name, size) inline constexpr UnionAlternative name[] = {
#define ZU_ALT(type, field)  {#type, #field},
#define ZU_END(name)                                                                                         \
    }                                                                                                        \
    ;
#include "misc_structs.def"
#undef ZS_BEGIN
#undef ZS_END
#undef ZX_BEGIN
#undef ZX_END
#undef ZU_BEGIN
#undef ZU_ALT
#undef ZU_END
} // namespace rows

#define ZS_BEGIN(name, gen1, gen2) {#name, gen1, gen2, rows::name},
#define ZS_END(name)
#define ZX_BEGIN(name, gen1, gen2) ZS_BEGIN(name, gen1, gen2)
#define ZX_END(name)
#define ZU_BEGIN(name, size)
#define ZU_ALT(type, field)
#define ZU_END(name)
#undef ZXA
#undef ZF
#undef ZA
#undef ZM
#undef ZMA
#undef ZSEL
#undef ZG1
#undef ZOV
#define ZXA(type, field, gen2, gen1, count)
#define ZF(type, field, gen2, gen1)
#define ZA(type, field, gen2, gen1, count)
#define ZM(type, field, gen2, gen1)
#define ZMA(type, field, gen2, gen1, count)
#define ZSEL(rule, type, field, gen2, gen1)
#define ZG1(type, field, gen1)
#define ZOV(type, path, gen2, gen1)
inline constexpr Structure kStructures[] = {
#include "misc_structs.def"
};
#undef ZS_BEGIN
#undef ZX_BEGIN
#undef ZU_BEGIN
#undef ZU_END
#define ZS_BEGIN(name, gen1, gen2)
#define ZX_BEGIN(name, gen1, gen2)
#define ZU_BEGIN(name, size) {#name, size, rows::name},
#define ZU_END(name)
inline constexpr Union kUnions[] = {
#include "misc_structs.def"
};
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

inline constexpr std::size_t kStructureCount = std::size(kStructures);

// The index of the structure of that name in kStructures, or -1.
constexpr int index_of(std::string_view name) {
    for (std::size_t i = 0; i < kStructureCount; ++i) {
        if (kStructures[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// The structure of that name, or null.
inline const Structure* find(std::string_view name) {
    const int i = index_of(name);
    return i < 0 ? nullptr : &kStructures[i];
}

// The index of the union of that name in kUnions, or -1.
constexpr int union_index_of(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kUnions); ++i) {
        if (kUnions[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// The offset of a structure's field in a generation (1 or 2), -1 where
// the field is absent or unknown: for what is read of a structure before
// it is converted.
constexpr int offset_of(std::string_view structure, std::string_view field, int generation) {
    const int i = index_of(structure);
    if (i < 0) return -1;
    for (const Entry& e : kStructures[i].entries) {
        if (e.field == field) return generation == 1 ? e.gen1 : e.gen2;
    }
    return -1;
}

// The size of a structure in a generation (1 or 2), -1 when it has none.
constexpr int size_of(std::string_view name, int generation) {
    const int i = index_of(name);
    if (i < 0) return -1;
    return generation == 1 ? kStructures[i].gen1_size : kStructures[i].gen2_size;
}

// What a product type selects in the product configuration: its member
// and the generation-1 words of the member (offsets in the configuration)
// that generation 2 keeps in x_scale (88) and y_scale (92), 0 for none.
struct ProductMember {
    std::string_view member; // empty: not convertible
    bool has_layout;         // false: the member is named but has no layout
    int x_scale_from;
    int y_scale_from;
};

// The scan member of scan_mode: its structure, empty for mode 6 (no
// member, left zero); valid false for a mode outside 1 to 7.
struct ScanMember {
    bool valid;
    std::string_view member;
};

// The generation-1 bytes of product_configuration that widen into the
// colour scale in generation 2 (offsets in product_configuration).
struct WidenedByte {
    int gen1;
    int gen2;
    int gen2_width;
};
inline constexpr WidenedByte kColorScaleBytes[] = {{142, 286, 2}, {143, 272, 4}};

// The member of product_type, per the union table; a type outside 1 to 40
// gives an empty member.
constexpr ProductMember product_member(int product_type) {
    struct Row {
        int type;
        std::string_view member;
        int x_from;
        int y_from;
    };
    constexpr Row kRows[] = {
        {1, "ppi_psi_struct", 182, 0},    {2, "rhi_psi_struct", 182, 186},
        {3, "cappi_psi_struct", 180, 0},  {4, "cross_psi_struct", 182, 186},
        {5, "top_psi_struct", 180, 0},    {6, "track_psi_struct", 0, 0},
        {7, "rain_psi_struct", 180, 0},   {8, "rain_psi_struct", 180, 0},
        {9, "vvp_psi_struct", 0, 0},      {10, "vil_psi_struct", 180, 0},
        {11, "shear_psi_struct", 180, 0}, {12, "warn_psi_struct", 0, 0},
        {13, "catch_psi_struct", 0, 0},   {14, "rti_psi_struct", 0, 0},
        {15, "raw_psi_struct", 0, 0},     {16, "maximum_psi_struct", 180, 0},
        {17, "user_psi_struct", 180, 0},  {18, "cross_psi_struct", 182, 186},
        {19, "other_psi_struct", 0, 0},   {20, "other_psi_struct", 0, 0},
        {21, "sline_psi_struct", 0, 0},   {22, "wind_psi_struct", 0, 0},
        {23, "beam_psi_struct", 0, 0},    {24, "other_psi_struct", 0, 0},
        {25, "fcast_psi_struct", 0, 0},   {26, "ndop_psi_struct", 0, 0},
        {27, "other_psi_struct", 0, 0},   {28, "comp_psi_struct", 0, 0},
        {29, "tdwr_psi_struct", 0, 0},    {30, "gage_psi_struct", 0, 0},
        {31, "dwell_psi_struct", 0, 0},   {32, "sri_psi_struct", 0, 0},
        {33, "top_psi_struct", 0, 0},     {34, "top_psi_struct", 0, 0},
        {35, "vad_psi_struct", 0, 0},     {36, "top_psi_struct", 0, 0},
        {37, "sat_psi_struct", 0, 0},     {38, "vil_psi_struct", 0, 0},
        {39, "obz_psi_struct", 0, 0},     {40, "mlhgt_psi_struct", 0, 0},
    };
    if (product_type < 1 || product_type > 40) return {};
    const Row& r = kRows[product_type - 1];
    return {r.member, index_of(r.member) >= 0, r.x_from, r.y_from};
}

constexpr ScanMember scan_member(int scan_mode) {
    switch (scan_mode) {
    case 1:
    case 4:
        return {true, "task_ppi_scan_info"};
    case 2:
    case 7:
        return {true, "task_rhi_scan_info"};
    case 3:
        return {true, "task_manual_scan_info"};
    case 5:
        return {true, "task_file_scan_info"};
    case 6:
        return {true, {}};
    default:
        return {false, {}};
    }
}

// The mode member of major_mode.
constexpr std::string_view dsp_mode_member(int major_mode) {
    return major_mode == 6 ? "task_dsp_mode_batch" : "task_dsp_mode_other";
}

// Regions of a protect_setup converted between the two generations given.
constexpr int protected_region_count(int from_generation, int to_generation) {
    return from_generation == 2 && to_generation == 2 ? 32 : 16;
}

} // namespace zarn::misc::table
