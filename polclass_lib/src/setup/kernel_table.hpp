// The item table of the classifier setup kernels: every structure the
// kernels know is one ordered list of steps (an item, a fixed value, a copy,
// a link, a comment line, a nested structure), built once per band from the
// band-free tables of the item files and the sparse S-band overlay. The
// walker (kernel_walk.cpp) runs every op over these lists.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "polclass_setup.h"

namespace zarn::polclass::detail {

enum class Band : std::uint8_t { C, S };

// Field types of the record.
enum class Type : std::uint8_t { U8, S8, U16, S32, F32, F64, Str };

template <class T>
constexpr Type type_of() {
    using E = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<E, std::uint8_t>)
        return Type::U8;
    else if constexpr (std::is_same_v<E, std::int8_t>)
        return Type::S8;
    else if constexpr (std::is_same_v<E, std::uint16_t>)
        return Type::U16;
    else if constexpr (std::is_same_v<E, std::int32_t>)
        return Type::S32;
    else if constexpr (std::is_same_v<E, float>)
        return Type::F32;
    else if constexpr (std::is_same_v<E, double>)
        return Type::F64;
    else
        static_assert(std::is_same_v<E, void>, "no item type for this field");
}

enum class StepKind : std::uint8_t {
    Item,     // a configuration item
    Fixed,    // a value written in every op
    Copy,     // offset (double) := source (double) + value, in every op
    Link,     // the pointer at offset := the record's address + source, in every op
    Comment,  // a template line (op 6 only)
    Nested,   // another structure on the member at offset
    RunFlags, // the five run flags from usClassificationMethods
};

struct Step {
    StepKind kind = StepKind::Item;
    Type type = Type::F64;
    std::uint32_t offset = 0; // field of the item, fixed value, copy or link; nested member
    std::uint32_t size = 0;   // bytes of a text item
    std::uint32_t source = 0; // copy source, link target
    int flag = -1;            // the step runs only while this byte of the record is not 0
    int link = -1;            // nested: the link set to the member after the visit, NULL without one
    int structure = -1;       // nested: index of the structure
    double lo = 0;            // item limits
    double hi = 0;
    double value = 0; // item default; fixed value; copy addend
    std::string name; // item name, comment line, nested prefix component, name of a fixed entry
    std::string text; // default of a text item
};

struct Structure {
    std::string name;
    std::vector<Step> steps;
};

// The structures of one band, and the 36 names in the order they are
// compared, each with its structure.
struct Kernel {
    std::vector<Structure> structures;
    std::vector<std::pair<std::string, int>> names;
};

const Kernel& kernel(Band band);

// Values of the band's conversion set-up that the tables use as limits and
// fixed values: the user range of the 16-bit reflectivity (types 9 and 15)
// and of the 16-bit differential phase (type 24), through single precision.
struct Conversion {
    double lo16;  // L: -327.6700134277344
    double hi16;  // H: 327.6600036621094
    double phi16; // 359.9945068359375
};
Conversion conversion(Band band);

// Placeholders of the tables for L and H, resolved by the builder.
inline constexpr double L = -1.0e300;
inline constexpr double H = 1.0e300;
// A cell of a matrix that is no item.
inline constexpr double kNo = std::numeric_limits<double>::quiet_NaN();

// Rows of the item tables -------------------------------------------------

struct Limit {
    double lo;
    double hi;
};

// A named item of a record type at a fixed place (header items, derived
// input items).
struct NamedItem {
    const char* name;
    Type type;
    std::uint32_t offset;
    double lo;
    double hi;
    double def;
};
#define PC_ITEM(Rec, field, lo, hi, def)                                                                     \
    ::zarn::polclass::detail::NamedItem {                                                                    \
#field, ::zarn::polclass::detail::type_of < decltype(std::declval <Rec&>().field)>(),                \
            static_cast < std::uint32_t>(offsetof(Rec, field)), lo, hi, def                                  \
    }

// One dMBF parameter over the classes, as the tables show it: the default
// of each class (kNo: no item), the row's limits and up to two classes with
// limits of their own.
struct ClassLimit {
    int cls = -1;
    Limit lim{};
};
struct ParamRow {
    int p;
    std::array<double, POLCLASS_MAX_CLASSES> def;
    Limit lim;
    std::array<ClassLimit, 2> except{};
};

// One dP side of a class: the defaults of its orders.
struct PolyRow {
    int c;
    int s;
    std::array<double, POLCLASS_MAX_ORDERS> def;
};
struct PolyLimit {
    int c;
    int s;
    int o;
    Limit lim;
};

// What an input writes besides its items (the fixed rules).
enum class Rule : std::uint8_t {
    None,
    Identity,    // neutral polynomials of all eight classes
    Shoulders,   // sides 1 and 3 follow sides 0 and 2 of the item classes
    ZdrFixed,    // the snow column of the 2-D beta of Zdr
    KdpFixed,    // the fixed columns of the 2-D beta of Kdp
    CellDerived, // the Zh and height trapezoids from the two items
    CellRhoHV,   // the fixed parameters of the cell classifier's RhoHV
    ZeroUpper,   // dMBF rows 3 to 5 of classes 2 on cleared at the end
};

// The fixed header of a membership input.
struct InputHeader {
    std::array<std::uint16_t, 4> codes; // value codes, 0 = not written
    std::uint8_t group;
    std::uint8_t function;
    std::uint8_t variant;
    std::uint8_t params;
    int sides;  // -1: not written
    int orders; // -1: not written
};

struct InputSpec {
    const char* name = "";
    int classes = 0; // classes with items
    InputHeader header{};
    std::span<const ParamRow> params{};
    int orders = 0; // dP orders that are items
    std::span<const PolyRow> polys{};
    Limit poly_limit[POLCLASS_MAX_ORDERS] = {};
    std::span<const PolyLimit> poly_except{};
    std::array<Rule, 2> rules{};
};

// A derived input: fixed members, then its items.
struct DerivedSpec {
    const char* name;
    std::uint16_t input;
    std::uint16_t result;
    std::uint8_t function;
    std::uint8_t int_params;
    std::uint8_t double_params;
    enum class Fixed : std::uint8_t { None, ZhTexture, PhiTexture } fixed_param;
    std::span<const NamedItem> items;
};

// The fixed members of a classifier block.
struct BlockFixed {
    std::array<std::uint8_t, 4> categories;
    std::array<std::uint16_t, 4> first_tasks;
    int classifier_id; // -1000: an item
    std::uint8_t result_slot;
    std::uint8_t result_first_bit;
    std::uint8_t result_bits;
    std::uint16_t output_type;
    std::uint8_t inputs;
    std::uint8_t derived;
    std::uint8_t mbf;
    std::uint8_t classes;
    std::uint8_t assign_count;
    std::uint8_t rule_function;
    std::uint8_t assign_function;
    std::uint8_t extra_function;
    std::uint16_t task_type;
    std::uint16_t gate_type;
    double gate_threshold; // L or a value
    int max_non_meteo;     // -1: an item
    int non_meteo_id;      // -1: an item
    std::array<std::uint8_t, 8> assign_classes;
    int rule_weight_count;
    std::array<double, 10> rule_weights;
    std::array<std::int32_t, 3> aux;
};
inline constexpr int kItem = -1;
inline constexpr int kIdItem = -1000;

struct BlockSpec {
    const char* name;
    const BlockFixed* fixed;
    std::span<const NamedItem> header;
    std::span<const DerivedSpec* const> derived;
    std::span<const InputSpec* const> inputs;
};

// S-band defaults that differ from the C band's: one item by name, or the
// rows of an input as the S-band tables show them (a class's parameters
// 0 to count - 1, kNo keeping the C value; a dP side whole), or a fixed
// value by its entry name.
struct ItemOverride {
    const char* structure;
    const char* item;
    double def;
};
struct ClassRow {
    int c;
    int count;
    std::array<double, POLCLASS_MAX_PARAMS> def;
};
struct InputOverlay {
    const char* structure;
    std::span<const ClassRow> classes;
    std::span<const PolyRow> polys;
};
struct FixedOverride {
    const char* structure;
    const char* entry;
    double value;
};
struct Overlay {
    std::span<const ItemOverride> items;
    std::span<const InputOverlay> inputs;
    std::span<const FixedOverride> fixed;
};

// The tables of the item files.
const BlockSpec& preclassifier_block();
const BlockSpec& precip_block();
const BlockSpec& cell_block();
const BlockSpec& meteo_block();
const BlockSpec& melt_block();
std::span<const NamedItem> quality_items();
const DerivedSpec& channel_offset_input();
Overlay s_band_quality_pre_cell();
Overlay s_band_meteo_melt();

} // namespace zarn::polclass::detail
