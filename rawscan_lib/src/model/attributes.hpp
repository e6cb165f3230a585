// The attribute family shared by ray configurations, sweep configurations
// and scans: each owns at most one cfgset, made with 16 buckets on the first
// add, and reads without one give the "no attributes" answers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>

#include "rawscan_cfgset.h"

namespace zarn::rawscan::detail {

constexpr int kAttributeBits = 4;

// A copy of the set with the same items in the same walk order, the same
// allocation sizes and units; nullptr for nullptr. Throws std::bad_alloc.
cfgset* clone_set(const cfgset* set);

// Owner of a set for the time a copy is being built.
struct SetOwner {
    cfgset* set = nullptr;
    SetOwner() = default;
    explicit SetOwner(cfgset* s) : set(s) {}
    ~SetOwner() { cfgset_delete(set); }
    SetOwner(const SetOwner&) = delete;
    SetOwner& operator=(const SetOwner&) = delete;
    cfgset* release() {
        cfgset* s = set;
        set = nullptr;
        return s;
    }
};

// Adds through add (a cfgset_add_* call on the set), creating the set first
// when there is none; 0, or 1 when the set refuses or cannot be made. A set
// made for an add that failed is not kept.
template <class Add>
int attribute_add(cfgset*& set, Add&& add) noexcept {
    const bool fresh = set == nullptr;
    if (fresh) {
        set = cfgset_new(kAttributeBits);
        if (set == nullptr) return 1;
    }
    if (add(set) != nullptr) return 0;
    if (fresh) {
        cfgset_delete(set);
        set = nullptr;
    }
    return 1;
}

inline int attribute_is_defined(const cfgset* set, const char* name) noexcept {
    return set != nullptr && cfgset_get_type(set, name) != 0 ? 1 : 0;
}
inline int attribute_get_int(const cfgset* set, const char* name) noexcept {
    return set != nullptr ? cfgset_get_int(set, name) : 0;
}
inline std::uint64_t attribute_get_u64(const cfgset* set, const char* name) noexcept {
    return set != nullptr ? cfgset_get_uint64(set, name) : 0;
}
inline double attribute_get_double(const cfgset* set, const char* name) noexcept {
    return set != nullptr ? cfgset_get_double(set, name) : 0.0;
}
inline char* attribute_get_string(const cfgset* set, const char* name, char* dst, std::size_t n) noexcept {
    return set != nullptr ? cfgset_get_string(set, name, dst, n) : nullptr;
}
inline void* attribute_get_buf(const cfgset* set, const char* name, void* dst, std::size_t* len) noexcept {
    return set != nullptr ? cfgset_get_buf(set, name, dst, len) : nullptr;
}

} // namespace zarn::rawscan::detail
