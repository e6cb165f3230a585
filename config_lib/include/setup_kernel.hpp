// The item model of generated setup kernels: a kernel is a set of record
// descriptions, each a constant table of item rows, run by one walker that
// follows the kernel convention of setup_engine.h. config_lib/README.md
// shows how a kernel is written.
//
//   constexpr zarn::config::Item kChannelItems[] = {
//       ZC_NUM(channel_setup, iPortNum, 1024, 65535, 30740),
//       ZC_STR(channel_setup, sXmtName, "").changeable(),
//   };
//   constexpr auto kChannel = ZC_RECORD(channel_setup, kChannelItems);
//
// Nothing here throws or allocates while a kernel runs.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "config_lib_export.h"
#include "setup_engine.h"

namespace zarn::config {

// What an item is: a number field of one of the integer or floating types,
// a text field, a member record, or one of the two rows that are no item: a
// comment line (written by LIM_TYPEOUT only) and a hook (a function run in
// every op at its place, for fixed values and derived fields).
enum class Kind : std::uint8_t { U8, S8, U16, S16, U32, S32, S64, F32, F64, Str, Member, Comment, Hook };

// How a value computed as a double goes into an integer field.
enum class Store : std::uint8_t {
    Truncate, // toward zero through a 32-bit integer (64-bit for 32-bit unsigned and 64-bit fields), low bits kept
    RoundHalfUp, // floor(value + 0.5), as AssignValue
};

namespace flag {
inline constexpr std::uint8_t Changeable = LIM_FLAG_CHANGEABLE; // may be given to LIM_CHANGE
inline constexpr std::uint8_t Hidden = LIM_FLAG_HIDDEN;         // a string kept scrambled in setup text
inline constexpr std::uint8_t Legacy = 4;       // a name of an older layout: read operations only
inline constexpr std::uint8_t Keep = 8;         // handled even where the record is not in use
inline constexpr std::uint8_t Indexed = 16;     // the name ends in "[idim1]"
inline constexpr std::uint8_t ClampRepair = 32; // LIM_REPAIR moves the value to the nearer limit
} // namespace flag

// A field of the record that selects or bounds other items.
struct Field {
    std::uint32_t offset = 0;
    Kind kind = Kind::U8;
};

// A set of selector values: bits for 0 to 63, and whether every other value
// belongs to it.
struct Values {
    std::uint64_t bits = 0;
    bool others = false;
    constexpr Values operator|(Values v) const { return {bits | v.bits, others || v.others}; }
};
consteval Values is(std::initializer_list<int> values) {
    Values v;
    for (int x : values) {
        if (x < 0 || x > 63) throw "selector values lie in 0..63";
        v.bits |= std::uint64_t{1} << x;
    }
    return v;
}
consteval Values range(int lo, int hi) {
    Values v;
    for (int x = lo; x <= hi; ++x) v = v | is({x});
    return v;
}
inline constexpr Values kNonzero{~std::uint64_t{1}, true};

// The item exists only while field holds one of values. The value that
// counts is the one the record held when the walker entered it, except in
// LIM_REPAIR and the reads, which see the value now (so a member follows
// the selector just read); a live condition always sees the value now.
struct Condition {
    Field field{};
    Values values{};
    bool live = false;
};

// What a hook is given: the record, the op, the record's prefix, the
// kernel's io and its running status.
struct HookArgs {
    void* record;
    int op;
    const char* prefix;
    void* io;
    message_code* status;
};
using HookFn = void (*)(const HookArgs&);

struct Record;

// One row of an item table. Rows are made by the ZC_ macros below and
// refined by the builders (ZC_NUM(...).changeable().when(...)).
struct Item {
    const char* name = "";
    Kind kind = Kind::U8;
    std::uint8_t flags = 0;
    bool conditional = false;
    bool counted = false;
    std::uint16_t key_length = 0; // the name without "[idim1]"
    std::uint32_t offset = 0;
    std::uint32_t count = 1;  // entries of an array
    std::uint32_t stride = 0; // bytes from one entry to the next
    std::uint32_t size = 0;   // bytes of a text field
    double lo = 0;
    double hi = 0;
    double def = 0;
    const char* text = nullptr; // default of a text field; line of a comment
    const Record* member = nullptr;
    HookFn hook = nullptr;
    Condition condition{};
    Field counter{}; // in LIM_TEST, LIM_REPAIR and LIM_TYPEOUT only the first min(counter, count) entries

    constexpr Item named(const char* n) const {
        Item i = *this;
        i.name = n;
        const std::string_view v(n);
        if (i.kind == Kind::Member) {
            // A member array's entries are named by the walker ("Channel[3]").
            i.key_length = static_cast<std::uint16_t>(v.size());
            return i;
        }
        const bool indexed = v.ends_with("[idim1]");
        i.flags = static_cast<std::uint8_t>(indexed ? (i.flags | flag::Indexed) : (i.flags & ~flag::Indexed));
        i.key_length = static_cast<std::uint16_t>(indexed ? v.size() - 7 : v.size());
        return i;
    }
    constexpr Item with(std::uint8_t f) const {
        Item i = *this;
        i.flags |= f;
        return i;
    }
    constexpr Item changeable() const { return with(flag::Changeable); }
    constexpr Item hidden() const { return with(flag::Hidden); }
    constexpr Item keep() const { return with(flag::Keep); }
    constexpr Item legacy() const { return with(flag::Legacy); }
    // A count of entries: LIM_REPAIR brings it to the nearer limit rather
    // than the default, so that a count too large keeps the entries it
    // counts (as many as allowed). The value is taken as the count bounds
    // take it (a 32-bit unsigned count as signed).
    constexpr Item repair_to_limits() const { return with(flag::ClampRepair); }
    constexpr Item when(Field f, Values v) const {
        Item i = *this;
        i.conditional = true;
        i.condition = {f, v, false};
        return i;
    }
    constexpr Item when_live(Field f, Values v) const {
        Item i = when(f, v);
        i.condition.live = true;
        return i;
    }
    constexpr Item counted_by(Field f) const {
        Item i = *this;
        i.counted = true;
        i.counter = f;
        return i;
    }
    // Entries that are not the field's own array (an old name that fills
    // one member of several records of an array).
    constexpr Item entries(std::uint32_t n, std::uint32_t bytes_apart) const {
        Item i = *this;
        i.count = n;
        i.stride = bytes_apart;
        return i;
    }
};

// A record type of a kernel: its structure name, its items in the order of
// the text, and what the walker needs to know of them.
struct Record {
    const char* name = "";
    const Item* items = nullptr;
    std::uint32_t item_count = 0;
    const std::uint16_t* index = nullptr; // keyed items, in the order of their names
    std::uint32_t index_count = 0;
    std::uint32_t size = 0;
    Store store = Store::Truncate;
    // In LIM_TEST, LIM_REPAIR and LIM_TYPEOUT, while this says true only the
    // items marked keep() are handled (a region without a name).
    bool (*unused)(const void* record) = nullptr;
    bool own_hooks = false;  // hook rows among its items
    bool tree_hooks = false; // hook rows here or in a member record
    bool snapshot = false;   // conditions that see the value at entry

    constexpr Record rounding() const {
        Record r = *this;
        r.store = Store::RoundHalfUp;
        return r;
    }
    constexpr Record unused_when(bool (*fn)(const void*)) const {
        Record r = *this;
        r.unused = fn;
        return r;
    }
};

// Runs op over one record described by r (the kernel convention, with the
// description in place of the structure name). Returns 1 or the last
// failure met.
CONFIG_LIB_API message_code run_record(const Record& r, void* record, int op, const char* prefix,
                                       void* io) noexcept;

// The body of a kernel: the record of records whose name is structName, run
// as run_record; CONFIG_LIB_MSG_UNKNOWN_STRUCTURE with the name as modifier
// when there is none.
CONFIG_LIB_API message_code run_kernel(std::span<const Record* const> records, const char* structName,
                                       void* record, int op, const char* prefix, void* io) noexcept;

namespace detail {

template <class>
inline constexpr bool kUnsupported = false;

template <class T>
consteval Kind kind_of() {
    using E = std::remove_cv_t<std::remove_all_extents_t<T>>;
    if constexpr (std::is_same_v<E, char>)
        return Kind::Str;
    else if constexpr (std::is_same_v<E, unsigned char>)
        return Kind::U8;
    else if constexpr (std::is_same_v<E, signed char>)
        return Kind::S8;
    else if constexpr (std::is_same_v<E, std::uint16_t>)
        return Kind::U16;
    else if constexpr (std::is_same_v<E, std::int16_t>)
        return Kind::S16;
    else if constexpr (std::is_same_v<E, std::uint32_t>)
        return Kind::U32;
    else if constexpr (std::is_same_v<E, std::int32_t>)
        return Kind::S32;
    else if constexpr (std::is_same_v<E, std::int64_t> || std::is_same_v<E, long long>)
        return Kind::S64;
    else if constexpr (std::is_same_v<E, float>)
        return Kind::F32;
    else if constexpr (std::is_same_v<E, double>)
        return Kind::F64;
    else
        static_assert(kUnsupported<T>, "no item kind for this field type");
}

template <class T>
consteval Field field_of(std::size_t offset) {
    static_assert(!std::is_array_v<T>, "a selector or count is one number");
    return Field{static_cast<std::uint32_t>(offset), kind_of<T>()};
}

template <class T>
consteval Item number(const char* plain, const char* indexed, std::size_t offset, double lo, double hi,
                      double def) {
    static_assert(std::rank_v<T> <= 1, "number arrays have one dimension");
    Item i;
    i.kind = kind_of<T>();
    static_assert(kind_of<T>() != Kind::Str, "use ZC_STR for text fields");
    i.offset = static_cast<std::uint32_t>(offset);
    i.count = std::is_array_v<T> ? static_cast<std::uint32_t>(std::extent_v<T>) : 1;
    i.stride = sizeof(std::remove_all_extents_t<T>);
    i.lo = lo;
    i.hi = hi;
    i.def = def;
    return i.named(std::is_array_v<T> ? indexed : plain);
}

template <class T>
consteval Item text(const char* plain, const char* indexed, std::size_t offset, const char* def) {
    static_assert(kind_of<T>() == Kind::Str && std::rank_v<T> >= 1 && std::rank_v<T> <= 2,
                  "a text field is char[n]");
    Item i;
    i.kind = Kind::Str;
    i.offset = static_cast<std::uint32_t>(offset);
    i.size = static_cast<std::uint32_t>(std::extent_v<T, std::rank_v<T> - 1>);
    i.count = std::rank_v<T> == 2 ? static_cast<std::uint32_t>(std::extent_v<T>) : 1;
    i.stride = i.size;
    i.text = def;
    return i.named(std::rank_v<T> == 2 ? indexed : plain);
}

template <class T>
consteval Item member(const char* name, std::size_t offset, const Record& r) {
    static_assert(std::is_class_v<std::remove_all_extents_t<T>> ||
                      std::is_union_v<std::remove_all_extents_t<T>>,
                  "a member is a record");
    static_assert(std::rank_v<T> <= 1, "member arrays have one dimension");
    Item i;
    i.kind = Kind::Member;
    i.offset = static_cast<std::uint32_t>(offset);
    i.count = std::is_array_v<T> ? static_cast<std::uint32_t>(std::extent_v<T>) : 1;
    i.stride = sizeof(std::remove_all_extents_t<T>);
    i.member = &r;
    if (std::is_array_v<T>) i.flags |= flag::Indexed;
    return i.named(name);
}

consteval Item comment(const char* line) {
    Item i;
    i.kind = Kind::Comment;
    i.text = line;
    return i;
}

consteval Item hook(HookFn fn) {
    Item i;
    i.kind = Kind::Hook;
    i.hook = fn;
    return i;
}

constexpr bool keyed(const Item& i) {
    return i.kind != Kind::Comment && i.kind != Kind::Hook;
}

// The keyed items of a table in the order of their names (ties in table
// order), which the reads search by the names of the lines.
template <std::size_t N>
struct Index {
    std::array<std::uint16_t, N> order{};
    std::uint32_t count = 0;
};

template <std::size_t N>
consteval Index<N> make_index(const Item (&items)[N]) {
    static_assert(N < 65536, "an item table holds fewer than 65536 rows");
    Index<N> x;
    for (std::size_t i = 0; i < N; ++i)
        if (keyed(items[i])) x.order[x.count++] = static_cast<std::uint16_t>(i);
    std::sort(x.order.begin(), x.order.begin() + x.count, [&](std::uint16_t a, std::uint16_t b) {
        const std::string_view ka(items[a].name, items[a].key_length);
        const std::string_view kb(items[b].name, items[b].key_length);
        return ka < kb || (ka == kb && a < b);
    });
    return x;
}

template <const auto& Items>
inline constexpr auto kIndexOf = make_index(Items);

template <const auto& Items>
consteval Record make_record(const char* name, std::size_t size) {
    Record r;
    r.name = name;
    r.items = Items;
    r.item_count = static_cast<std::uint32_t>(std::size(Items));
    r.index = kIndexOf<Items>.order.data();
    r.index_count = kIndexOf<Items>.count;
    r.size = static_cast<std::uint32_t>(size);
    for (const Item& i : Items) {
        if (i.kind == Kind::Hook) r.own_hooks = true;
        if (i.kind == Kind::Member && i.member->tree_hooks) r.tree_hooks = true;
        if (i.conditional && !i.condition.live) r.snapshot = true;
    }
    r.tree_hooks = r.tree_hooks || r.own_hooks;
    return r;
}

} // namespace detail
} // namespace zarn::config

// Rows of item tables. Rec is the C record type, field its member (a path
// such as dsi.printer or Channel[0].iPortNum where needed); the item's name
// is the field's name, with "[idim1]" behind it for an array.
#define ZC_FIELD(Rec, field)                                                                                 \
    ::zarn::config::detail::field_of<decltype(std::declval<Rec&>().field)>(offsetof(Rec, field))
#define ZC_NUM(Rec, field, lo, hi, def)                                                                      \
    ::zarn::config::detail::number<decltype(std::declval<Rec&>().field)>(#field, #field "[idim1]",           \
                                                                         offsetof(Rec, field), lo, hi, def)
#define ZC_STR(Rec, field, def)                                                                              \
    ::zarn::config::detail::text<decltype(std::declval<Rec&>().field)>(#field, #field "[idim1]",             \
                                                                       offsetof(Rec, field), def)
#define ZC_MEMBER(Rec, field, record)                                                                        \
    ::zarn::config::detail::member<decltype(std::declval<Rec&>().field)>(#field, offsetof(Rec, field), record)
// The same rows under a name other than the field's ("[idim1]" at its end
// for one line an entry; without it every entry reads the same line).
#define ZC_NUM_AS(Rec, field, name, lo, hi, def) ZC_NUM(Rec, field, lo, hi, def).named(name)
#define ZC_STR_AS(Rec, field, name, def)         ZC_STR(Rec, field, def).named(name)
#define ZC_MEMBER_AS(Rec, field, name, record)   ZC_MEMBER(Rec, field, record).named(name)
// A name of an older layout, read into field by the read operations only.
#define ZC_LEGACY(Rec, field, name, lo, hi) ZC_NUM(Rec, field, lo, hi, 0).named(name).legacy()
#define ZC_COMMENT(line)                    ::zarn::config::detail::comment(line)
#define ZC_HOOK(fn)                         ::zarn::config::detail::hook(fn)
// The description of the record type Rec, under the name of the type or
// under another structure name.
#define ZC_RECORD(Rec, items)          ::zarn::config::detail::make_record<items>(#Rec, sizeof(Rec))
#define ZC_RECORD_AS(Rec, name, items) ::zarn::config::detail::make_record<items>(name, sizeof(Rec))
