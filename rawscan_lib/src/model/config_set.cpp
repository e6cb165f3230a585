// Typed attribute sets: a hash table of a fixed number of buckets, each a
// circular doubly linked list of items in the order of adding. The hash is
// Bob Jenkins' lookup2 (1996), so the walk order is fixed by the names, the
// bucket count and the order of adding.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "detail/build_rules.hpp"
#include "detail/checks.hpp"
#include "model/attributes.hpp"
#include "rawscan_cfgset.h"

namespace {

// Keeps named, typed values for the C interface, with each name held at most once in a set. A name
// is hashed, masked to a bucket and searched for by lookup, on which the adders, getters, setters
// and removal rest. The adders finish a new item before linking it, so a failed allocation leaves
// the set as it was. cfgset_get_next_item walks the buckets in ascending order, and both
// cfgset_compare and clone_set are built on that walk. Values are copied in and copied out, while
// items and names reached through the walk stay owned by the set.
constexpr int kMaxBits = 20;

// Bucket heads are bare Links and items derive from Links, so one set of pointer steps serves
// both. The head of an empty bucket is its own neighbour, which spares null tests. A head must not
// be used as a cfgset_item, so each walk compares with the head before it casts.
struct Links {
    Links* next;
    Links* prev;
};

} // namespace

// The item owns its name, bytes and units, so deleting it frees all three. The links own nothing,
// and an item must be unlinked before it is deleted unless the whole set goes.
struct cfgset_item : Links {
    std::unique_ptr<char[]> name;
    int type = 0;
    // The item's type selects the member: i for INT_VAL, d for DBL_VAL and u for U64_VAL. STR_VAL
    // and BIN_BUF leave the union unused and keep their value in bytes.
    union {
        std::int32_t i;
        double d;
        std::uint64_t u;
    } num{};
    std::unique_ptr<char[]> bytes; // text or buffer of STR_VAL and BIN_BUF
    // For STR_VAL this counts the terminator, so adding "abc" gives 4, and it may exceed the
    // present text once a shorter one has been set. For BIN_BUF it is the length of the data, and
    // for the numeric types it stays 0.
    std::size_t allocated_size = 0;
    std::unique_ptr<char[]> units;
    // Stored so that the walk finds the item's bucket head, and the bucket after it, without
    // hashing the name again. It holds only for a set with the mask that make_item used.
    std::uint32_t bucket = 0;
};

struct cfgset {
    int bits;
    // One less than the bucket count, which is a power of two, so hash & mask is the bucket index.
    // With 3 bits there are 8 buckets and the mask is 7, and a hash of 0x2d falls into bucket 5.
    int mask;
    std::uint32_t (*hash)(const char*) noexcept;
    bool (*matches)(const cfgset_item*, const char*) noexcept;
    void (*release)(cfgset_item*) noexcept;
    // The first and last items point back into this array, so it must not be reallocated while the
    // set holds items.
    std::unique_ptr<Links[]> buckets;
    std::uint64_t count;
};

namespace {

bool item_matches(const cfgset_item* item, const char* name) noexcept {
    return std::strcmp(item->name.get(), name) == 0;
}

void item_release(cfgset_item* item) noexcept {
    delete item;
}

std::unique_ptr<char[]> copy_text(const char* text, std::size_t size) {
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), text, size);
    return copy;
}

std::unique_ptr<char[]> copy_text(const char* text) {
    return copy_text(text, std::strlen(text) + 1);
}

std::uint32_t bucket_of(const cfgset* set, const char* name) noexcept {
    return set->hash(name) & static_cast<std::uint32_t>(set->mask);
}

// The search begins after the head and ends on meeting it again, so an empty bucket gives nullptr
// at once. The item is returned as mutable although the set is const, which the setters and
// cfgset_remove depend on.
cfgset_item* lookup(const cfgset* set, const char* name) noexcept {
    const Links* head = &set->buckets[bucket_of(set, name)];
    for (Links* l = head->next; l != head; l = l->next) {
        auto* item = static_cast<cfgset_item*>(l);
        if (set->matches(item, name)) return item;
    }
    return nullptr;
}

// Takes over an unlinked item whose bucket is already set. It doesn't check the name: insert has
// looked it up before, and clone_set relies on the names of its source being distinct.
void link_at_tail(cfgset* set, cfgset_item* item) noexcept {
    Links* head = &set->buckets[item->bucket];
    item->next = head;
    item->prev = head->prev;
    // head->prev is still the old tail here, so this step must precede the next one. In an empty
    // bucket the old tail is the head itself, and the same line then sets head->next.
    head->prev->next = item;
    head->prev = item;
    ++set->count;
}

// A new item of the name and type; the value is filled by the caller.
std::unique_ptr<cfgset_item> make_item(const cfgset* set, const char* name, int type) {
    auto item = std::make_unique<cfgset_item>();
    item->next = item->prev = nullptr;
    item->name = copy_text(name);
    item->type = type;
    item->bucket = bucket_of(set, name);
    return item;
}

// Links the new item unless the name is taken; the new item is released then.
cfgset* insert(cfgset* set, std::unique_ptr<cfgset_item> item) noexcept {
    if (lookup(set, item->name.get()) != nullptr) return nullptr;
    // Ownership passes from the unique_ptr to the list, and from here the item is freed by
    // cfgset_remove or cfgset_delete.
    link_at_tail(set, item.release());
    return set;
}

// The fill step runs on an item that is not yet linked, so when it throws, the unique_ptr frees
// the item and the set is unchanged. A taken name is noticed only in insert, after the value has
// been copied.
template <class Fill>
cfgset* add_item(cfgset* set, const char* name, int type, Fill&& fill) noexcept {
    return zarn::rawscan::detail::guarded(static_cast<cfgset*>(nullptr), [&] {
        auto item = make_item(set, name, type);
        fill(*item);
        return insert(set, std::move(item));
    });
}

// A start beyond the mask skips the loop and gives nullptr, which is how the walk ends: with mask
// 7, the search after bucket 7 starts at 8 and finds nothing.
const Links* first_in_buckets_from(const cfgset* set, std::uint32_t bucket) noexcept {
    for (std::uint32_t b = bucket; b <= static_cast<std::uint32_t>(set->mask); ++b) {
        const Links* head = &set->buckets[b];
        if (head->next != head) return head->next;
    }
    return nullptr;
}

// Expects the types and sizes to be equal already, as items_equal has checked: only the type of x
// is read, and memcmp reads the size of x from both buffers.
bool values_equal(const cfgset_item* x, const cfgset_item* y) noexcept {
    switch (x->type) {
    case INT_VAL:
        return x->num.i == y->num.i;
    case DBL_VAL:
        // A NaN is unequal to itself, so a set that holds one doesn't compare equal even to its
        // own clone.
        return x->num.d == y->num.d;
    case U64_VAL:
        return x->num.u == y->num.u;
    case STR_VAL:
        return std::strcmp(x->bytes.get(), y->bytes.get()) == 0;
    case BIN_BUF:
        // An empty buffer has a null bytes pointer, so the size is tested before memcmp sees it.
        return x->allocated_size == 0 || std::memcmp(x->bytes.get(), y->bytes.get(), x->allocated_size) == 0;
    default:
        return false;
    }
}

bool items_equal(const cfgset_item* x, const cfgset_item* y) noexcept {
    if (x->type != y->type || x->allocated_size != y->allocated_size) return false;
    if (!values_equal(x, y)) return false;
    // Units count only one way: when x has none, y must have none.
    return x->units != nullptr || y->units == nullptr;
}

} // namespace

extern "C" {

// Each full block of 12 bytes adds four bytes to each of a, b and c and is then mixed; the last 0
// to 11 bytes and the length go through one final mix. An empty name is valid and takes the final
// mix alone. Changing a constant, a shift or the order of steps moves names to other buckets and
// so changes the walk order.
std::uint32_t string_hash_function(const char* name) noexcept {
    RAWSCAN_ASSERT(name != NULL);
    const auto* k = reinterpret_cast<const unsigned char*>(name);
    const auto length = static_cast<std::uint32_t>(std::strlen(name));
    std::uint32_t a = 0x9e3779b9u;
    std::uint32_t b = 0x9e3779b9u;
    std::uint32_t c = 0;
    const auto mix = [&] {
        a -= b;
        a -= c;
        a ^= c >> 13;
        b -= c;
        b -= a;
        b ^= a << 8;
        c -= a;
        c -= b;
        c ^= b >> 13;
        a -= b;
        a -= c;
        a ^= c >> 12;
        b -= c;
        b -= a;
        b ^= a << 16;
        c -= a;
        c -= b;
        c ^= b >> 5;
        a -= b;
        a -= c;
        a ^= c >> 3;
        b -= c;
        b -= a;
        b ^= a << 10;
        c -= a;
        c -= b;
        c ^= b >> 15;
    };
    // Joins the bytes lowest first, so the hash doesn't depend on the machine's byte order and k
    // needs no alignment. The casts come before the shifts because a byte of 0x80 or more,
    // promoted to int, would reach the sign bit when shifted by 24.
    const auto word = [](const unsigned char* p) {
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    };
    std::uint32_t left = length;
    for (; left >= 12; left -= 12, k += 12) {
        a += word(k);
        b += word(k + 4);
        c += word(k + 8);
        mix();
    }
    // The length is added from the lowest bits of c, which is why the leftover bytes for c below
    // start at bit 8. A name of 14 bytes has one full block and 2 left, so only k[1] and k[0] are
    // added, both to a.
    c += length;
    switch (left) { // every case falls through to the next
    case 11:
        c += static_cast<std::uint32_t>(k[10]) << 24;
        [[fallthrough]];
    case 10:
        c += static_cast<std::uint32_t>(k[9]) << 16;
        [[fallthrough]];
    case 9:
        c += static_cast<std::uint32_t>(k[8]) << 8;
        [[fallthrough]];
    case 8:
        b += static_cast<std::uint32_t>(k[7]) << 24;
        [[fallthrough]];
    case 7:
        b += static_cast<std::uint32_t>(k[6]) << 16;
        [[fallthrough]];
    case 6:
        b += static_cast<std::uint32_t>(k[5]) << 8;
        [[fallthrough]];
    case 5:
        b += k[4];
        [[fallthrough]];
    case 4:
        a += static_cast<std::uint32_t>(k[3]) << 24;
        [[fallthrough]];
    case 3:
        a += static_cast<std::uint32_t>(k[2]) << 16;
        [[fallthrough]];
    case 2:
        a += static_cast<std::uint32_t>(k[1]) << 8;
        [[fallthrough]];
    case 1:
        a += k[0];
        [[fallthrough]];
    default:
        break;
    }
    mix();
    return c;
}

cfgset* cfgset_new(int bits) noexcept {
    // 0 bits is allowed and gives one bucket with mask 0, so all names share one list. The upper
    // limit of 20 gives 1048576 buckets.
    if (bits < 0 || bits > kMaxBits) return nullptr;
    return zarn::rawscan::detail::guarded(static_cast<cfgset*>(nullptr), [&] {
        const std::size_t n = std::size_t{1} << bits;
        auto set = std::make_unique<cfgset>();
        set->bits = bits;
        set->mask = static_cast<int>(n - 1);
        set->hash = &string_hash_function;
        set->matches = &item_matches;
        set->release = &item_release;
        set->buckets.reset(new Links[n]);
        // The array comes uninitialised from new, and lookup follows head->next without a null
        // test, so each head must be closed on itself before the set is used.
        for (std::size_t b = 0; b < n; ++b) set->buckets[b].next = set->buckets[b].prev = &set->buckets[b];
        set->count = 0;
        return set.release();
    });
}

void cfgset_delete(cfgset* set) noexcept {
    if (set == nullptr) return;
    for (int b = 0; b <= set->mask; ++b) {
        Links* head = &set->buckets[b];
        for (Links* l = head->next; l != head;) {
            // Read before the release, which frees the item that holds the link.
            Links* next = l->next;
            set->release(static_cast<cfgset_item*>(l));
            l = next;
        }
    }
    delete set;
}

cfgset* cfgset_add_int(cfgset* set, const char* name, int value) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL);
    return add_item(set, name, INT_VAL, [&](cfgset_item& item) { item.num.i = value; });
}

cfgset* cfgset_add_double(cfgset* set, const char* name, double value) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL);
    return add_item(set, name, DBL_VAL, [&](cfgset_item& item) { item.num.d = value; });
}

cfgset* cfgset_add_uint64(cfgset* set, const char* name, std::uint64_t value) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL);
    return add_item(set, name, U64_VAL, [&](cfgset_item& item) { item.num.u = value; });
}

cfgset* cfgset_add_string(cfgset* set, const char* name, const char* text) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL && text != NULL);
    return add_item(set, name, STR_VAL, [&](cfgset_item& item) {
        item.allocated_size = std::strlen(text) + 1;
        item.bytes = copy_text(text, item.allocated_size);
    });
}

cfgset* cfgset_add_buf(cfgset* set, const char* name, const void* bytes, std::size_t n) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL);
    RAWSCAN_ASSERT(bytes != NULL || n == 0);
    return add_item(set, name, BIN_BUF, [&](cfgset_item& item) {
        item.allocated_size = n;
        // A buffer of length 0 is stored as an item with null bytes, so code that reads bytes has
        // to test the size first.
        if (n > 0) item.bytes = copy_text(static_cast<const char*>(bytes), n);
    });
}

// Gives 0 for an absent name. Asking for the type first avoids the type assertions of the other
// value getters.
int cfgset_get_type(const cfgset* set, const char* name) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL);
    const cfgset_item* item = lookup(set, name);
    return item != nullptr ? item->type : 0;
}

int cfgset_get_int(const cfgset* set, const char* name) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL);
    const cfgset_item* item = lookup(set, name);
    // A wrong type is not asserted here but gives 0, as an absent name does, so a stored 0 can't
    // be told from either by the result.
    return item != nullptr && item->type == INT_VAL ? item->num.i : 0;
}

double cfgset_get_double(const cfgset* set, const char* name) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL);
    const cfgset_item* item = lookup(set, name);
    // The NaN marks an absent name and has to be tested with isnan, since it compares unequal to
    // everything.
    if (item == nullptr) return std::nan("");
    RAWSCAN_ASSERT(item->type == DBL_VAL);
    return item->num.d;
}

std::uint64_t cfgset_get_uint64(const cfgset* set, const char* name) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL);
    const cfgset_item* item = lookup(set, name);
    if (item == nullptr) return 0;
    RAWSCAN_ASSERT(item->type == U64_VAL);
    return item->num.u;
}

char* cfgset_get_string(const cfgset* set, const char* name, char* dst, std::size_t n) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL);
    const cfgset_item* item = lookup(set, name);
    if (item == nullptr) return nullptr;
    RAWSCAN_ASSERT(item->type == STR_VAL);
    RAWSCAN_ASSERT(dst != NULL || n == 0);
    if (n > 0) std::strncpy(dst, item->bytes.get(), n);
    return dst;
}

// len carries the room at dst in and the number of bytes copied out. With 10 bytes stored and room
// for 16, 10 are copied and len becomes 10; with room for 4, 4 are copied and len stays 4.
void* cfgset_get_buf(const cfgset* set, const char* name, void* dst, std::size_t* len) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL && len != NULL);
    const cfgset_item* item = lookup(set, name);
    if (item == nullptr) return nullptr;
    RAWSCAN_ASSERT(item->type == BIN_BUF);
    const std::size_t n = item->allocated_size < *len ? item->allocated_size : *len;
    RAWSCAN_ASSERT(dst != NULL || n == 0);
    if (n > 0) std::memcpy(dst, item->bytes.get(), n);
    if (item->allocated_size < *len) *len = item->allocated_size;
    return dst;
}

char* cfgset_get_units(const cfgset* set, const char* name, char* dst, std::size_t n) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL);
    const cfgset_item* item = lookup(set, name);
    if (item == nullptr || item->units == nullptr) return nullptr;
    RAWSCAN_ASSERT(dst != NULL || n == 0);
    if (n > 0) std::strncpy(dst, item->units.get(), n);
    return dst;
}

int cfgset_set_int(cfgset* set, const char* name, int value) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL);
    cfgset_item* item = lookup(set, name);
    if (item == nullptr) return 1;
    RAWSCAN_ASSERT(item->type == INT_VAL);
    item->num.i = value;
    return 0;
}

int cfgset_set_double(cfgset* set, const char* name, double value) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL);
    cfgset_item* item = lookup(set, name);
    if (item == nullptr) return 1;
    RAWSCAN_ASSERT(item->type == DBL_VAL);
    item->num.d = value;
    return 0;
}

int cfgset_set_uint64(cfgset* set, const char* name, std::uint64_t value) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL);
    cfgset_item* item = lookup(set, name);
    if (item == nullptr) return 1;
    RAWSCAN_ASSERT(item->type == U64_VAL);
    item->num.u = value;
    return 0;
}

int cfgset_set_string(cfgset* set, const char* name, const char* text) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL && text != NULL);
    cfgset_item* item = lookup(set, name);
    if (item == nullptr) return 1;
    RAWSCAN_ASSERT(item->type == STR_VAL);
    const std::size_t size = std::strlen(text) + 1;
    // A text that fits is written in place and the recorded size stays. After "abcdef", which
    // takes 7 bytes, setting "ab" writes 3 and leaves 7, so a later text of up to 6 characters
    // needs no allocation.
    if (size <= item->allocated_size) {
        std::memmove(item->bytes.get(), text, size);
        return 0;
    }
    // The new text is made before the old one goes, so a failure keeps it.
    return zarn::rawscan::detail::guarded(1, [&] {
        item->bytes = copy_text(text, size);
        item->allocated_size = size;
        return 0;
    });
}

int cfgset_set_units(cfgset* set, const char* name, const char* units) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL && units != NULL);
    cfgset_item* item = lookup(set, name);
    if (item == nullptr) return 1;
    return zarn::rawscan::detail::guarded(1, [&] {
        // Works on an item of any type. The copy is complete before the assignment frees the old
        // units, so a failed allocation keeps them.
        item->units = copy_text(units);
        return 0;
    });
}

cfgset* cfgset_remove(cfgset* set, const char* name) noexcept {
    RAWSCAN_ASSERT(set != NULL && name != NULL);
    cfgset_item* item = lookup(set, name);
    if (item == nullptr) return nullptr;
    // Either neighbour may be the bucket head, which has the same links, so the first, last and
    // only item need no special case. Both links must be mended before the release below frees the
    // item.
    item->prev->next = item->next;
    item->next->prev = item->prev;
    set->release(item);
    --set->count;
    return set;
}

// A null previous starts the walk. Otherwise previous must still be linked in this set, because
// its links and bucket are read, so a caller that removes items has to fetch the next one before
// removing the current one.
const cfgset_item* cfgset_get_next_item(const cfgset* set, const cfgset_item* previous) noexcept {
    RAWSCAN_ASSERT(set != NULL);
    if (previous == nullptr) return static_cast<const cfgset_item*>(first_in_buckets_from(set, 0));
    if (previous->next != &set->buckets[previous->bucket])
        return static_cast<const cfgset_item*>(previous->next);
    return static_cast<const cfgset_item*>(first_in_buckets_from(set, previous->bucket + 1));
}

const char* cfgset_item_get_name(const cfgset_item* item) noexcept {
    return item != nullptr ? item->name.get() : nullptr;
}

int cfgset_compare(const cfgset* a, const cfgset* b) noexcept {
    if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
    if (zarn::rawscan::detail::kSetCompareCountsItems && a->count != b->count) return 0;
    // Only the items of a are walked and looked up in b, so the order of adding has no effect.
    // Names found only in b are noticed by the count test alone, when kSetCompareCountsItems turns
    // it on.
    for (const cfgset_item* x = cfgset_get_next_item(a, nullptr); x != nullptr;
         x = cfgset_get_next_item(a, x)) {
        const cfgset_item* y = lookup(b, x->name.get());
        if (y == nullptr || !items_equal(x, y)) return 0;
    }
    return 1;
}

} // extern "C"

namespace zarn::rawscan::detail {

cfgset* clone_set(const cfgset* set) {
    if (set == nullptr) return nullptr;
    SetOwner copy(cfgset_new(set->bits));
    if (copy.set == nullptr) throw std::bad_alloc();
    // The copy has the same number of buckets and receives the items in walk order at the tails,
    // so its own walk gives the same order as the source's.
    for (const cfgset_item* x = cfgset_get_next_item(set, nullptr); x != nullptr;
         x = cfgset_get_next_item(set, x)) {
        auto item = make_item(copy.set, x->name.get(), x->type);
        item->num = x->num;
        item->allocated_size = x->allocated_size;
        // Copies the whole allocation and not just the text up to its terminator, so the recorded
        // size stays true for the copy.
        if (x->bytes != nullptr) item->bytes = copy_text(x->bytes.get(), x->allocated_size);
        if (x->units != nullptr) item->units = copy_text(x->units.get());
        // All copying that can throw is done by now, and linking can't fail, so a half-filled item
        // never enters the set.
        link_at_tail(copy.set, item.release());
    }
    return copy.release();
}

} // namespace zarn::rawscan::detail
